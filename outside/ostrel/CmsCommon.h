// What the signed-data and enveloped-data classes share: owning pointers of the CMS
// templates, issuer-and-serial names, the keys of certificates and private keys with
// their curves and S-boxes, hashing and the BER element walk that finds bytes as written.
#pragma once

#include "outside/ostrel/CmsAsn1.h"
#include "outside/ostrel/DerWriter.h"
#include "outside/ostrel/ObjectBase.h"
#include "outside/ostrel/OstrelCms.h"

#include "protection/include/CryptoProvider.h"

#include <openssl/crypto.h>

#include <memory>
#include <vector>

namespace ostrel {

inline constexpr char kOidGost34311[] = "1.2.804.2.1.1.1.1.2.1";
inline constexpr char kOidGost28147Cfb[] = "1.2.804.2.1.1.1.1.1.1.3";
inline constexpr char kOidGost28147Wrap[] = "1.2.804.2.1.1.1.1.1.1.5";
inline constexpr char kOidCofactorDh[] = "1.2.804.2.1.1.1.1.3.4";

template <class T, void (*Free)(T*)> struct Freer {
    void operator()(T* value) const { Free(value); }
};
template <class T, void (*Free)(T*)> using Owned = std::unique_ptr<T, Freer<T, Free>>;

using SignedDataPtr = Owned<CmsSignedData, CmsSignedData_free>;
using SignerInfoPtr = Owned<CmsSignerInfo, CmsSignerInfo_free>;
using EnvelopedDataPtr = Owned<CmsEnvelopedData, CmsEnvelopedData_free>;
using ContentInfoPtr = Owned<CmsContentInfo, CmsContentInfo_free>;

// Bytes wiped when they go (content keys, plain content copies).
struct SecretBytes {
    std::vector<uint8_t> bytes;
    SecretBytes() = default;
    explicit SecretBytes(size_t size) : bytes(size) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { wipe(); }
    void wipe() {
        if (!bytes.empty()) {
            OPENSSL_cleanse(bytes.data(), bytes.size());
        }
        bytes.clear();
    }
};

// A key part wiped when the scope ends.
struct KeyPartCopy : OstKeyPart {
    KeyPartCopy() : OstKeyPart{} {}
    KeyPartCopy(const KeyPartCopy&) = delete;
    KeyPartCopy& operator=(const KeyPartCopy&) = delete;
    ~KeyPartCopy() { OPENSSL_cleanse(static_cast<OstKeyPart*>(this), sizeof(OstKeyPart)); }
};

bool oidIs(const ASN1_OBJECT* object, const char* text);
// The dotted text of an OID; "" when it has none.
std::string oidText(const ASN1_OBJECT* object);

// The decoded certificate behind an object; nullptr when it is none or empty.
X509* x509Of(OstObject* certificate);
// The certificate's DER.
bool certificateDer(X509* cert, der::Bytes& out);

// The 20-byte form of a serial; false when it is longer or negative.
bool serialBytes(const ASN1_INTEGER* serial, uint8_t out[OST_SERIAL_SIZE]);
// The certificate is the one the issuer and serial name.
bool namesCertificate(const CmsIssuerAndSerial* id, X509* cert);
// The certificate carries this key identifier as its subject or key-agreement key id.
bool hasKeyId(X509* cert, const ASN1_OCTET_STRING* keyId);
// A new IssuerAndSerialNumber of the certificate; nullptr on failure.
CmsIssuerAndSerial* issuerAndSerialOf(X509* cert);
// The issuer text and serial of an IssuerAndSerialNumber (text cut to the buffer).
int32_t putIssuerAndSerial(const CmsIssuerAndSerial* id, char16_t* issuer,
                           uint8_t serial[OST_SERIAL_SIZE]);
// A key identifier right-aligned into 32 bytes.
int32_t putKeyIdBytes(const ASN1_OCTET_STRING* keyId, uint8_t out[OST_KEY_ID_SIZE]);

// A DSTU 4145 public key with its curve.
struct CurveKey {
    OstCurve curve{};
    uint8_t key[OST_KEY_SIZE] = {};
    int32_t length = 0;
};
// The certificate's signature key, or (agreement) its key-agreement key, else its
// signature key.
int32_t certificateKey(X509* cert, bool agreement, CurveKey& out);
// The private key object's key: its first part, or (agreement) its second, else its first.
int32_t privateKeyPart(OstObject* privateKey, bool agreement, KeyPartCopy& out);
// The provider's curve block for the curve (Signature.cpp).
int32_t curveBlock(const OstCurve& curve, VdCurveParameters& out);
// Both curves are the same domain.
bool sameCurve(const OstCurve& a, const OstCurve& b);
// The packed S-box of a curve's dke into sbox; false (sbox untouched) for the default.
bool curveSbox(const OstCurve& curve, uint8_t sbox[64]);
// The dke form of the curve's S-box (the default one when it has none).
void curveDke(const OstCurve& curve, uint8_t dke[64]);
// GOST 34.311 with the S-box of the curve.
int32_t hashFor(const OstCurve& curve, const uint8_t* data, size_t length,
                uint8_t hash[OST_HASH_SIZE]);

// The whole BER element at data (any length form, nested as deep as 64): its size, and
// whether it or anything inside it has an indefinite length. false when it runs past
// length or does not parse.
bool berElement(const uint8_t* data, size_t length, size_t& size, bool& indefinite);

// The value d2i decodes from exactly the bytes given (nothing left over); nullptr else.
template <class T, void (*Free)(T*)>
Owned<T, Free> decodeExactly(T* (*d2i)(T**, const unsigned char**, long), const uint8_t* data,
                             size_t length) {
    const unsigned char* p = data;
    Owned<T, Free> value(length <= 0x7fffffff ? d2i(nullptr, &p, static_cast<long>(length))
                                              : nullptr);
    if (value && p != data + length) {
        value.reset();
    }
    return value;
}

// The content of a ContentInfo of that type, held by info: the DER of the message inside.
int32_t contentOf(const Blob* der, const char* type, ContentInfoPtr& info, const uint8_t*& data,
                  size_t& length);
// A ContentInfo of that type around the DER of the message.
int32_t contentInfoBlob(const char* type, const der::Bytes& inner, Blob* out);
// A copy of bytes into a factory Blob; OST_E_MEMORY past 2 GB.
int32_t blobOfBytes(const uint8_t* data, size_t length, Blob* out);
// The bytes of a Blob argument; false for a negative length or a NULL pointer with bytes.
bool blobBytes(const Blob* blob, const uint8_t*& data, size_t& length);

// The bare-form operations that both message classes (T) offer the same way.
template <class T> int32_t decodeBareOp(OstObject* self, const Blob* der) {
    T* data = as<T>(self);
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    if (!data || !blobBytes(der, bytes, length)) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return data->decodeBare(bytes, length); });
}

template <class T> int32_t encodeBareOp(OstObject* self, Blob* out) {
    T* data = as<T>(self);
    if (!data || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        der::Bytes bytes;
        int32_t r = data->encodeBare(bytes);
        return r == OST_OK ? blobOf(bytes, out) : r;
    });
}

} // namespace ostrel
