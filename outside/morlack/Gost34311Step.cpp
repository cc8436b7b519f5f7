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
    // psi^12(S) is words 12..27 of the sequence that starts with S: blocks 3..6.
    std::uint64_t w[7], mw[4], hw[4];
    std::memcpy(w, s, 32);
    std::memcpy(mw, m, 32);
    std::memcpy(hw, h, 32);
#pragma GCC unroll 4
    for (int k = 4; k < 7; ++k)
        w[k] = psiBlock(w[k - 4], w[k - 3], w[k - 1]);
    for (int k = 0; k < 4; ++k)
        mw[k] ^= w[3 + k];
    PsiTail tail;
    tail.start(mw, hw);
#pragma GCC unroll 16
    for (int k = PsiTail::kFirst; k <= PsiTail::kLast; ++k)
        tail.block(k);
    tail.result(hw);
    std::memcpy(h, hw, 32);
}

const MixMasks& mixMasks()
{
    static const MixMasks masks = [] {
        MixMasks out{};
        for (int i = 0; i < 16; ++i) {
            std::uint8_t s[32] = {}, m[32] = {}, h[32] = {};
            s[2 * i] = s[2 * i + 1] = 0xff;
            mixStep(s, m, h);
            std::memcpy(out.words[i], h, 32);
        }
        return out;
    }();
    return masks;
}

} // namespace morlack
