// GOST 34.311-95: each step (Gost34311Step.h, run by a form of the cipher) makes the new
// chaining value from the old one and a message block. Bytes are taken little-endian
// throughout, and the hash is the chaining value as it stands.
#include "Gost34311.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace morlack {

// The 64-bit views of the 32-byte blocks take bytes in little-endian order.
static_assert(std::endian::native == std::endian::little);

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

void Gost34311::compress(const std::uint8_t* blocks, std::size_t count)
{
    form_->hashBlocks(cipher_, h_, blocks, count);
    // 256-bit little-endian addition, 64 bits at a time.
    std::uint64_t sum[4];
    std::memcpy(sum, sum_, 32);
    for (std::size_t b = 0; b < count; ++b) {
        std::uint64_t add[4];
        std::memcpy(add, blocks + 32 * b, 32);
        unsigned __int128 carry = 0;
        for (int i = 0; i < 4; ++i) {
            carry += static_cast<unsigned __int128>(sum[i]) + add[i];
            sum[i] = static_cast<std::uint64_t>(carry);
            carry >>= 64;
        }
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
        compress(buffer_, 1);
        buffered_ = 0;
    }
    const std::size_t whole = length / 32;
    compress(data, whole);
    data += 32 * whole;
    length -= 32 * whole;
    std::memcpy(buffer_, data, length);
    buffered_ = length;
}

void Gost34311::finish(std::uint8_t hash[kHashSize])
{
    // The tail is zero-padded to a block; the empty message compresses one zero block too.
    if (buffered_ || length_ == 0) {
        std::memset(buffer_ + buffered_, 0, 32 - buffered_);
        compress(buffer_, 1);
    }
    std::uint8_t lengthBlock[32] = {};
    const std::uint64_t bits = length_ * 8;
    for (int i = 0; i < 8; ++i)
        lengthBlock[i] = std::uint8_t(bits >> (8 * i));
    lengthBlock[8] = std::uint8_t(length_ >> 61); // bits beyond 64
    form_->hashBlocks(cipher_, h_, lengthBlock, 1);
    form_->hashBlocks(cipher_, h_, sum_, 1);
    std::memcpy(hash, h_, kHashSize);
    reset();
}

} // namespace morlack
