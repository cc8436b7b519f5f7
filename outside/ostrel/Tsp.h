// Time-stamp structures (RFC 3161): the request (class 4905), the response (class 4906) and
// the TSTInfo (class 4904). Requests and responses are read and written by hand in DER; a
// TSTInfo is read with OpenSSL's typed TS_TST_INFO and written by hand.
#pragma once

#include "outside/ostrel/DerWriter.h"
#include "outside/ostrel/ObjectBase.h"

#include <vector>

namespace ostrel {

// MessageImprint { hashAlgorithm, hashedMessage }.
der::Bytes imprintDer(const OstMessageImprint& imprint);
bool readImprint(const uint8_t* content, size_t length, OstMessageImprint& out);
// An INTEGER content as a nonce (magnitude, leading zeros dropped); false when too long.
bool readTspNonce(const uint8_t* content, size_t length, OstTspNonce& out);
der::Bytes nonceDer(const OstTspNonce& nonce);

class TspRequest final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_TSP_REQUEST;
    TspRequest();
    int32_t encode(Blob* out) override;
    int32_t decode(const Blob* der) override;
    int32_t fields(OstTspRequestFields& out) const;
    int32_t build(const uint8_t* hash, int32_t length, OstObject* signerCert, OstSigner* signer);
    int32_t verify(const uint8_t* key, int32_t length, OstObject* parameters) const;

private:
    struct Parts {
        std::vector<der::Bytes> body;       // version .. certReq, whole elements
        std::vector<der::Bytes> extensions; // whole Extension elements but the signature's
        bool isSigned = false;
        der::Bytes signerIssuer;            // Name DER
        der::Bytes signerSerial;            // INTEGER content
        std::string signatureOid;
        der::Bytes signature;
        OstTspRequestFields fields{};
    };
    static bool parse(const uint8_t* data, size_t length, Parts& out);
    // The DER of the request without the signature extension: the signed bytes.
    static der::Bytes unsignedDer(const Parts& parts);

    der::Bytes der_;
    Parts parts_;
};

class TspResponse final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_TSP_RESPONSE;
    TspResponse();
    int32_t encode(Blob* out) override;
    int32_t decode(const Blob* der) override;
    int32_t fields(OstTspResponseFields& out) const;
    int32_t token(Blob* out) const;
    int32_t build(int32_t status, int32_t failInfo, const Blob* token);

private:
    der::Bytes der_;
    OstTspResponseFields fields_{};
    der::Bytes token_;
};

class TstInfo final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_TST_INFO;
    TstInfo();
    int32_t encode(Blob* out) override;
    int32_t decode(const Blob* der) override;
    int32_t fields(OstTstInfoFields& out) const;
    int32_t build(const OstTstInfoFields& fields);

private:
    der::Bytes der_;
    OstTstInfoFields fields_{};
};

} // namespace ostrel
