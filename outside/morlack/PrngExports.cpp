// The exports of the DSTU 4145 pseudo-random generator.
#include "Dstu4145Prng.h"
#include "Guard.h"
#include "Morlack.h"
#include "outside/standards/SboxForms.h"

#include <cstring>

using namespace morlack;

namespace {

// Puts the generator class behind C functions: one makes a generator, one draws bytes from it, one
// destroys it, and a self test compares its output with a stored sequence. Each body runs inside
// guard, so a failed check or allocation comes back as a result code. The caller holds the raw
// pointer between calls and has to give it back to be deleted.
const std::uint8_t* bytes(const void* p)
{
    return static_cast<const std::uint8_t*>(p);
}

// Known answer: key 00 01 .. 1f, seed 01 .. 08, time 11 22 .. 88, the default S-box.
void prngSelfTest()
{
    std::uint8_t key[32];
    for (int i = 0; i < 32; ++i)
        key[i] = std::uint8_t(i);
    const std::uint8_t seed[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::uint8_t time[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    static const std::uint8_t want[32] = {
        0x04, 0xd5, 0x91, 0xd4, 0x06, 0x7d, 0xd2, 0x7a, 0xd6, 0xff, 0x8e, 0x8c, 0x08, 0xf4, 0x11, 0x2e,
        0xdc, 0x14, 0xe9, 0x15, 0xd2, 0xb5, 0x14, 0xaf, 0x66, 0xd8, 0x92, 0xba, 0x67, 0xc1, 0x3e, 0x2c};
    MorlackRandom random(seed, time, key, defaultSboxBytes());
    std::uint8_t out[32];
    // The two lengths add up to the 32 bytes compared, and 10 is no multiple of the 8-byte GOST
    // block.
    random.generate(out, 10);
    random.generate(out + 10, 22); // pieces give the same sequence
    require(std::memcmp(out, want, sizeof want) == 0, MORLACK_E_SELF_TEST);
}

} // namespace

extern "C" {

int32_t DSTU4145PseudoRNGSelfTest(void)
{
    return guard(prngSelfTest);
}

int32_t DSTU4145PseudoRNGInitialize(const void* seed, const void* time, const void* key,
                                    const void* sbox, MorlackRandom** random)
{
    return guard([&] {
        // Once the arguments pass, the handle is cleared before construction, so an exception
        // there leaves the caller with null and not a stale pointer.
        require(seed && time && key && random, MORLACK_E_ARGUMENT);
        *random = nullptr;
        *random = new MorlackRandom(bytes(seed), bytes(time), bytes(key),
                                    sbox ? bytes(sbox) : defaultSboxBytes());
    });
}

int32_t DSTU4145PseudoRNGDeinitialize(MorlackRandom* random)
{
    // Deleting null does nothing, so a null handle gives MORLACK_OK.
    return guard([&] { delete random; });
}

int32_t DSTU4145PseudoRNGGenerateSequence(MorlackRandom* random, void* buffer, size_t length)
{
    return guard([&] {
        // A null buffer is accepted only for a length of 0.
        require(random != nullptr && (buffer || length == 0), MORLACK_E_ARGUMENT);
        random->generate(static_cast<std::uint8_t*>(buffer), length);
    });
}

} // extern "C"
