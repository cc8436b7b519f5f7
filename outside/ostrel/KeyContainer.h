// Private keys (class 4893) and the password-protected key container (class 4882): the
// layout of both is written down in OstrelKeys.h.
#pragma once

#include "outside/ostrel/ObjectBase.h"
#include "outside/ostrel/OstrelKeys.h"

#include <vector>

namespace ostrel {

class PrivateKey final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_PRIVATE_KEY;
    PrivateKey();
    ~PrivateKey() override; // key bytes wiped
    int32_t encode(Blob* out) override;
    int32_t decode(const Blob* der) override;
    int32_t decodeBytes(const uint8_t* data, size_t length);
    OstKeyPart& part(int which) { return parts_[which]; }

private:
    OstKeyPart parts_[2]{};
};

class KeyContainer final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_KEY_CONTAINER;
    KeyContainer();
    int32_t encode(Blob* out) override;
    int32_t decode(const Blob* der) override;
    int32_t open(const char* password, OstObject** privateKey);
    int32_t protect(PrivateKey& key, const char* password, int32_t iterations);

private:
    std::vector<uint8_t> salt_;
    int64_t iterations_ = 0;
    std::vector<uint8_t> iv_;
    std::vector<uint8_t> encrypted_;
    std::vector<uint8_t> mac_;
    std::vector<uint8_t> macked_; // DER of version .. encrypted
    bool set_ = false;
};

// PBKDF2 with HMAC-GOST 34.311 (32-byte block) through the provider: one 32-byte block.
int32_t pbkdf2Gost(const uint8_t* password, size_t passwordLength, const uint8_t* salt,
                   size_t saltLength, int64_t iterations, uint8_t out[32]);
int32_t hmacGost(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t length,
                 uint8_t out[32]);

} // namespace ostrel
