// GOST 34.311-95: the step function encrypts the four 64-bit words of the chaining value
// with four keys made from it and the message block (the A and P transforms), then mixes
// with the psi shift register (12, 1 and 61 rounds). Bytes are taken little-endian
// throughout, and the hash is the chaining value as it stands.
#include "Gost34311.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace morlack {

namespace {

// P: key byte i + 4j is input byte 8i + j.
void permute(const std::uint8_t* w, std::uint8_t* k)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j)
            k[i + 4 * j] = w[8 * i + j];
}

// A: shift the four 64-bit words down, the new top word being y1 xor y2.
void transformA(const std::uint8_t* w, std::uint8_t* out)
{
    std::uint8_t low[8];
    std::memcpy(low, w, 8);
    std::memmove(out, w + 8, 24);
    for (int i = 0; i < 8; ++i)
        out[24 + i] = low[i] ^ out[i];
}

// psi: one step of the 16-bit shift register over the 32 bytes.
void psi(std::uint8_t* d)
{
    const std::uint8_t lo = d[0] ^ d[2] ^ d[4] ^ d[6] ^ d[24] ^ d[30];
    const std::uint8_t hi = d[1] ^ d[3] ^ d[5] ^ d[7] ^ d[25] ^ d[31];
    std::memmove(d, d + 2, 30);
    d[30] = lo;
    d[31] = hi;
}

void xorBlocks(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b)
{
    for (int i = 0; i < 32; ++i)
        out[i] = a[i] ^ b[i];
}

// The constant C3 of the third key: alternate bytes of ones and zeros in the pattern of
// the standard.
const int kC3Bytes[] = {1, 3, 5, 7, 8, 10, 12, 14, 17, 18, 20, 23, 24, 28, 29, 31};

} // namespace

Gost34311::Gost34311()
{
    reset();
}

Gost34311::~Gost34311()
{
    OPENSSL_cleanse(h_, sizeof h_);
    OPENSSL_cleanse(sum_, sizeof sum_);
    OPENSSL_cleanse(buffer_, sizeof buffer_);
}

void Gost34311::setSbox(const std::uint8_t sbox[kSboxSize])
{
    cipher_.setSbox(sbox);
    reset();
}

void Gost34311::setStart(const std::uint8_t start[kHashSize])
{
    std::memcpy(start_, start, kHashSize);
    reset();
}

void Gost34311::reset()
{
    std::memcpy(h_, start_, kHashSize);
    std::memset(sum_, 0, sizeof sum_);
    std::memset(buffer_, 0, sizeof buffer_);
    buffered_ = 0;
    length_ = 0;
}

void Gost34311::compress(const std::uint8_t m[32])
{
    std::uint8_t u[32], v[32], w[32], s[32], key[32];
    xorBlocks(w, h_, m);
    permute(w, key);
    cipher_.setKey(key);
    cipher_.encryptBlock(h_, s);

    transformA(h_, u);
    transformA(m, v);
    transformA(v, v);
    xorBlocks(w, u, v);
    permute(w, key);
    cipher_.setKey(key);
    cipher_.encryptBlock(h_ + 8, s + 8);

    transformA(u, u);
    for (int i : kC3Bytes)
        u[i] ^= 0xff;
    transformA(v, v);
    transformA(v, v);
    xorBlocks(w, u, v);
    permute(w, key);
    cipher_.setKey(key);
    cipher_.encryptBlock(h_ + 16, s + 16);

    transformA(u, u);
    transformA(v, v);
    transformA(v, v);
    xorBlocks(w, u, v);
    permute(w, key);
    cipher_.setKey(key);
    cipher_.encryptBlock(h_ + 24, s + 24);

    for (int i = 0; i < 12; ++i)
        psi(s);
    xorBlocks(s, s, m);
    psi(s);
    xorBlocks(s, s, h_);
    for (int i = 0; i < 61; ++i)
        psi(s);
    std::memcpy(h_, s, 32);

    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(w, sizeof w);
    cipher_.wipeKey();
}

void Gost34311::addToSum(const std::uint8_t block[32])
{
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        carry += unsigned(sum_[i]) + block[i];
        sum_[i] = std::uint8_t(carry);
        carry >>= 8;
    }
}

void Gost34311::update(const std::uint8_t* data, std::size_t length)
{
    if (length == 0)
        return;
    length_ += length;
    if (buffered_) {
        const std::size_t take = std::min(length, 32 - buffered_);
        std::memcpy(buffer_ + buffered_, data, take);
        buffered_ += take;
        data += take;
        length -= take;
        if (buffered_ < 32)
            return;
        compress(buffer_);
        addToSum(buffer_);
        buffered_ = 0;
    }
    for (; length >= 32; data += 32, length -= 32) {
        compress(data);
        addToSum(data);
    }
    std::memcpy(buffer_, data, length);
    buffered_ = length;
}

void Gost34311::finish(std::uint8_t hash[kHashSize])
{
    // The tail is zero-padded to a block; the empty message compresses one zero block too.
    if (buffered_ || length_ == 0) {
        std::memset(buffer_ + buffered_, 0, 32 - buffered_);
        compress(buffer_);
        addToSum(buffer_);
    }
    std::uint8_t lengthBlock[32] = {};
    const std::uint64_t bits = length_ * 8;
    for (int i = 0; i < 8; ++i)
        lengthBlock[i] = std::uint8_t(bits >> (8 * i));
    lengthBlock[8] = std::uint8_t(length_ >> 61); // bits beyond 64
    compress(lengthBlock);
    compress(sum_);
    std::memcpy(hash, h_, kHashSize);
    reset();
}

} // namespace morlack
