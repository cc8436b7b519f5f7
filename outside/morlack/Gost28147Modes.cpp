// GOST 28147-89 modes. Runs of independent blocks go to the form (Gost28147Forms.h): the
// simple substitution directly, the gamma and feedback decryption through gamma inputs
// made a piece at a time. Feedback encryption is a chain, one block after the other; only
// the ends of a stream piece go byte by byte.
#include "Gost28147Modes.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace morlack {

namespace {

constexpr std::uint32_t kC2 = 0x01010101; // added mod 2^32 to the first half
constexpr std::uint32_t kC1 = 0x01010104; // added mod 2^32 - 1 to the second half
constexpr std::size_t kPiece = 64;         // gamma blocks made and encrypted at a time

std::uint32_t addMod32Minus1(std::uint32_t a, std::uint32_t b)
{
    const std::uint32_t sum = a + b;
    return sum < a ? sum + 1 : sum;
}

} // namespace

Gost28147Modes::~Gost28147Modes()
{
    OPENSSL_cleanse(block_, sizeof block_);
    OPENSSL_cleanse(iv_, sizeof iv_);
    n3_ = n4_ = 0;
}

void Gost28147Modes::setKey(const std::uint8_t key[kGostKeySize])
{
    cipher_.setKey(key);
    hasKey_ = true;
    stream_ = Stream::none;
}

void Gost28147Modes::setIv(const std::uint8_t iv[kGostBlockSize])
{
    std::memcpy(iv_, iv, kGostBlockSize);
    hasIv_ = true;
    stream_ = Stream::none;
}

void Gost28147Modes::startStream(Stream kind)
{
    if (stream_ == kind)
        return;
    n3_ = load32(iv_);
    n4_ = load32(iv_ + 4);
    if (kind == Stream::gamma)
        cipher_.encrypt(n3_, n4_); // the initial vector is encrypted once
    used_ = kGostBlockSize;
    stream_ = kind;
}

void Gost28147Modes::loadGammaBlock(std::uint32_t g1, std::uint32_t g2)
{
    cipher_.encrypt(g1, g2);
    store32(block_, g1);
    store32(block_ + 4, g2);
    used_ = 0;
}

void Gost28147Modes::encryptEcb(const std::uint8_t* in, std::uint8_t* out,
                                std::size_t length) const
{
    form_->blocks(cipher_, in, out, length / kGostBlockSize, false);
}

void Gost28147Modes::decryptEcb(const std::uint8_t* in, std::uint8_t* out,
                                std::size_t length) const
{
    form_->blocks(cipher_, in, out, length / kGostBlockSize, true);
}

// fill(gamma, first, n) writes the inputs of the gamma blocks first .. first + n - 1; it
// runs before any of those blocks of out is written.
template <class Fill>
void Gost28147Modes::overlayGamma(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                                  Fill fill)
{
    alignas(32) std::uint8_t gamma[kPiece * kGostBlockSize];
    for (std::size_t first = 0; first < blocks; first += kPiece) {
        const std::size_t n = std::min(kPiece, blocks - first);
        fill(gamma, first, n);
        form_->blocks(cipher_, gamma, gamma, n, false);
        const std::size_t at = first * kGostBlockSize;
        for (std::size_t i = 0; i < n * kGostBlockSize; i += 8) {
            std::uint64_t d, g;
            std::memcpy(&d, in + at + i, 8);
            std::memcpy(&g, gamma + i, 8);
            d ^= g;
            std::memcpy(out + at + i, &d, 8);
        }
    }
    OPENSSL_cleanse(gamma, std::min(blocks, kPiece) * kGostBlockSize);
}

void Gost28147Modes::gamma(const std::uint8_t* in, std::uint8_t* out, std::size_t length)
{
    startStream(Stream::gamma);
    std::size_t i = 0;
    while (i < length && used_ < kGostBlockSize) {
        out[i] = in[i] ^ block_[used_++];
        ++i;
    }
    const std::size_t blocks = (length - i) / kGostBlockSize;
    overlayGamma(in + i, out + i, blocks, [&](std::uint8_t* g, std::size_t, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) {
            n3_ += kC2;
            n4_ = addMod32Minus1(n4_, kC1);
            store32(g + 8 * k, n3_);
            store32(g + 8 * k + 4, n4_);
        }
    });
    i += blocks * kGostBlockSize;
    if (i < length) {
        n3_ += kC2;
        n4_ = addMod32Minus1(n4_, kC1);
        loadGammaBlock(n3_, n4_);
        while (i < length) {
            out[i] = in[i] ^ block_[used_++];
            ++i;
        }
    }
}

// In the feedback mode n3_/n4_ hold the last ciphertext block (the initial vector at the
// start) and block_ the gamma made from it; a partial block keeps its ciphertext bytes in
// block_ until the block is whole.
void Gost28147Modes::encryptCfb(const std::uint8_t* in, std::uint8_t* out, std::size_t length)
{
    startStream(Stream::cfb);
    std::size_t i = 0;
    while (i < length && used_ < kGostBlockSize) {
        block_[used_] ^= in[i];
        out[i++] = block_[used_++];
        if (used_ == kGostBlockSize) {
            n3_ = load32(block_);
            n4_ = load32(block_ + 4);
        }
    }
    for (; i + kGostBlockSize <= length; i += kGostBlockSize) {
        cipher_.encrypt(n3_, n4_);
        n3_ ^= load32(in + i);
        n4_ ^= load32(in + i + 4);
        store32(out + i, n3_);
        store32(out + i + 4, n4_);
    }
    if (i < length) {
        loadGammaBlock(n3_, n4_);
        while (i < length) {
            block_[used_] ^= in[i];
            out[i++] = block_[used_++];
        }
    }
}

void Gost28147Modes::decryptCfb(const std::uint8_t* in, std::uint8_t* out, std::size_t length)
{
    startStream(Stream::cfb);
    std::size_t i = 0;
    while (i < length && used_ < kGostBlockSize) {
        const std::uint8_t c = in[i];
        out[i++] = block_[used_] ^ c;
        block_[used_++] = c;
        if (used_ == kGostBlockSize) {
            n3_ = load32(block_);
            n4_ = load32(block_ + 4);
        }
    }
    // Decryption needs only ciphertext, so the gamma blocks are independent: the last
    // feedback block, then the ciphertext but its last block (kept before in == out
    // overwrites it).
    const std::size_t blocks = (length - i) / kGostBlockSize;
    const std::uint8_t* cipherText = in + i;
    overlayGamma(in + i, out + i, blocks, [&](std::uint8_t* g, std::size_t first, std::size_t n) {
        store32(g, n3_);
        store32(g + 4, n4_);
        std::memcpy(g + kGostBlockSize, cipherText + first * kGostBlockSize,
                    (n - 1) * kGostBlockSize);
        n3_ = load32(cipherText + (first + n - 1) * kGostBlockSize);
        n4_ = load32(cipherText + (first + n - 1) * kGostBlockSize + 4);
    });
    i += blocks * kGostBlockSize;
    if (i < length) {
        loadGammaBlock(n3_, n4_);
        while (i < length) {
            const std::uint8_t c = in[i];
            out[i++] = block_[used_] ^ c;
            block_[used_++] = c;
        }
    }
}

std::uint32_t Gost28147Modes::mac(const std::uint8_t* data, std::size_t length) const
{
    std::uint32_t n1 = 0, n2 = 0;
    std::size_t i = 0;
    for (; i + kGostBlockSize <= length; i += kGostBlockSize) {
        n1 ^= load32(data + i);
        n2 ^= load32(data + i + 4);
        cipher_.macRounds(n1, n2);
    }
    std::size_t blocks = length / kGostBlockSize;
    if (i < length) {
        std::uint8_t last[kGostBlockSize] = {};
        std::memcpy(last, data + i, length - i);
        n1 ^= load32(last);
        n2 ^= load32(last + 4);
        cipher_.macRounds(n1, n2);
        OPENSSL_cleanse(last, sizeof last);
        ++blocks;
    }
    // Short data is padded to two blocks: a zero block more.
    while (blocks < 2) {
        cipher_.macRounds(n1, n2);
        ++blocks;
    }
    return n1;
}

} // namespace morlack
