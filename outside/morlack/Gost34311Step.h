// The parts of a GOST 34.311-95 step that the forms share. The step makes four keys from
// the chaining value H and the message block M (the A and P transforms and the constant
// C3), encrypts the four 64-bit words of H with them into S, and mixes: the new chaining
// value is psi^61(H ^ psi(M ^ psi^12(S))), over 16-bit words taken little-endian. psi is
// linear over whole words, so the new value is an XOR of input words: the masks say
// which, for the vector forms.
#pragma once

#include <cstdint>

namespace morlack {

// The constant C3 of the third key as 64-bit words: bytes 1, 3, 5, 7, 8, 10, 12, 14, 17,
// 18, 20, 23, 24, 28, 29 and 31 are ones, the others zeros.
constexpr std::uint64_t kC3[4] = {0xff00ff00ff00ff00, 0x00ff00ff00ff00ff, 0xff0000ff00ffff00,
                                  0xff00ffff000000ff};

// The four key inputs before P: key j is P(keyInput[j]).
void hashKeyInputs(const std::uint8_t h[32], const std::uint8_t m[32],
                   std::uint8_t keyInput[4][32]);

// psi shifts the 16-bit words down and appends w0 ^ w1 ^ w2 ^ w3 ^ w12 ^ w15. Seen as a
// running sequence, w[t] = w[t-16] ^ w[t-15] ^ w[t-14] ^ w[t-13] ^ w[t-4] ^ w[t-1]. The
// sequence is kept four words to a 64-bit value (word t in bits 16 (t mod 4) and up), and
// psiBlock makes the next four words at once from the last sixteen: a holds words t-16
// .. t-13, b t-12 .. t-9 and d t-4 .. t-1. All terms but w[t-1] are known words; w[t-1]
// chains the four new ones, which a prefix XOR across the 16-bit fields resolves.
inline std::uint64_t psiTerms(std::uint64_t a, std::uint64_t b, std::uint64_t d)
{
    return a ^ (a >> 16 | b << 48) ^ (a >> 32 | b << 32) ^ (a >> 48 | b << 16) ^ d;
}

inline std::uint64_t prefixXor(std::uint64_t y)
{
    y ^= y << 16;
    return y ^ (y << 32);
}

inline std::uint64_t psiBlock(std::uint64_t a, std::uint64_t b, std::uint64_t d)
{
    return prefixXor(psiTerms(a, b, d) ^ (d >> 48));
}

// psi^61(H ^ psi(W)) for 16 words W, the end of every mixing, made a block of four words
// at a time so that the vector forms can spread it between their rounds: start(), then
// block(k) for k = kFirst .. kLast in order, then result(). The sequence starts with W;
// one psi step makes word 16 alone, H goes over words 1..16, and the result is words
// 62..77.
struct PsiTail {
    static constexpr int kFirst = 5, kLast = 19;
    std::uint64_t w[kLast + 1];

    void start(const std::uint64_t words[4], const std::uint64_t h[4])
    {
        for (int k = 0; k < 4; ++k)
            w[k] = words[k];
        std::uint64_t w16 = (psiTerms(w[0], w[1], w[3]) ^ (w[3] >> 48)) & 0xffff;
        w[0] ^= h[0] << 16;
        for (int k = 1; k < 4; ++k)
            w[k] ^= h[k - 1] >> 48 | h[k] << 16;
        w16 ^= h[3] >> 48;
        // Words 17..19 continue from word 16 as it stands now.
        w[4] = prefixXor((psiTerms(w[0], w[1], w[3]) & ~std::uint64_t(0xffff)) | w16);
    }
    void block(int k) { w[k] = psiBlock(w[k - 4], w[k - 3], w[k - 1]); }
    void result(std::uint64_t out[4]) const
    {
        for (int k = 0; k < 4; ++k)
            out[k] = w[15 + k] >> 32 | w[16 + k] << 32;
    }
};

// h becomes the mixed value of s, m and h (in place).
void mixStep(const std::uint8_t s[32], const std::uint8_t m[32], std::uint8_t h[32]);

// The part of the mixing that S makes, psi^74(S): word i of S goes into the new value's
// word j exactly where words[i][j] is 0xffff (otherwise 0). The rest is
// psi^61(H ^ psi(M)), a PsiTail.
struct MixMasks {
    alignas(32) std::uint16_t words[16][16];
};
const MixMasks& mixMasks();

} // namespace morlack
