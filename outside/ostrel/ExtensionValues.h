// Reading extension values that certificates, CRLs and OCSP structures share: a whole
// value decoded as one typed structure, key identifiers in either form, and numbers as
// the 20-byte big-endian form.
#pragma once

#include "outside/ostrel/Ostrel.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <memory>

namespace ostrel {

// Decodes the whole extension value as T (d2i must use every byte); nullptr otherwise.
template <class T, class D2i, class Free>
std::unique_ptr<T, Free> decodeWhole(const ASN1_OCTET_STRING* value, D2i d2i, Free freeFn) {
    const unsigned char* p = ASN1_STRING_get0_data(value);
    const unsigned char* end = p + ASN1_STRING_length(value);
    T* decoded = d2i(nullptr, &p, ASN1_STRING_length(value));
    if (decoded && p != end) {
        freeFn(decoded);
        decoded = nullptr;
    }
    return std::unique_ptr<T, Free>(decoded, freeFn);
}

// A key identifier of at most 32 bytes, right-aligned and zero-filled.
int32_t putKeyId(const ASN1_OCTET_STRING* id, uint8_t out[OST_KEY_ID_SIZE]);
// A key identifier extension written as a bare OCTET STRING.
int32_t plainKeyId(const ASN1_OCTET_STRING* value, uint8_t out[OST_KEY_ID_SIZE]);
// The key identifier of an authority key identifier extension value: the
// AuthorityKeyIdentifier SEQUENCE, or a bare OCTET STRING as some issuers write it.
// OST_ABSENT when the SEQUENCE has no key identifier.
int32_t authorityKeyIdOf(const ASN1_OCTET_STRING* value, uint8_t out[OST_KEY_ID_SIZE]);
// The magnitude of an INTEGER of at most 20 bytes as 20 bytes big-endian, right-aligned.
int32_t putNumber(const ASN1_INTEGER* number, uint8_t out[OST_SERIAL_SIZE]);

} // namespace ostrel
