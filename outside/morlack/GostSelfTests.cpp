// Known-answer self tests of GOST 28147-89 and GOST 34.311-95 with the default S-box
// (key 00 01 .. 1f, the message bytes (29 i + 7) mod 256).
#include "Gost28147Modes.h"
#include "Gost34311.h"
#include "Guard.h"
#include "Morlack.h"
#include "outside/standards/SboxForms.h"

#include <cstring>

using namespace morlack;

namespace {

// Checks the library's ciphers and hash against stored answers, and two exports run these checks.
// Each test fills a buffer with the fixed message pattern, runs the library classes directly
// rather than through the state handles, and compares the results byte for byte. The first
// mismatch throws, which ends that test, and guard turns the exception into the export's result
// code.
void patternBytes(std::uint8_t* out, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        out[i] = std::uint8_t((29 * i + 7) % 256);
}

void expect(const std::uint8_t* got, const std::uint8_t* want, std::size_t length)
{
    require(std::memcmp(got, want, length) == 0, MORLACK_E_SELF_TEST);
}

void gostSelfTest()
{
    std::uint8_t key[32], iv[8] = {0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8};
    for (int i = 0; i < 32; ++i)
        key[i] = std::uint8_t(i);
    std::uint8_t data[16], out[16], back[16];
    patternBytes(data, sizeof data);

    Gost28147Modes modes;
    modes.setKey(key);
    static const std::uint8_t ecb[16] = {0xf3, 0x2f, 0x47, 0x71, 0x14, 0x66, 0xed, 0x2b,
                                         0x4f, 0x91, 0xae, 0x72, 0xe5, 0x87, 0x2b, 0xc2};
    modes.encryptEcb(data, out, 16);
    expect(out, ecb, 16);
    // The input here has already matched the stored ciphertext, so a mismatch below comes from
    // decryption.
    modes.decryptEcb(out, back, 16);
    expect(back, data, 16);

    static const std::uint8_t gamma[16] = {0x52, 0x94, 0x0f, 0x15, 0x63, 0x20, 0x25, 0x22,
                                           0x0a, 0xc4, 0xfd, 0x58, 0x62, 0x86, 0xa7, 0xa3};
    modes.setIv(iv);
    modes.gamma(data, out, 16);
    expect(out, gamma, 16);

    static const std::uint8_t cfb[16] = {0x27, 0xa2, 0x99, 0x7d, 0x77, 0xbf, 0xc1, 0xe0,
                                         0xc1, 0x5f, 0x2e, 0x95, 0xd1, 0xf0, 0x1b, 0x03};
    // The gamma call has moved the stream on, so the vector is set again to start feedback mode
    // from a known point.
    modes.setIv(iv);
    modes.encryptCfb(data, out, 16);
    expect(out, cfb, 16);
    // Decryption has to start from the vector that encryption started from, or the first block
    // would not come back.
    modes.setIv(iv);
    modes.decryptCfb(out, back, 16);
    expect(back, data, 16);

    std::uint8_t mac[4];
    // The MAC is returned as a number and has to be laid out as four bytes before it can be
    // compared.
    store32(mac, modes.mac(data, 16));
    static const std::uint8_t macWant[4] = {0x77, 0xaf, 0xfd, 0x49};
    expect(mac, macWant, 4);
}

void hashSelfTest()
{
    Gost34311 hash;
    // 33 bytes are one 32-byte hash block and one byte more, so both a whole and a padded block
    // are hashed.
    std::uint8_t data[33], out[32];
    patternBytes(data, sizeof data);
    hash.update(data, sizeof data);
    hash.finish(out);
    static const std::uint8_t want[32] = {
        0x84, 0xb8, 0x2a, 0x34, 0x54, 0x4b, 0x34, 0x00, 0x63, 0x5b, 0xec, 0x14, 0x58, 0x5d, 0xb6, 0xbd,
        0xe4, 0x18, 0x6f, 0x22, 0x7e, 0x33, 0x0c, 0xc4, 0x8b, 0xe9, 0x64, 0xae, 0x1d, 0xc1, 0x97, 0x3b};
    expect(out, want, 32);
}

} // namespace

extern "C" {

int32_t GOST28147SelfTest(void)
{
    return guard(gostSelfTest);
}

int32_t GOST34311SelfTest(void)
{
    return guard(hashSelfTest);
}

} // extern "C"
