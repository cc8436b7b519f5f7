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

// A over 64-bit words y1 (bytes 0..7) .. y4: (y4, y3, y2, y1) -> (y1 ^ y2, y4, y3, y2).
void transformA(std::uint64_t y[4])
{
    const std::uint64_t top = y[0] ^ y[1];
    y[0] = y[1];
    y[1] = y[2];
    y[2] = y[3];
    y[3] = top;
}

// The constant C3 of the third key as 64-bit words: bytes 1, 3, 5, 7, 8, 10, 12, 14, 17,
// 18, 20, 23, 24, 28, 29 and 31 are ones, the others zeros.
constexpr std::uint64_t kC3[4] = {0xff00ff00ff00ff00, 0x00ff00ff00ff00ff, 0xff0000ff00ffff00,
                                  0xff00ffff000000ff};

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
    std::uint64_t keyInput[4][4];
    for (int j = 0; j < 4; ++j) {
        if (j > 0) {
            transformA(u);
            if (j == 2) // C3 stays in u for the fourth key
                for (int i = 0; i < 4; ++i)
                    u[i] ^= kC3[i];
            transformA(v);
            transformA(v);
        }
        for (int i = 0; i < 4; ++i)
            keyInput[j][i] = u[i] ^ v[i];
    }
    std::uint8_t keyBytes[4][32];
    std::memcpy(keyBytes, keyInput, sizeof keyBytes);
    std::uint8_t s[32];
    form_->hashStep(cipher_, keyBytes, h_, s);

    // psi^61(H ^ psi(M ^ psi^12(S))) over the running sequence of 16-bit words: words
    // 0..15 are S, the result is words 74..89. Block k holds words 4k .. 4k + 3.
    std::uint64_t w[23], mw[4], hw[4];
    std::memcpy(w, s, 32);
    std::memcpy(mw, m, 32);
    std::memcpy(hw, h_, 32);
    for (int k = 4; k < 7; ++k) // psi^12
        w[k] = psiBlock(w[k - 4], w[k - 3], w[k - 1]);
    for (int k = 0; k < 4; ++k) // M over words 12..27
        w[3 + k] ^= mw[k];
    // One psi step makes word 28 alone, then H goes over words 13..28.
    std::uint64_t w28 = psiTerms(w[3], w[4], w[6]) ^ (w[6] >> 48);
    w28 &= 0xffff;
    w[3] ^= hw[0] << 16;
    for (int k = 1; k < 4; ++k)
        w[3 + k] ^= hw[k - 1] >> 48 | hw[k] << 16;
    w28 ^= hw[3] >> 48;
    // Words 29..31 continue from word 28 as it stands now; then whole blocks.
    w[7] = prefixXor((psiTerms(w[3], w[4], w[6]) & ~std::uint64_t(0xffff)) | w28);
    for (int k = 8; k < 23; ++k)
        w[k] = psiBlock(w[k - 4], w[k - 3], w[k - 1]);
    for (int k = 0; k < 4; ++k)
        hw[k] = w[18 + k] >> 32 | w[19 + k] << 32;
    std::memcpy(h_, hw, 32);

    OPENSSL_cleanse(keyInput, sizeof keyInput);
    OPENSSL_cleanse(keyBytes, sizeof keyBytes);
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
