// GOST 28147-89 modes. Whole blocks run in tight loops over 32-bit halves; only the ends
// of a stream piece go byte by byte.
#include "Gost28147Modes.h"

#include <openssl/crypto.h>

#include <cstring>

namespace morlack {

namespace {

constexpr std::uint32_t kC2 = 0x01010101; // added mod 2^32 to the first half
constexpr std::uint32_t kC1 = 0x01010104; // added mod 2^32 - 1 to the second half
constexpr std::size_t kLanes = 8;          // blocks encrypted side by side where they are independent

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

template <bool Decrypt>
void Gost28147Modes::ecb(const std::uint8_t* in, std::uint8_t* out, std::size_t length) const
{
    std::size_t i = 0;
    for (; i + kLanes * kGostBlockSize <= length; i += kLanes * kGostBlockSize) {
        std::uint32_t n1[kLanes], n2[kLanes];
        for (std::size_t l = 0; l < kLanes; ++l) {
            n1[l] = load32(in + i + 8 * l);
            n2[l] = load32(in + i + 8 * l + 4);
        }
        cipher_.encryptLanes<kLanes, Decrypt>(n1, n2);
        for (std::size_t l = 0; l < kLanes; ++l) {
            store32(out + i + 8 * l, n1[l]);
            store32(out + i + 8 * l + 4, n2[l]);
        }
    }
    for (; i < length; i += kGostBlockSize) {
        if (Decrypt)
            cipher_.decryptBlock(in + i, out + i);
        else
            cipher_.encryptBlock(in + i, out + i);
    }
}

void Gost28147Modes::encryptEcb(const std::uint8_t* in, std::uint8_t* out,
                                std::size_t length) const
{
    ecb<false>(in, out, length);
}

void Gost28147Modes::decryptEcb(const std::uint8_t* in, std::uint8_t* out,
                                std::size_t length) const
{
    ecb<true>(in, out, length);
}

void Gost28147Modes::gamma(const std::uint8_t* in, std::uint8_t* out, std::size_t length)
{
    startStream(Stream::gamma);
    std::size_t i = 0;
    while (i < length && used_ < kGostBlockSize)
        {
            out[i] = in[i] ^ block_[used_++];
            ++i;
        }
    for (; i + kLanes * kGostBlockSize <= length; i += kLanes * kGostBlockSize) {
        std::uint32_t g1[kLanes], g2[kLanes];
        for (std::size_t l = 0; l < kLanes; ++l) {
            n3_ += kC2;
            n4_ = addMod32Minus1(n4_, kC1);
            g1[l] = n3_;
            g2[l] = n4_;
        }
        cipher_.encryptLanes(g1, g2);
        for (std::size_t l = 0; l < kLanes; ++l) {
            store32(out + i + 8 * l, load32(in + i + 8 * l) ^ g1[l]);
            store32(out + i + 8 * l + 4, load32(in + i + 8 * l + 4) ^ g2[l]);
        }
    }
    for (; i + kGostBlockSize <= length; i += kGostBlockSize) {
        n3_ += kC2;
        n4_ = addMod32Minus1(n4_, kC1);
        std::uint32_t g1 = n3_, g2 = n4_;
        cipher_.encrypt(g1, g2);
        store32(out + i, load32(in + i) ^ g1);
        store32(out + i + 4, load32(in + i + 4) ^ g2);
    }
    if (i < length) {
        n3_ += kC2;
        n4_ = addMod32Minus1(n4_, kC1);
        loadGammaBlock(n3_, n4_);
        while (i < length)
            {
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
    // Decryption needs only ciphertext, so the blocks are independent.
    for (; i + kLanes * kGostBlockSize <= length; i += kLanes * kGostBlockSize) {
        std::uint32_t g1[kLanes], g2[kLanes];
        g1[0] = n3_;
        g2[0] = n4_;
        for (std::size_t l = 1; l < kLanes; ++l) {
            g1[l] = load32(in + i + 8 * (l - 1));
            g2[l] = load32(in + i + 8 * (l - 1) + 4);
        }
        cipher_.encryptLanes(g1, g2);
        // The last ciphertext block is read before in == out overwrites it.
        n3_ = load32(in + i + 8 * (kLanes - 1));
        n4_ = load32(in + i + 8 * (kLanes - 1) + 4);
        for (std::size_t l = 0; l < kLanes; ++l) {
            store32(out + i + 8 * l, load32(in + i + 8 * l) ^ g1[l]);
            store32(out + i + 8 * l + 4, load32(in + i + 8 * l + 4) ^ g2[l]);
        }
    }
    for (; i + kGostBlockSize <= length; i += kGostBlockSize) {
        cipher_.encrypt(n3_, n4_);
        const std::uint32_t c1 = load32(in + i), c2 = load32(in + i + 4);
        store32(out + i, n3_ ^ c1);
        store32(out + i + 4, n4_ ^ c2);
        n3_ = c1;
        n4_ = c2;
    }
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
