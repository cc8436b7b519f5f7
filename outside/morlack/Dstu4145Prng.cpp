// DSTU 4145-2002 pseudo-random generator.
#include "Dstu4145Prng.h"

#include <openssl/crypto.h>

MorlackRandom::MorlackRandom(const std::uint8_t seed[8], const std::uint8_t time[8],
                             const std::uint8_t key[32], const std::uint8_t sbox[64])
{
    using morlack::load32;
    cipher.setSbox(sbox);
    cipher.setKey(key);
    i1 = load32(time);
    i2 = load32(time + 4);
    cipher.encrypt(i1, i2);
    s1 = load32(seed);
    s2 = load32(seed + 4);
}

MorlackRandom::~MorlackRandom()
{
    OPENSSL_cleanse(&i1, sizeof i1);
    OPENSSL_cleanse(&i2, sizeof i2);
    OPENSSL_cleanse(&s1, sizeof s1);
    OPENSSL_cleanse(&s2, sizeof s2);
}

void MorlackRandom::generate(std::uint8_t* out, std::size_t length)
{
    for (std::size_t n = 0; n < length; ++n) {
        std::uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            std::uint32_t x1 = i1 ^ s1, x2 = i2 ^ s2;
            cipher.encrypt(x1, x2);
            byte |= std::uint8_t((x1 & 1) << bit);
            s1 = x1 ^ i1;
            s2 = x2 ^ i2;
            cipher.encrypt(s1, s2);
        }
        out[n] = byte;
    }
}
