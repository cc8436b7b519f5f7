// GOST 28147-89 block functions over four byte-indexed round tables.
//
// The round function is f(x) = rotl11(S(x)), where S substitutes each 4-bit nibble i of x
// through row i of the S-box. Substitution and rotation are both linear over the byte
// split of x, so f(x) is the XOR of four table lookups, one per byte of x; each table
// entry already holds the two substituted nibbles rotated into place.
#include "Gost28147.h"

#include "outside/standards/SboxForms.h"

#include <openssl/crypto.h>

#include <cstring>

namespace morlack {

namespace {

// DKE No. 1 in its 64-byte "dke" form (row K1 first, high nibble first); converted to the
// packed form once at load time.
const std::uint8_t kDefaultSboxDke[kSboxSize] = {
    0xa9, 0xd6, 0xeb, 0x45, 0xf1, 0x3c, 0x70, 0x82, 0x80, 0xc4, 0x96, 0x7b, 0x23, 0x1f, 0x5e, 0xad,
    0xf6, 0x58, 0xeb, 0xa4, 0xc0, 0x37, 0x29, 0x1d, 0x38, 0xd9, 0x6b, 0xf0, 0x25, 0xca, 0x4e, 0x17,
    0xf8, 0xe9, 0x72, 0x0d, 0xc6, 0x15, 0xb4, 0x3a, 0x28, 0x97, 0x5f, 0x0b, 0xc1, 0xde, 0xa3, 0x64,
    0x38, 0xb5, 0x64, 0xea, 0x2c, 0x17, 0x9f, 0xd0, 0x12, 0x3e, 0x6d, 0xb8, 0xfa, 0xc5, 0x79, 0x04};

struct DefaultSbox {
    std::uint8_t bytes[kSboxSize];
    DefaultSbox() { standards::sboxFromDke(kDefaultSboxDke, bytes); }
};

const DefaultSbox& defaultSbox()
{
    static const DefaultSbox box;
    return box;
}

std::uint32_t rotl11(std::uint32_t v)
{
    return (v << 11) | (v >> 21);
}

} // namespace

const std::uint8_t* defaultSboxBytes()
{
    return defaultSbox().bytes;
}

Gost28147::Gost28147()
{
    std::memset(key_, 0, sizeof key_);
    setSbox(defaultSboxBytes());
}

Gost28147::~Gost28147()
{
    wipeKey();
}

void Gost28147::setSbox(const std::uint8_t sbox[kSboxSize])
{
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* group = sbox + 16 * i;
        for (int j = 0; j < 16; ++j) {
            nibbles_[2 * i][j] = group[j] & 0x0f;
            nibbles_[2 * i + 1][j] = group[j] & 0xf0;
        }
        for (int b = 0; b < 256; ++b) {
            const std::uint32_t low = group[b & 15] & 15;
            const std::uint32_t high = group[b >> 4] >> 4;
            table_[i][b] = rotl11((high << 4 | low) << (8 * i));
        }
    }
}

void Gost28147::setKey(const std::uint8_t key[kGostKeySize])
{
    for (int i = 0; i < 8; ++i)
        key_[i] = load32(key + 4 * i);
}

void Gost28147::wipeKey()
{
    OPENSSL_cleanse(key_, sizeof key_);
}

// Eight rounds with the key words in order (forward) or reversed (backward); the halves
// change roles each round instead of being swapped.
inline void Gost28147::forward(std::uint32_t& a, std::uint32_t& b) const
{
    const std::uint32_t* k = key_;
    b ^= f(a + k[0]); a ^= f(b + k[1]);
    b ^= f(a + k[2]); a ^= f(b + k[3]);
    b ^= f(a + k[4]); a ^= f(b + k[5]);
    b ^= f(a + k[6]); a ^= f(b + k[7]);
}

inline void Gost28147::backward(std::uint32_t& a, std::uint32_t& b) const
{
    const std::uint32_t* k = key_;
    b ^= f(a + k[7]); a ^= f(b + k[6]);
    b ^= f(a + k[5]); a ^= f(b + k[4]);
    b ^= f(a + k[3]); a ^= f(b + k[2]);
    b ^= f(a + k[1]); a ^= f(b + k[0]);
}

void Gost28147::encrypt(std::uint32_t& n1, std::uint32_t& n2) const
{
    std::uint32_t a = n1, b = n2;
    forward(a, b);
    forward(a, b);
    forward(a, b);
    backward(a, b);
    // The last round does not swap the halves.
    n1 = b;
    n2 = a;
}

void Gost28147::decrypt(std::uint32_t& n1, std::uint32_t& n2) const
{
    std::uint32_t a = n1, b = n2;
    forward(a, b);
    backward(a, b);
    backward(a, b);
    backward(a, b);
    n1 = b;
    n2 = a;
}

void Gost28147::macRounds(std::uint32_t& n1, std::uint32_t& n2) const
{
    std::uint32_t a = n1, b = n2;
    forward(a, b);
    forward(a, b);
    n1 = a;
    n2 = b;
}

void Gost28147::encryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const
{
    std::uint32_t n1 = load32(in), n2 = load32(in + 4);
    encrypt(n1, n2);
    store32(out, n1);
    store32(out + 4, n2);
}

void Gost28147::decryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const
{
    std::uint32_t n1 = load32(in), n2 = load32(in + 4);
    decrypt(n1, n2);
    store32(out, n1);
    store32(out + 4, n2);
}

} // namespace morlack
