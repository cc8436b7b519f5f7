// The pseudo-random generator of DSTU 4145-2002 over GOST 28147-89 in simple substitution:
// I = E(D) for the date-time value D; then for each bit x = E(I xor S), the bit is the
// lowest bit of x, and S = E(x xor I). Eight bits make a byte, lowest bit first.
#pragma once

#include "Gost28147.h"

struct MorlackRandom {
    morlack::Gost28147 cipher;
    std::uint32_t i1 = 0, i2 = 0; // I
    std::uint32_t s1 = 0, s2 = 0; // S

    MorlackRandom(const std::uint8_t seed[8], const std::uint8_t time[8],
                  const std::uint8_t key[32], const std::uint8_t sbox[64]);
    ~MorlackRandom();
    void generate(std::uint8_t* out, std::size_t length);
};
