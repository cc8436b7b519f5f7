// The SignedData interface table (OstrelTsp.h): its certificate set, its signers (read,
// checked, added) and its encapsulated content.
#include "outside/ostrel/SignedData.h"

#include "outside/ostrel/Certificate.h"
#include "outside/ostrel/Factory.h"
#include "outside/ostrel/Keys.h"
#include "outside/ostrel/NameText.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace ostrel {

namespace {

using der::Bytes;

constexpr char kOidContentType[] = "1.2.840.113549.1.9.3";
constexpr char kOidMessageDigest[] = "1.2.840.113549.1.9.4";
constexpr char kOidSigningTime[] = "1.2.840.113549.1.9.5";
constexpr char kOidSigningCertificate[] = "1.2.840.113549.1.9.16.2.12";
constexpr char kOidSigningCertificateV2[] = "1.2.840.113549.1.9.16.2.47";
constexpr char kOidSha1[] = "1.3.14.3.2.26";
constexpr char kOidSha256[] = "2.16.840.1.101.3.4.2.1";

SignedData* dataOf(OstObject* self) { return as<SignedData>(self); }

CmsSigner* signerOf(OstObject* self, int32_t index) {
    SignedData* data = dataOf(self);
    if (!data || index < 0 || static_cast<size_t>(index) >= data->signers().size()) {
        return nullptr;
    }
    return &data->signers()[static_cast<size_t>(index)];
}

Bytes blobBytes(const Blob& blob) { return Bytes(blob.Data, blob.Data + blob.Length); }

bool validBlob(const Blob* blob) {
    return blob && blob->Length >= 0 && (blob->Length == 0 || blob->Data);
}

// The digest of data by the algorithm's OID: GOST 34.311 through the crypto provider,
// SHA-1 and SHA-256 (certificate hashes of other implementations) through OpenSSL.
int32_t digest(const std::string& oid, const uint8_t* data, size_t length, Bytes& out) {
    if (oid == OST_OID_GOST34311) {
        out.resize(OST_HASH_SIZE);
        return hashBytes(data, length, out.data());
    }
    const EVP_MD* md = oid == kOidSha1 ? EVP_sha1() : oid == kOidSha256 ? EVP_sha256() : nullptr;
    if (!md) {
        return OST_E_UNSUPPORTED;
    }
    out.resize(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    if (!EVP_Digest(data, length, out.data(), &n, md, nullptr)) {
        return OST_E_FAILED;
    }
    out.resize(n);
    return OST_OK;
}

// The only element of an attribute's first value of this tag: its content.
bool firstValue(const CmsAttribute* a, uint8_t tag, const uint8_t*& c, size_t& n) {
    return a && !a->values.empty() &&
           der::onlyElement(tag, a->values[0].data(), a->values[0].size(), c, n);
}

int32_t opCount(OstObject* self, int32_t* count) {
    SignedData* data = dataOf(self);
    if (!data || !count) {
        return OST_E_ARGUMENT;
    }
    *count = static_cast<int32_t>(data->certificates().size());
    return OST_OK;
}

int32_t opCertificate(OstObject* self, int32_t index, Blob* out) {
    SignedData* data = dataOf(self);
    if (!data || index < 0 || !out) {
        return OST_E_ARGUMENT;
    }
    if (static_cast<size_t>(index) >= data->certificates().size()) {
        return OST_ABSENT;
    }
    return guarded([&] { return blobOf(data->certificates()[static_cast<size_t>(index)], out); });
}

int32_t opRemove(OstObject* self, int32_t index) {
    SignedData* data = dataOf(self);
    if (!data || index < 0) {
        return OST_E_ARGUMENT;
    }
    auto& certs = data->certificates();
    if (static_cast<size_t>(index) >= certs.size()) {
        return OST_ABSENT;
    }
    certs.erase(certs.begin() + index);
    return OST_OK;
}

int32_t opAdd(OstObject* self, const Blob* der) {
    SignedData* data = dataOf(self);
    if (!data || !der || !der->Data || der->Length <= 0) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        const unsigned char* p = der->Data;
        std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, der->Length),
                                                         X509_free);
        if (!cert || p != der->Data + der->Length) {
            return OST_E_DECODE;
        }
        if (data->empty()) {
            data->makeEmpty();
        }
        data->certificates().push_back(blobBytes(*der));
        return OST_OK;
    });
}

int32_t opSignerCount(OstObject* self, int32_t* count) {
    SignedData* data = dataOf(self);
    if (!data || !count) {
        return OST_E_ARGUMENT;
    }
    *count = static_cast<int32_t>(data->signers().size());
    return OST_OK;
}

int32_t opSigner(OstObject* self, int32_t index, OstSignerId* out) {
    CmsSigner* s = signerOf(self, index);
    if (!s || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        std::memset(out, 0, sizeof *out);
        if (s->byKeyId) {
            out->byKeyId = 1;
            if (s->keyId.empty() || s->keyId.size() > OST_KEY_ID_SIZE) {
                return OST_E_DECODE;
            }
            std::memcpy(out->keyId + OST_KEY_ID_SIZE - s->keyId.size(), s->keyId.data(),
                        s->keyId.size());
            return OST_OK;
        }
        const unsigned char* p = s->issuerDer.data();
        NamePtr name(d2i_X509_NAME(nullptr, &p, static_cast<long>(s->issuerDer.size())));
        if (!name || !serialFromInteger(s->serial, out->serial)) {
            return OST_E_DECODE;
        }
        return putText(nameToText(name.get()), out->issuer, OST_NAME_MAX + 1);
    });
}

int32_t verifySigner(const SignedData& data, const CmsSigner& s, const uint8_t* key,
                     int32_t length, const KeyParameters& parameters, const Blob* detached) {
    Bytes content;
    if (data.hasContent()) {
        content = data.content();
    } else if (detached) {
        content = blobBytes(*detached);
    } else {
        return OST_E_ARGUMENT;
    }
    Bytes signedBytes;
    if (s.hasSignedAttributes) {
        const uint8_t* c = nullptr;
        size_t n = 0;
        if (!firstValue(s.attribute(true, kOidContentType), 0x06, c, n) ||
            der::oidText(c, n) != data.contentType()) {
            return OST_E_BAD_SIGNATURE;
        }
        Bytes hash;
        if (int32_t r = digest(s.digestOid, content.data(), content.size(), hash); r != OST_OK) {
            return r;
        }
        if (!firstValue(s.attribute(true, kOidMessageDigest), 0x04, c, n) || n != hash.size() ||
            std::memcmp(c, hash.data(), n) != 0) {
            return OST_E_BAD_SIGNATURE;
        }
        // The attributes as the signer wrote them, under the SET tag.
        signedBytes = der::tlv(0x31, s.signedAttributes);
    } else {
        signedBytes = std::move(content);
    }
    return verifySignatureOctets(s.signatureOid, s.signature, signedBytes, key, length, parameters);
}

int32_t opVerifySigner(OstObject* self, int32_t index, const uint8_t* key, int32_t length,
                       OstObject* parameters, const Blob* detached) {
    CmsSigner* s = signerOf(self, index);
    auto* params = as<KeyParameters>(parameters);
    if (!s || !key || length <= 0 || !params || (detached && !validBlob(detached))) {
        return OST_E_ARGUMENT;
    }
    return guarded(
        [&] { return verifySigner(*dataOf(self), *s, key, length, *params, detached); });
}

int32_t opContentType(OstObject* self, char* oid, int32_t capacity) {
    SignedData* data = dataOf(self);
    if (!data || data->empty()) {
        return data ? OST_E_EMPTY : OST_E_ARGUMENT;
    }
    return putText(std::string_view(data->contentType()), oid, capacity);
}

int32_t opContent(OstObject* self, Blob* out) {
    SignedData* data = dataOf(self);
    if (!data || !out) {
        return OST_E_ARGUMENT;
    }
    if (!data->hasContent()) {
        return data->empty() ? OST_E_EMPTY : OST_ABSENT;
    }
    return guarded([&] { return blobOf(data->content(), out); });
}

int32_t opSetContent(OstObject* self, const char* oid, const Blob* content) {
    SignedData* data = dataOf(self);
    if (!data || !oid || (content && !validBlob(content))) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        if (der::oid(oid).empty()) {
            return OST_E_ARGUMENT;
        }
        Bytes bytes = content ? blobBytes(*content) : Bytes();
        data->setContent(oid, content ? &bytes : nullptr);
        return OST_OK;
    });
}

int32_t opAttribute(OstObject* self, int32_t index, int32_t which, const char* oid, Blob* out) {
    CmsSigner* s = signerOf(self, index);
    if (!s || !oid || !out || (which != 0 && which != 1)) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        const CmsAttribute* a = s->attribute(which == 0, oid);
        if (!a || a->values.empty()) {
            return OST_ABSENT;
        }
        return blobOf(a->values[0], out);
    });
}

int32_t opSigningTime(OstObject* self, int32_t index, VdSystemTime* out) {
    CmsSigner* s = signerOf(self, index);
    if (!s || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        const CmsAttribute* a = s->attribute(true, kOidSigningTime);
        if (!a || a->values.empty()) {
            return OST_ABSENT;
        }
        const unsigned char* p = a->values[0].data();
        std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> time(
            d2i_ASN1_TIME(nullptr, &p, static_cast<long>(a->values[0].size())), ASN1_TIME_free);
        return time && timeOf(time.get(), out) ? OST_OK : OST_E_DECODE;
    });
}

// One ESSCertID or ESSCertIDv2 (content) against the certificate.
int32_t certIdMatches(const uint8_t* content, size_t length, bool v2, X509* cert,
                      const Bytes& certDer) {
    der::Reader reader(content, length);
    const uint8_t* c = nullptr;
    size_t n = 0;
    std::string algorithm = v2 ? kOidSha256 : kOidSha1;
    if (v2 && reader.peek(0x30)) {
        reader.next(0x30, c, n);
        der::Reader alg(c, n);
        if (!alg.next(0x06, c, n)) {
            return OST_E_DECODE;
        }
        algorithm = der::oidText(c, n);
    }
    if (!reader.next(0x04, c, n)) {
        return OST_E_DECODE;
    }
    Bytes wanted(c, c + n);
    Bytes hash;
    if (int32_t r = digest(algorithm, certDer.data(), certDer.size(), hash); r != OST_OK) {
        return r;
    }
    if (hash != wanted) {
        return OST_E_BAD_SIGNATURE;
    }
    if (reader.atEnd()) {
        return OST_OK;
    }
    // IssuerSerial { issuer GeneralNames, serialNumber }: the first directory name.
    const uint8_t* serial = nullptr;
    size_t serialLength = 0;
    if (!reader.next(0x30, c, n)) {
        return OST_E_DECODE;
    }
    der::Reader issuerSerial(c, n);
    if (!issuerSerial.next(0x30, c, n) || !issuerSerial.next(0x02, serial, serialLength)) {
        return OST_E_DECODE;
    }
    der::Reader names(c, n);
    bool issuerMatched = false;
    while (!names.atEnd() && !issuerMatched) {
        const uint8_t* w = nullptr;
        size_t wn = 0;
        if (!names.nextAny(c, n, &w, &wn)) {
            return OST_E_DECODE;
        }
        if (w[0] == 0xA4) { // directoryName [4] EXPLICIT Name
            const unsigned char* p = c;
            NamePtr name(d2i_X509_NAME(nullptr, &p, static_cast<long>(n)));
            issuerMatched = name && X509_NAME_cmp(name.get(), X509_get_issuer_name(cert)) == 0;
        }
    }
    if (!issuerMatched) {
        return OST_E_BAD_SIGNATURE;
    }
    const ASN1_INTEGER* own = X509_get0_serialNumber(cert);
    Bytes ownSerial = der::encoded(own, i2d_ASN1_INTEGER);
    Bytes theirs = der::tlv(0x02, Bytes(serial, serial + serialLength));
    if (ownSerial != theirs) {
        return OST_E_BAD_SIGNATURE;
    }
    return OST_OK;
}

// The attribute's first value: SEQUENCE { certs SEQUENCE OF ESSCertID(v2), ... }; the
// first entry names the signer's certificate.
int32_t signingCertificate(const CmsAttribute* a, bool v2, X509* cert, const Bytes& certDer) {
    const uint8_t* c = nullptr;
    size_t n = 0;
    if (!firstValue(a, 0x30, c, n)) {
        return OST_E_DECODE;
    }
    der::Reader outer(c, n);
    if (!outer.next(0x30, c, n)) {
        return OST_E_DECODE;
    }
    der::Reader ids(c, n);
    if (!ids.next(0x30, c, n)) {
        return OST_E_DECODE;
    }
    return certIdMatches(c, n, v2, cert, certDer);
}

int32_t opSigningCertificateMatches(OstObject* self, int32_t index, const Blob* certificate) {
    CmsSigner* s = signerOf(self, index);
    if (!s || !validBlob(certificate) || certificate->Length == 0) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        Bytes der = blobBytes(*certificate);
        const unsigned char* p = der.data();
        std::unique_ptr<X509, decltype(&X509_free)> cert(
            d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
        if (!cert) {
            return OST_E_ARGUMENT;
        }
        const CmsAttribute* v2 = s->attribute(true, kOidSigningCertificateV2);
        const CmsAttribute* v1 = s->attribute(true, kOidSigningCertificate);
        if (!v1 && !v2) {
            return OST_ABSENT;
        }
        // Both, when both are there.
        for (const auto& [attribute, isV2] : {std::pair{v2, true}, std::pair{v1, false}}) {
            if (attribute) {
                if (int32_t r = signingCertificate(attribute, isV2, cert.get(), der); r != OST_OK) {
                    return r;
                }
            }
        }
        return OST_OK;
    });
}

Bytes attribute(const char* oid, const Bytes& value) {
    return encodeAttribute(CmsAttribute{oid, {value}});
}

int32_t addSigner(SignedData& data, Certificate& certificate, const VdSystemTime* signingTime,
                  OstSigner* signer, const Blob* detached) {
    X509* cert = certificate.x509();
    if (!cert || (!data.hasContent() && !detached) ||
        (signingTime && !der::validTime(*signingTime))) {
        return OST_E_ARGUMENT;
    }
    const Bytes content = data.hasContent() ? data.content() : blobBytes(*detached);
    Bytes certDer = der::encoded(cert, i2d_X509);
    Bytes issuer = der::encoded(X509_get_issuer_name(cert), i2d_X509_NAME);
    Bytes serial = der::encoded(X509_get0_serialNumber(cert), i2d_ASN1_INTEGER);
    if (certDer.empty() || issuer.empty() || serial.empty()) {
        return OST_E_FAILED;
    }
    Bytes contentHash(OST_HASH_SIZE);
    Bytes certHash(OST_HASH_SIZE);
    if (int32_t r = hashBytes(content.data(), content.size(), contentHash.data()); r != OST_OK) {
        return r;
    }
    if (int32_t r = hashBytes(certDer.data(), certDer.size(), certHash.data()); r != OST_OK) {
        return r;
    }
    const Bytes gost = der::sequence({der::oid(OST_OID_GOST34311)});
    Bytes generalNames = der::tlv(0x30, der::tlv(0xA4, issuer));
    Bytes essCertId = der::sequence({gost, der::octets(certHash), der::sequence({generalNames, serial})});
    std::vector<Bytes> attributes = {
        attribute(kOidContentType, der::oid(data.contentType().c_str())),
        attribute(kOidMessageDigest, der::octets(contentHash)),
        attribute(kOidSigningCertificateV2, der::sequence({der::sequence({essCertId})}))};
    if (signingTime) {
        attributes.push_back(attribute(kOidSigningTime, der::time(*signingTime)));
    }
    CmsSigner s;
    s.version = 1;
    s.sid = der::sequence({issuer, serial});
    s.issuerDer = issuer;
    const uint8_t* c = nullptr;
    size_t n = 0;
    der::onlyElement(0x02, serial.data(), serial.size(), c, n);
    s.serial.assign(c, c + n);
    s.digestAlgorithm = gost;
    s.digestOid = OST_OID_GOST34311;
    s.hasSignedAttributes = true;
    s.signedAttributes = setOf(std::move(attributes));
    if (!parseAttributes(s.signedAttributes.data(), s.signedAttributes.size(), s.signedList)) {
        return OST_E_FAILED;
    }
    s.signatureAlgorithm = der::dstuAlgorithm();
    s.signatureOid = kOidDstuLittleEndian;
    const Bytes signedBytes = der::tlv(0x31, s.signedAttributes);
    uint8_t signature[2 * OST_KEY_SIZE];
    uint32_t length = 0;
    if (signer->ops->Sign(signer, signedBytes.data(), static_cast<uint32_t>(signedBytes.size()),
                          signature, sizeof signature, &length) != 0 ||
        length == 0 || length > sizeof signature) {
        return OST_E_FAILED;
    }
    s.signature.assign(signature, signature + length);
    data.addDigestAlgorithm(gost);
    data.signers().push_back(std::move(s));
    return OST_OK;
}

int32_t opAddSigner(OstObject* self, OstObject* certificate, const VdSystemTime* signingTime,
                    OstSigner* signer, const Blob* detached) {
    SignedData* data = dataOf(self);
    Certificate* cert = as<Certificate>(certificate);
    if (!data || data->empty() || !cert || !signer || !signer->ops || !signer->ops->Sign ||
        (detached && !validBlob(detached))) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return addSigner(*data, *cert, signingTime, signer, detached); });
}

int32_t opAddUnsignedAttribute(OstObject* self, int32_t index, const char* oid,
                               const Blob* value) {
    CmsSigner* s = signerOf(self, index);
    if (!s || !oid || !validBlob(value) || value->Length == 0) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        Bytes element = blobBytes(*value);
        std::vector<Bytes> check;
        if (der::oid(oid).empty() || !der::elements(element.data(), element.size(), check) ||
            check.size() != 1) {
            return OST_E_ARGUMENT;
        }
        for (CmsAttribute& a : s->unsignedList) {
            if (a.oid == oid) {
                a.values.push_back(std::move(element));
                return OST_OK;
            }
        }
        s->unsignedList.push_back(CmsAttribute{oid, {std::move(element)}});
        return OST_OK;
    });
}

} // namespace

extern const OstSignedDataOps kSignedDataOps = {
    {OST_OBJECT_BASE_OPS, opCount, opCertificate, opRemove, opAdd},
    opSignerCount,
    opSigner,
    opVerifySigner,
    opContentType,
    opContent,
    opSetContent,
    opAttribute,
    opSigningTime,
    opSigningCertificateMatches,
    opAddSigner,
    opAddUnsignedAttribute,
};

Object* createSignedData() { return new SignedData(); }

} // namespace ostrel
