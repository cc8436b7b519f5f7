// The GOST 28147-89 modes over one keyed cipher: simple substitution, gamma (counter),
// gamma with feedback (64-bit CFB) and the 32-bit MAC. The gamma and feedback modes are
// streams: data may come in pieces of any length and the result equals one call over the
// whole; setting the initial vector starts a new stream.
#pragma once

#include "Gost28147Forms.h"

namespace morlack {

class Gost28147Modes {
public:
    Gost28147Modes() = default;
    ~Gost28147Modes();

    Gost28147& cipher() { return cipher_; }
    // The form the many-block calls run on (the chosen one unless the tests say otherwise).
    void useForm(const GostForm& form) { form_ = &form; }
    void setKey(const std::uint8_t key[kGostKeySize]);
    bool hasKey() const { return hasKey_; }
    void setIv(const std::uint8_t iv[kGostBlockSize]);
    bool hasIv() const { return hasIv_; }
    const std::uint8_t* iv() const { return iv_; }

    void encryptEcb(const std::uint8_t* in, std::uint8_t* out, std::size_t length) const;
    void decryptEcb(const std::uint8_t* in, std::uint8_t* out, std::size_t length) const;
    void gamma(const std::uint8_t* in, std::uint8_t* out, std::size_t length);
    void encryptCfb(const std::uint8_t* in, std::uint8_t* out, std::size_t length);
    void decryptCfb(const std::uint8_t* in, std::uint8_t* out, std::size_t length);
    // MAC of the data zero-padded to whole blocks, at least two of them.
    std::uint32_t mac(const std::uint8_t* data, std::size_t length) const;

private:
    enum class Stream { none, gamma, cfb };
    void startStream(Stream kind);
    // Gamma blocks made a piece at a time, encrypted at once and laid over the data.
    template <class Fill>
    void overlayGamma(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks, Fill fill);
    // block_ = the encryption of (g1, g2), none of it used yet.
    void loadGammaBlock(std::uint32_t g1, std::uint32_t g2);

    Gost28147 cipher_;
    const GostForm* form_ = &chosenGostForm();
    bool hasKey_ = false;
    bool hasIv_ = false;
    std::uint8_t iv_[kGostBlockSize] = {};
    // Stream registers: counter halves (gamma) or the feedback block (cfb), the current
    // gamma block and how much of it is used.
    Stream stream_ = Stream::none;
    std::uint32_t n3_ = 0, n4_ = 0;
    std::uint8_t block_[kGostBlockSize] = {};
    std::size_t used_ = kGostBlockSize;
};

} // namespace morlack
