// The key inputs and the psi mixing of a step over 64-bit words, and the masks of the
// mixing for the vector forms, made from it once.
#include "Gost34311Step.h"

#include "Gost28147.h"

#include <bit>
#include <cstring>

namespace morlack {

// The 64-bit views of the 32-byte blocks take bytes in little-endian order.
static_assert(std::endian::native == std::endian::little);

namespace {

// A over 64-bit words y1 (bytes 0..7) .. y4: (y4, y3, y2, y1) -> (y1 ^ y2, y4, y3, y2).
void transformA(std::uint64_t y[4])
{
    const std::uint64_t top = y[0] ^ y[1];
    y[0] = y[1];
    y[1] = y[2];
    y[2] = y[3];
    y[3] = top;
}

// psi shifts the 16-bit words down and appends w0 ^ w1 ^ w2 ^ w3 ^ w12 ^ w15. Seen as a
// running sequence, w[t] = w[t-16] ^ w[t-15] ^ w[t-14] ^ w[t-13] ^ w[t-4] ^ w[t-1]. The
// sequence is kept four words to a 64-bit value (word t in bits 16 (t mod 4) and up), and
// psiBlock makes the next four words at once from the last sixteen: a holds words t-16
// .. t-13, b t-12 .. t-9 and d t-4 .. t-1. All terms but w[t-1] are known words; w[t-1]
// chains the four new ones, which a prefix XOR across the 16-bit fields resolves.
std::uint64_t psiTerms(std::uint64_t a, std::uint64_t b, std::uint64_t d)
{
    return a ^ (a >> 16 | b << 48) ^ (a >> 32 | b << 32) ^ (a >> 48 | b << 16) ^ d;
}

std::uint64_t prefixXor(std::uint64_t y)
{
    y ^= y << 16;
    return y ^ (y << 32);
}

std::uint64_t psiBlock(std::uint64_t a, std::uint64_t b, std::uint64_t d)
{
    return prefixXor(psiTerms(a, b, d) ^ (d >> 48));
}

} // namespace

void hashKeyInputs(const std::uint8_t h[32], const std::uint8_t m[32],
                   std::uint8_t keyInput[4][32])
{
    std::uint64_t u[4], v[4];
    std::memcpy(u, h, 32);
    std::memcpy(v, m, 32);
    for (int j = 0; j < 4; ++j) {
        if (j > 0) {
            transformA(u);
            if (j == 2) // C3 stays in u for the fourth key
                for (int i = 0; i < 4; ++i)
                    u[i] ^= kC3[i];
            transformA(v);
            transformA(v);
        }
        std::uint64_t w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = u[i] ^ v[i];
        std::memcpy(keyInput[j], w, 32);
    }
    wipeSecret(u);
    wipeSecret(v);
}

void mixStep(const std::uint8_t s[32], const std::uint8_t m[32], std::uint8_t h[32])
{
    // Words 0..15 of the sequence are S, the result is words 74..89; block k holds words
    // 4k .. 4k + 3.
    std::uint64_t w[23], mw[4], hw[4];
    std::memcpy(w, s, 32);
    std::memcpy(mw, m, 32);
    std::memcpy(hw, h, 32);
#pragma GCC unroll 4
    for (int k = 4; k < 7; ++k) // psi^12
        w[k] = psiBlock(w[k - 4], w[k - 3], w[k - 1]);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) // M over words 12..27
        w[3 + k] ^= mw[k];
    // One psi step makes word 28 alone, then H goes over words 13..28.
    std::uint64_t w28 = (psiTerms(w[3], w[4], w[6]) ^ (w[6] >> 48)) & 0xffff;
    w[3] ^= hw[0] << 16;
#pragma GCC unroll 4
    for (int k = 1; k < 4; ++k)
        w[3 + k] ^= hw[k - 1] >> 48 | hw[k] << 16;
    w28 ^= hw[3] >> 48;
    // Words 29..31 continue from word 28 as it stands now; then whole blocks.
    w[7] = prefixXor((psiTerms(w[3], w[4], w[6]) & ~std::uint64_t(0xffff)) | w28);
#pragma GCC unroll 16
    for (int k = 8; k < 23; ++k)
        w[k] = psiBlock(w[k - 4], w[k - 3], w[k - 1]);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        hw[k] = w[18 + k] >> 32 | w[19 + k] << 32;
    std::memcpy(h, hw, 32);
}

const MixMasks& mixMasks()
{
    static const MixMasks masks = [] {
        MixMasks out{};
        for (int i = 0; i < 48; ++i) {
            std::uint8_t in[3][32] = {};
            in[i / 16][2 * (i % 16)] = 0xff;
            in[i / 16][2 * (i % 16) + 1] = 0xff;
            mixStep(in[0], in[1], in[2]);
            std::memcpy(out.words[i], in[2], 32);
        }
        return out;
    }();
    return masks;
}

} // namespace morlack
