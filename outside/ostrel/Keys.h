// DSTU 4145 key parameters and public keys as Ostrel objects, and the reading of a
// SubjectPublicKeyInfo that certificates share with them.
#pragma once

#include "outside/ostrel/ObjectBase.h"

#include <openssl/x509.h>

#include <vector>

namespace ostrel {

// Algorithm OIDs of the national profile.
inline constexpr char kOidDstuLittleEndian[] = "1.2.804.2.1.1.1.1.3.1.1";
inline constexpr char kOidDstuBigEndian[] = "1.2.804.2.1.1.1.1.3.1.2";
inline constexpr char kOidNamedCurvePrefix[] = "1.2.804.2.1.1.1.1.3.1.1.2.";

class KeyParameters final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_KEY_PARAMETERS;
    KeyParameters();
    int32_t encode(Blob* out) override;
    int32_t decode(const Blob* der) override;
    int32_t decodeBytes(const uint8_t* data, size_t length);
    int32_t curve(OstCurve* out) const;
    int32_t setCurve(const OstCurve& curve);
    void setLittleEndian(bool littleEndian) { curve_.littleEndian = littleEndian ? 1 : 0; }

private:
    std::vector<uint8_t> der_;
    OstCurve curve_{};
    bool set_ = false;
};

class PublicKey final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_PUBLIC_KEY;
    PublicKey();
    ~PublicKey() override;
    int32_t encode(Blob* out) override;
    int32_t decode(const Blob* der) override;
    int32_t set(const uint8_t* key, int32_t length, OstObject* parameters);
    int32_t key(uint8_t* key, int32_t* length, OstObject** parameters);

private:
    // Takes the key and the reference on the parameters.
    void adopt(std::vector<uint8_t> key, KeyParameters* parameters);

    std::vector<uint8_t> key_;
    KeyParameters* parameters_ = nullptr; // own reference
    bool littleEndian_ = true;
};

// Reads a DSTU 4145 SubjectPublicKeyInfo: the key octets (the OCTET STRING inside the BIT
// STRING) into key (*length: capacity in, length out) and, when asked, a new parameters
// object. OST_E_UNSUPPORTED for another algorithm.
int32_t readPublicKey(const X509_PUBKEY* info, uint8_t* key, int32_t* length,
                      OstObject** parameters);
// The same for the key octets and parameters object alone.
int32_t readPublicKeyParts(const X509_PUBKEY* info, std::vector<uint8_t>& key,
                           KeyParameters** parameters);

} // namespace ostrel
