// A certificate of the test PKI changed for a figure: decoded, edited, and its signed part
// encoded anew (its signature no longer checks; nothing the figures measure checks it).
#pragma once

#include "TestPki.h"

#include <openssl/x509.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace bench {

// The certificate after edit (false: it could not be made).
inline testca::Bytes editedCertificate(const testca::Bytes& der,
                                       const std::function<bool(X509*)>& edit) {
    const unsigned char* p = der.data();
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
    if (!cert) {
        throw std::runtime_error("the certificate does not decode");
    }
    // The signed part is marked changed, so that it is encoded anew.
    if (!edit(cert.get()) || i2d_re_X509_tbs(cert.get(), nullptr) <= 0) {
        throw std::runtime_error("the certificate was not changed");
    }
    unsigned char* out = nullptr;
    const int length = i2d_X509(cert.get(), &out);
    if (length <= 0) {
        throw std::runtime_error("the certificate does not encode");
    }
    testca::Bytes bytes(out, out + length);
    OPENSSL_free(out);
    return bytes;
}

} // namespace bench
