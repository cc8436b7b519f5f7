// The messages between a certification centre's clients and its servers: the CA-service
// message (class 4874) and the DVCS request (4910) and response (4911) of RFC 3029. All
// three are read and written by hand in DER; what is decoded is kept byte for byte, so an
// element the records do not show survives a decode and encode unchanged.
#pragma once

#include "outside/ostrel/DerWriter.h"
#include "outside/ostrel/ObjectBase.h"
#include "outside/ostrel/OstrelCaService.h"

#include <vector>

namespace ostrel {

class CaMessage final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_CA_MESSAGE;
    CaMessage();
    int32_t encode(Blob* out) override;
    int32_t decode(const Blob* der) override;
    int32_t mode(int32_t& out) const;
    int32_t body(Blob* out) const;
    int32_t setBody(const Blob* body);
    int32_t inner(OstObject** out) const;

private:
    der::Bytes der_;
    int32_t mode_ = OST_CA_MESSAGE_PLAIN;
    der::Bytes body_;
};

// The pieces both DVCS structures share (DvcsCommon.cpp).
namespace dvcs {

// A GeneralName element from whole; false when it is none. Kinds other than 1, 2, 4 and 6
// are read with an empty value.
bool readName(const uint8_t* whole, size_t length, OstGeneralName& out);
// The element of a name of a writable kind; empty when the kind or value cannot be written.
der::Bytes generalNameDer(const OstGeneralName& name);

// A GeneralizedTime element; a PolicyInformation content's policy identifier.
bool readTime(const uint8_t* whole, size_t length, VdSystemTime& out);
bool readPolicy(const uint8_t* content, size_t length, char (&out)[OST_OID_TEXT_SIZE]);

// DVCSRequestInformation from whole (its SEQUENCE); false when it is none.
bool readInformation(const uint8_t* whole, size_t length, OstDvcsRequestInformation& out);
// Its element; empty when a field is out of range.
der::Bytes informationDer(const OstDvcsRequestInformation& information);

// PKIStatusInfo from the content of its SEQUENCE (the tag may be implicit).
bool readStatus(const uint8_t* content, size_t length, OstDvcsStatus& out);
der::Bytes statusContent(const OstDvcsStatus& status);

// The certificate of a TargetEtcChain's target ([0] IMPLICIT Certificate) as the DER of
// a Certificate; false when the target is of another kind or no certificate.
bool targetCertificate(const uint8_t* whole, size_t length, der::Bytes& out);
// A TargetEtcChain of only the certificate; empty when der is no certificate.
der::Bytes targetOf(const uint8_t* der, size_t length);

} // namespace dvcs

class DvcsRequest final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_DVCS_REQUEST;
    DvcsRequest();
    int32_t encode(Blob* out) override;
    int32_t decode(const Blob* der) override;
    int32_t information(OstDvcsRequestInformation& out) const;
    int32_t setInformation(const OstDvcsRequestInformation& information);
    int32_t data(OstDvcsData& out) const;
    int32_t setData(const OstDvcsData& data);
    int32_t transaction(OstGeneralName& out) const;
    int32_t setTransaction(const OstGeneralName* name);
    // The DER of the request information exactly as decoded or set.
    const der::Bytes& informationElement() const { return information_; }

private:
    // Re-reads the parts into a whole request; every setter ends here.
    int32_t rebuild();

    der::Bytes der_;
    der::Bytes information_; // whole elements; empty: not set
    der::Bytes data_;
    der::Bytes transaction_; // empty: none
};

class DvcsResponse final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_DVCS_RESPONSE;
    DvcsResponse();
    int32_t encode(Blob* out) override;
    int32_t decode(const Blob* der) override;
    int32_t isErrorNotice(int32_t& out) const;
    int32_t errorNotice(OstDvcsStatus* status, OstGeneralName* transaction) const;
    int32_t setErrorNotice(const OstDvcsStatus& status, const OstGeneralName* transaction);
    int32_t certInfo(OstDvcsCertInfo& out) const;
    int32_t setCertInfo(const DvcsRequest& request, const OstMessageImprint& imprint,
                        const uint8_t serial[OST_SERIAL_SIZE], const VdSystemTime& time,
                        const OstDvcsStatus* status);
    int32_t setPolicy(const char* oid);
    int32_t addCertificate(const Blob* certificate);
    int32_t certificate(int32_t index, Blob* out) const;

private:
    // The elements of a certificate information, each whole; an empty one is absent.
    struct CertInfoParts {
        der::Bytes version, request, imprint, serial, time, status, policy, signature, certs,
            extensions;
    };
    static bool parseCertInfo(const uint8_t* content, size_t length, CertInfoParts& out);
    // OST_OK when the object holds a certificate information; OST_E_EMPTY or
    // OST_E_UNSUPPORTED (an error notice) otherwise.
    int32_t certInfoReady() const {
        return der_.empty() ? OST_E_EMPTY : notice_ ? OST_E_UNSUPPORTED : OST_OK;
    }
    int32_t assemble(const CertInfoParts& parts);

    der::Bytes der_;
    bool notice_ = false;
    CertInfoParts parts_;
};

} // namespace ostrel
