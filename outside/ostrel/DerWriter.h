// Small DER pieces written by hand where OpenSSL has no typed structure for ours (key
// containers, private keys, the outer SEQUENCE around a DSTU 4145 signature), and a
// reader of one element at a time for the same structures.
#pragma once

#include "outside/ostrel/Ostrel.h"

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::der {

using Bytes = std::vector<uint8_t>;

Bytes tlv(uint8_t tag, const Bytes& content);
Bytes sequence(std::initializer_list<Bytes> parts);
Bytes octets(const uint8_t* data, size_t length);
inline Bytes octets(const Bytes& data) { return octets(data.data(), data.size()); }
Bytes integer(int64_t value);
// Big-endian unsigned magnitude (leading zero bytes dropped) as a positive INTEGER.
Bytes unsignedInteger(const uint8_t* bigEndian, size_t length);
// An empty vector when the text is no OID.
Bytes oid(const char* text);
// Dotted text of the OID content bytes (without tag and length); "" when not readable.
std::string oidText(const uint8_t* content, size_t length);
// AlgorithmIdentifier of DSTU 4145 (little-endian) without parameters, and the signature
// BIT STRING holding the OCTET STRING of the octets.
Bytes dstuAlgorithm();
Bytes signatureBits(const uint8_t* signature, size_t length);
// A date and time of 1950..9999 with valid fields.
bool validTime(const VdSystemTime& t);
// UTCTime up to 2049, GeneralizedTime after (RFC 5280 certificates and CRLs).
Bytes time(const VdSystemTime& t);
// Always GeneralizedTime (OCSP).
Bytes generalizedTime(const VdSystemTime& t);
// The whole elements inside the content of a SEQUENCE, one Bytes each; false when the
// content is no run of well-formed elements.
bool elements(const uint8_t* content, size_t length, std::vector<Bytes>& out);

// The DER an OpenSSL i2d function gives for value; empty when it cannot encode it.
template <class T, class Encode>
Bytes encoded(T* value, Encode i2d) {
    unsigned char* der = nullptr;
    int length = i2d(value, &der);
    if (length <= 0) {
        return {};
    }
    Bytes out(der, der + length);
    OPENSSL_free(der);
    return out;
}

// Reads the elements of one constructed element's content, one by one.
class Reader {
public:
    Reader(const uint8_t* data, size_t length) : p_(data), end_(data + length) {}
    // The next element when it has this tag: its content, and its whole encoding.
    bool next(uint8_t tag, const uint8_t*& content, size_t& length,
              const uint8_t** whole = nullptr, size_t* wholeLength = nullptr);
    // The next element whatever its (one-byte) tag.
    bool nextAny(const uint8_t*& content, size_t& length, const uint8_t** whole = nullptr,
                 size_t* wholeLength = nullptr);
    bool peek(uint8_t tag) const { return p_ < end_ && *p_ == tag; }
    bool atEnd() const { return p_ == end_; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// data is exactly one element with this tag and nothing after it: its content.
bool onlyElement(uint8_t tag, const uint8_t* data, size_t length, const uint8_t*& content,
                 size_t& contentLength);

// Reads a small non-negative INTEGER content.
bool smallInteger(const uint8_t* content, size_t length, int64_t& value);

// An INTEGER content (big-endian, two's complement) as a 20-byte serial, right-aligned,
// leading zero bytes dropped; false when it does not fit.
bool serialFromInteger(const Bytes& content, uint8_t out[OST_SERIAL_SIZE]);

// Reads the content of an IssuerAndSerialNumber: the issuer Name's DER, the serial INTEGER's
// content.
bool readIssuerAndSerial(const uint8_t* content, size_t length, Bytes& issuer, Bytes& serial);

} // namespace ostrel::der
