// A certificate damaged after it was signed: one extension added, so it still decodes and
// carries the same names, serial and key, but its signature no longer checks. For tests
// of what the library does with such a copy beside the good one.
#pragma once

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace pki {

// The DER of the certificate with the extension added; empty when der is no certificate.
inline std::vector<uint8_t> withAddedExtension(const std::vector<uint8_t>& der) {
    const unsigned char* p = der.data();
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
    std::unique_ptr<ASN1_OCTET_STRING, decltype(&ASN1_OCTET_STRING_free)> value(
        ASN1_OCTET_STRING_new(), ASN1_OCTET_STRING_free);
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> oid(
        OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1), ASN1_OBJECT_free);
    const unsigned char null[] = {0x05, 0x00};
    if (!cert || !value || !oid || !ASN1_OCTET_STRING_set(value.get(), null, sizeof null)) {
        return {};
    }
    std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> extension(
        X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), 0, value.get()), X509_EXTENSION_free);
    // The signed part is marked changed, so that it is encoded anew with the extension.
    if (!extension || X509_add_ext(cert.get(), extension.get(), -1) != 1 ||
        i2d_re_X509_tbs(cert.get(), nullptr) <= 0) {
        return {};
    }
    unsigned char* out = nullptr;
    const int length = i2d_X509(cert.get(), &out);
    if (length <= 0) {
        return {};
    }
    std::vector<uint8_t> bytes(out, out + length);
    OPENSSL_free(out);
    return bytes;
}

} // namespace pki
