// See ExtensionValues.h.
#include "outside/ostrel/ExtensionValues.h"

#include <openssl/x509v3.h>

#include <cstring>

namespace ostrel {

// Copies key identifiers and numbers into fixed arrays, right-aligned behind zeros, and refuses
// empty or overlong values before the output is touched. plainKeyId and authorityKeyIdOf first
// decode the extension value and then both finish in putKeyId. A 20-byte identifier fills the last
// 20 of the 32 bytes.
int32_t putKeyId(const ASN1_OCTET_STRING* id, uint8_t out[OST_KEY_ID_SIZE]) {
    int length = id ? ASN1_STRING_length(id) : 0;
    if (length <= 0 || length > OST_KEY_ID_SIZE) {
        return OST_E_DECODE;
    }
    std::memset(out, 0, OST_KEY_ID_SIZE);
    std::memcpy(out + OST_KEY_ID_SIZE - length, ASN1_STRING_get0_data(id),
                static_cast<size_t>(length));
    return OST_OK;
}

int32_t plainKeyId(const ASN1_OCTET_STRING* value, uint8_t out[OST_KEY_ID_SIZE]) {
    auto id = decodeWhole<ASN1_OCTET_STRING>(value, d2i_ASN1_OCTET_STRING,
                                             ASN1_OCTET_STRING_free);
    return id ? putKeyId(id.get(), out) : OST_E_DECODE;
}

int32_t authorityKeyIdOf(const ASN1_OCTET_STRING* value, uint8_t out[OST_KEY_ID_SIZE]) {
    // The length is tested first because an empty value has no byte 0 to choose the form by.
    if (ASN1_STRING_length(value) > 0 && ASN1_STRING_get0_data(value)[0] == V_ASN1_OCTET_STRING) {
        return plainKeyId(value, out);
    }
    auto aki = decodeWhole<AUTHORITY_KEYID>(value, d2i_AUTHORITY_KEYID, AUTHORITY_KEYID_free);
    if (!aki) {
        return OST_E_DECODE;
    }
    return aki->keyid ? putKeyId(aki->keyid, out) : OST_ABSENT;
}

int32_t putNumber(const ASN1_INTEGER* number, uint8_t out[OST_SERIAL_SIZE]) {
    int length = number ? ASN1_STRING_length(number) : 0;
    if (!number || length <= 0) {
        return OST_E_DECODE;
    }
    // OpenSSL keeps the magnitude (without the sign byte of the DER); a negative serial,
    // which some issuers write by mistake, is read as its magnitude.
    const uint8_t* data = ASN1_STRING_get0_data(number);
    // Leading zeros go before the size check, so 21 bytes with one zero in front still fit in 20.
    // The last byte always stays, which keeps the number zero valid.
    while (length > 1 && data[0] == 0) {
        ++data;
        --length;
    }
    if (length > OST_SERIAL_SIZE) {
        return OST_E_DECODE;
    }
    std::memset(out, 0, OST_SERIAL_SIZE);
    std::memcpy(out + OST_SERIAL_SIZE - length, data, static_cast<size_t>(length));
    return OST_OK;
}

} // namespace ostrel
