// The CRL object (class 4875, interface 4110) over OpenSSL's typed X509_CRL for reading;
// CRLs are built by hand in DER (a draft of entries, then signed through the caller's
// signer). The DER a CRL was decoded from is kept: its signed part is checked as it
// stands, and signing it again keeps every element but the issuer, the authority key
// identifier and the algorithm byte for byte.
#pragma once

#include "outside/ostrel/DerWriter.h"
#include "outside/ostrel/ObjectBase.h"

#include <openssl/x509.h>

#include <optional>
#include <vector>

namespace ostrel {

class Crl final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_CRL;
    Crl();
    ~Crl() override;
    int32_t encode(Blob* out) override;
    int32_t decode(const Blob* der) override;

    int32_t verify(const uint8_t* key, int32_t length, OstObject* parameters) const;
    int32_t info(OstCrlInfo& out) const;
    int32_t entry(int32_t index, OstCrlEntry& out) const;
    int32_t start(const VdSystemTime& thisUpdate, const VdSystemTime* nextUpdate,
                  const uint8_t number[OST_SERIAL_SIZE], const uint8_t* deltaBase);
    int32_t addEntry(const OstCrlEntry& entry);
    int32_t sign(const char16_t* issuer, const uint8_t authorityKeyId[OST_KEY_ID_SIZE],
                 OstSigner* signer);
    int32_t issuerDer(Blob* out) const;

private:
    struct Draft {
        VdSystemTime thisUpdate{};
        std::optional<VdSystemTime> nextUpdate;
        der::Bytes number;            // DER INTEGER
        der::Bytes deltaBase;         // DER INTEGER; empty for a full CRL
        std::vector<der::Bytes> entries;
    };
    // The unsigned CertificateList of the draft.
    der::Bytes draftDer() const;
    int32_t decodeBytes(const uint8_t* data, size_t length);

    X509_CRL* crl_ = nullptr;
    der::Bytes der_;
    der::Bytes tbs_;
    std::optional<Draft> draft_;
};

} // namespace ostrel
