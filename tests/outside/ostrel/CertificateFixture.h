// Test certificates made on the spot with OpenSSL's X.509 structures: DSTU 4145 key (named
// curve m = 257), every extension the engine reads, and a placeholder signature. Used by
// the Ostrel and engine tests; their signatures do not verify (the vector certificates
// from tests/vectors/cms serve for that).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

struct Options {
    // (short name or dotted OID, UTF-8 value), in DER order
    std::vector<std::pair<std::string, std::string>> subject{{"CN", "Test Owner"}, {"C", "UA"}};
    std::vector<std::pair<std::string, std::string>> issuer{{"CN", "Test CA"}, {"C", "UA"}};
    std::string serialHex = "0102030405";
    std::string notBefore = "20200101000000Z";
    std::string notAfter = "20400101000000Z";
    std::optional<std::pair<std::string, std::string>> keyPeriod; // generalized times
    Bytes subjectKeyId = Bytes(32, 0x11);
    Bytes authorityKeyId = Bytes(32, 0x22); // empty: no extension
    bool plainAuthorityKeyId = false;       // a bare OCTET STRING instead of the SEQUENCE
    int keyUsage = -1;                      // flags, -1: none
    std::vector<std::string> extKeyUsages;
    std::optional<std::pair<bool, int>> basicConstraints; // CA flag, path length (-1 none)
    std::vector<std::string> policies;
    std::vector<std::string> crlUrls;
    std::vector<std::pair<int, std::string>> altNames; // 1 email, 2 DNS, 6 URI
    std::vector<std::pair<std::string, std::string>> directoryAttributes; // OID, value
    bool agreementKey = false; // private extensions: key-agreement key and its identifier
    std::optional<int> enhancedMark;
    Bytes publicKey = Bytes(33, 0x5A);
};

// The DER of a certificate with these fields.
Bytes makeCertificate(const Options& options);

// DER pieces: a tag-length-value and an OBJECT IDENTIFIER.
Bytes tlv(uint8_t tag, const Bytes& content);
Bytes oidDer(const char* oid);

// A file of tests/vectors/cms.
Bytes vectorFile(const std::string& name);

// Runs `openssl x509 -inform der -noout -text` over the bytes; true when it reads them.
bool opensslReads(const Bytes& der);

} // namespace fixture
