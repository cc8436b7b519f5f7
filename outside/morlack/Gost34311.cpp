// GOST 34.311-95: the step function encrypts the four 64-bit words of the chaining value
// with four keys made from it and the message block (the A and P transforms), then mixes
// with the psi shift register (12, 1 and 61 rounds). Bytes are taken little-endian
// throughout, and the hash is the chaining value as it stands.
#include "Gost34311.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace morlack {

// The 64-bit views of the 32-byte blocks take bytes in little-endian order.
static_assert(std::endian::native == std::endian::little);

namespace {

// P: key byte i + 4j is input byte 8i + j, so key word j gathers bytes j, 8 + j, 16 + j
// and 24 + j.
void permuteToKey(const std::uint8_t* w, std::uint32_t key[8])
{
    for (int j = 0; j < 8; ++j)
        key[j] = std::uint32_t(w[j]) | std::uint32_t(w[8 + j]) << 8
            | std::uint32_t(w[16 + j]) << 16 | std::uint32_t(w[24 + j]) << 24;
}

// A over 64-bit words y1 (bytes 0..7) .. y4: (y4, y3, y2, y1) -> (y1 ^ y2, y4, y3, y2).
void transformA(std::uint64_t y[4])
{
    const std::uint64_t top = y[0] ^ y[1];
    y[0] = y[1];
    y[1] = y[2];
    y[2] = y[3];
    y[3] = top;
}

void xorWords(std::uint8_t* out, const std::uint64_t* a, const std::uint64_t* b)
{
    std::uint64_t w[4];
    for (int i = 0; i < 4; ++i)
        w[i] = a[i] ^ b[i];
    std::memcpy(out, w, 32);
}

// The constant C3 of the third key: these bytes are ones, the others zeros.
const int kC3Bytes[] = {1, 3, 5, 7, 8, 10, 12, 14, 17, 18, 20, 23, 24, 28, 29, 31};

// psi shifts the 16-bit words down and appends w0 ^ w1 ^ w2 ^ w3 ^ w12 ^ w15. A run of
// psi steps is a running array where each new word comes from the 16 before it.
void psiSteps(std::uint16_t* words, int steps)
{
    for (int t = 16; t < 16 + steps; ++t)
        words[t] = words[t - 16] ^ words[t - 15] ^ words[t - 14] ^ words[t - 13]
            ^ words[t - 4] ^ words[t - 1];
}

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
    // The four keys depend on H and M only, so they are made first and the four
    // encryptions run side by side.
    std::uint64_t u[4], v[4];
    std::memcpy(u, h_, 32);
    std::memcpy(v, m, 32);
    std::uint8_t w[32];
    std::uint32_t keys[4][8];
    xorWords(w, u, v);
    permuteToKey(w, keys[0]);
    for (int j = 1; j < 4; ++j) {
        transformA(u);
        if (j == 2) {
            std::uint8_t bytes[32];
            std::memcpy(bytes, u, 32);
            for (int i : kC3Bytes)
                bytes[i] ^= 0xff;
            std::memcpy(u, bytes, 32);
        }
        transformA(v);
        transformA(v);
        xorWords(w, u, v);
        permuteToKey(w, keys[j]);
    }
    std::uint32_t n1[4], n2[4];
    const std::uint32_t* keyPointers[4] = {keys[0], keys[1], keys[2], keys[3]};
    for (int j = 0; j < 4; ++j) {
        n1[j] = load32(h_ + 8 * j);
        n2[j] = load32(h_ + 8 * j + 4);
    }
    cipher_.encryptLanes<4>(n1, n2, keyPointers);

    // S, then psi^12, xor M, psi, xor H, psi^61, over 16-bit words.
    std::uint16_t words[16 + 12 + 1 + 61];
    for (int j = 0; j < 4; ++j) {
        words[4 * j] = std::uint16_t(n1[j]);
        words[4 * j + 1] = std::uint16_t(n1[j] >> 16);
        words[4 * j + 2] = std::uint16_t(n2[j]);
        words[4 * j + 3] = std::uint16_t(n2[j] >> 16);
    }
    psiSteps(words, 12);
    for (int i = 0; i < 16; ++i)
        words[12 + i] ^= std::uint16_t(m[2 * i] | m[2 * i + 1] << 8);
    psiSteps(words + 12, 1);
    for (int i = 0; i < 16; ++i)
        words[13 + i] ^= std::uint16_t(h_[2 * i] | h_[2 * i + 1] << 8);
    psiSteps(words + 13, 61);
    for (int i = 0; i < 16; ++i) {
        h_[2 * i] = std::uint8_t(words[74 + i]);
        h_[2 * i + 1] = std::uint8_t(words[74 + i] >> 8);
    }

    OPENSSL_cleanse(keys, sizeof keys);
    OPENSSL_cleanse(w, sizeof w);
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(v, sizeof v);
}

void Gost34311::addToSum(const std::uint8_t block[32])
{
    // 256-bit little-endian addition, 64 bits at a time.
    std::uint64_t sum[4], add[4];
    std::memcpy(sum, sum_, 32);
    std::memcpy(add, block, 32);
    unsigned __int128 carry = 0;
    for (int i = 0; i < 4; ++i) {
        carry += static_cast<unsigned __int128>(sum[i]) + add[i];
        sum[i] = static_cast<std::uint64_t>(carry);
        carry >>= 64;
    }
    std::memcpy(sum_, sum, 32);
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
