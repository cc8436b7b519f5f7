// OCSP requests (class 4890) and responses (class 4891): read with OpenSSL's typed OCSP
// structures, written by hand in DER. The pieces both share: the CertID with GOST 34.311
// hashes and the nonce extension.
#pragma once

#include "outside/ostrel/DerWriter.h"
#include "outside/ostrel/ObjectBase.h"

#include <openssl/ocsp.h>

namespace ostrel {

inline constexpr char kOidGost34311[] = "1.2.804.2.1.1.1.1.2.1";
inline constexpr char kOidOcspNonce[] = "1.3.6.1.5.5.7.48.1.2";
inline constexpr char kOidOcspBasic[] = "1.3.6.1.5.5.7.48.1.1";

// CertID { hashAlgorithm (GOST 34.311, no parameters), issuerNameHash, issuerKeyHash,
// serialNumber }.
der::Bytes certIdDer(const OstOcspCertId& id);
// Reads a CertID; OST_E_UNSUPPORTED for another hash algorithm.
int32_t readCertId(const OCSP_CERTID* id, OstOcspCertId& out);
// The extnValue of the nonce extension among the extensions (0 length when absent);
// OST_E_DECODE when it is longer than OST_OCSP_NONCE_MAX.
int32_t readNonce(const X509_EXTENSION* extension, int32_t& length,
                  uint8_t out[OST_OCSP_NONCE_MAX]);

class OcspRequest final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_OCSP_REQUEST;
    OcspRequest();
    ~OcspRequest() override;
    int32_t encode(Blob* out) override;
    int32_t decode(const Blob* der) override;
    int32_t fields(OstOcspRequestFields& out) const;
    int32_t build(const OstOcspCertId& id, const VdSystemTime* time);
    static int32_t certIdOf(OstObject* certificate, OstOcspCertId& out);

private:
    int32_t decodeBytes(const uint8_t* data, size_t length);

    OCSP_REQUEST* request_ = nullptr;
    der::Bytes der_;
};

class OcspResponse final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_OCSP_RESPONSE;
    OcspResponse();
    ~OcspResponse() override;
    int32_t encode(Blob* out) override;
    int32_t decode(const Blob* der) override;
    int32_t verify(const uint8_t* key, int32_t length, OstObject* parameters) const;
    int32_t fields(OstOcspResponseFields& out) const;
    int32_t certificate(int32_t index, Blob* out) const;
    int32_t build(const OcspRequest& request, OstObject* responderCert,
                  const OstOcspAnswer& answer, const Blob* certificates, int32_t count,
                  OstSigner* signer);
    int32_t buildStatus(int32_t status);

private:
    int32_t decodeBytes(const uint8_t* data, size_t length);

    OCSP_RESPONSE* response_ = nullptr;
    OCSP_BASICRESP* basic_ = nullptr; // only for a successful response
    der::Bytes der_;
    der::Bytes tbs_;                  // tbsResponseData as decoded
};

} // namespace ostrel
