// Certificate requests (class 4873) and certificates being built (class 4870, interface
// 4192), and the extension pieces both write: made by hand in DER, signed through the
// caller's OstSigner, read back with OpenSSL's typed structures.
#pragma once

#include "outside/ostrel/DerWriter.h"
#include "outside/ostrel/ObjectBase.h"
#include "outside/ostrel/OstrelKeys.h"

#include <openssl/x509.h>

#include <vector>

namespace ostrel {

class CertificateRequest final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_REQUEST;
    CertificateRequest();
    ~CertificateRequest() override;
    int32_t encode(Blob* out) override;
    int32_t decode(const Blob* der) override;
    int32_t fields(OstRequestFields& out) const;
    int32_t build(const OstRequestFields& fields, const OstRequestInformation* information,
                  OstSigner* signer);
    int32_t verify() const;

private:
    std::vector<uint8_t> der_;
    X509_REQ* request_ = nullptr;
};

class CertificateBuilder final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_CERTIFICATE_BUILDER;
    CertificateBuilder();
    int32_t encode(Blob* out) override;
    int32_t decode(const Blob* der) override;
    int32_t build(const OstCertificateFields& certificate, const OstRequestFields& subject,
                  OstSigner* signer);

private:
    std::vector<uint8_t> der_;
};

// One Extension, critical or not.
der::Bytes extension(const char* oid, const der::Bytes& value, bool critical = false);
// SubjectPublicKeyInfo of a key part; empty on failure.
der::Bytes publicKeyInfo(const OstKeyPart& key);
// DER Name of the wide text; empty when the text is no name.
der::Bytes nameDer(const char16_t* name);
// The extensions a request carries and a certificate copies: key usage, extended key
// usages, subject key id, the agreement key and its id, CRL points, the four codes.
// OST_E_ARGUMENT for a code over its limit, a URL or value over its limit.
int32_t subjectExtensions(const OstRequestFields& fields, bool forCertificate,
                          std::vector<der::Bytes>& out);
// Basic constraints (critical), the certificate-type byte, and the enhanced policy with
// its marker, as a certificate and the second request form write them.
void authorityExtensions(int32_t isCa, int32_t pathLength, int32_t certificateType,
                         int32_t enhancedPolicy, std::vector<der::Bytes>& out);
// tbs + algorithm + signature, signed by the signer.
int32_t signWhole(const der::Bytes& tbs, OstSigner* signer, der::Bytes& out);

} // namespace ostrel
