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

// h becomes the mixed value of s, m and h (in place).
void mixStep(const std::uint8_t s[32], const std::uint8_t m[32], std::uint8_t h[32]);

// Input word i (0..15 of S, 16..31 of M, 32..47 of H) goes into the new value's word j
// exactly where words[i][j] is 0xffff (otherwise 0).
struct MixMasks {
    alignas(32) std::uint16_t words[48][16];
};
const MixMasks& mixMasks();

} // namespace morlack
