// The CRL object (class 4875, interface 4110) over OpenSSL's typed X509_CRL for reading its
// header; CRLs are built by hand in DER (a draft of entries, then signed through the
// caller's signer). The DER a CRL was decoded from is kept once: its signed part is checked
// as it stands, signing it again keeps every element but the issuer, the authority key
// identifier and the algorithm byte for byte, and its revoked entries are read from it one
// at a time when asked for (a CRL of a million entries holds its DER and, once an entry is
// asked for, four bytes an entry, never a decoded list).
#pragma once

#include "outside/ostrel/DerWriter.h"
#include "outside/ostrel/ObjectBase.h"
#include "platform/LargeBuffer.h"

#include <openssl/x509.h>

#include <mutex>
#include <optional>
#include <span>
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

    // The tbsCertList as decoded.
    std::span<const uint8_t> tbs() const { return {der_.data() + tbsAt_, tbsLength_}; }
    // Where the index-th entry starts in the list's content (the places found on the first
    // call); false past the last one.
    bool entryAt(int32_t index, size_t& at, size_t& length) const;

    X509_CRL* crl_ = nullptr; // the header: everything but the revoked entries
    platform::LargeBuffer der_;
    size_t tbsAt_ = 0, tbsLength_ = 0;
    size_t entriesAt_ = 0, entriesLength_ = 0; // the content of revokedCertificates
    int32_t entryCount_ = 0;
    mutable std::mutex entriesLock_;
    mutable std::vector<uint32_t> entryStarts_; // from entriesAt_
    std::optional<Draft> draft_;
};

} // namespace ostrel
