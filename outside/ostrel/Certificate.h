// The certificate object (class 4870, interface 4102) over OpenSSL's typed X.509. The DER
// it was decoded from is kept: the signed bytes for a signature check are the
// tbsCertificate exactly as it stands there, never a re-encoding.
#pragma once

#include "outside/ostrel/ObjectBase.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <mutex>
#include <vector>

namespace ostrel {

class Certificate final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_CERTIFICATE;
    Certificate();
    ~Certificate() override;
    int32_t encode(Blob* out) override;
    int32_t decode(const Blob* der) override;

    // nullptr until decoded.
    X509* x509() const { return x509_; }
    const std::vector<uint8_t>& tbs() const { return tbs_; }

    // The subject alternative names, decoded on the first call and kept, so that reading
    // them one index at a time stays linear in their number. OST_OK with *names nullptr
    // without the extension; OST_E_DECODE when it does not decode. Safe from several
    // threads at once.
    int32_t altNames(const GENERAL_NAMES** names);

private:
    X509* x509_ = nullptr;
    std::vector<uint8_t> tbs_;
    std::mutex altNamesLock_;
    bool altNamesRead_ = false;
    int32_t altNamesStatus_ = OST_OK;
    GENERAL_NAMES* altNames_ = nullptr;
};

// The DER of the first element inside the outer SEQUENCE of der (the signed part of a
// certificate, CRL or request); false when der is not such a SEQUENCE.
bool firstInnerElement(const uint8_t* der, size_t length, std::vector<uint8_t>& element);

// Converts an ASN.1 time; false when it cannot be read.
bool timeOf(const ASN1_TIME* time, VdSystemTime* out);

} // namespace ostrel
