// The parts of the LDAP client that need no connection: how an issuer name and a serial
// become a search filter (every text escaped), and how the values a directory answers with
// are decoded through the engine and chosen, so that an entry is taken only for the exact
// issuer text and serial (or, for CRLs, the exact issuer) the caller asked for.
#pragma once

#include "protection/include/VdEngine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvit {

using Bytes = std::vector<uint8_t>;

// RFC 4515: '*', '(', ')', '\' and NUL of an assertion value as \XX.
std::string escapeFilter(const std::string& value);

// The issuer text of the engine (Windows-1251, "KEY=value" in the order of the DER Name,
// joined by ", " and " + ", special characters escaped with a backslash) as an RFC 4514
// distinguished name in UTF-8 (the RDNs in reverse order); nullopt when the text is no
// name of that form.
std::optional<std::string> issuerToDn(const std::string& issuer);

// Hexadecimal serial text (blanks allowed) as its decimal value; nullopt when no number.
std::optional<std::string> hexToDecimal(const std::string& hex);

// The equality filter of RFC 4523 (certificateExactMatch) for the certificate of that
// serial and issuer, on userCertificate and cACertificate; nullopt when the issuer text or
// serial cannot be written so.
std::optional<std::string> exactCertificateFilter(const std::string& serialHex,
                                                  const std::string& issuer);

// The filter of a CA's entry by the common name of its issuer text (component 7 of the
// engine's SplitName): nullopt when the name has none.
std::optional<std::string> caEntryFilter(PkiEngine* engine, const std::string& issuer);

// The first value that decodes as a certificate with exactly this issuer text and serial.
std::optional<Bytes> selectCertificate(PkiEngine* engine, const std::vector<Bytes>& values,
                                       const std::string& issuer, const uint8_t serial[20]);

// The first value that decodes as a CRL of exactly this issuer; delta: one that carries a
// delta CRL indicator, else one that does not.
std::optional<Bytes> selectCrl(PkiEngine* engine, const std::vector<Bytes>& values,
                               const std::string& issuer, bool delta);

// Whether a value is the CA certificate of that subject text.
bool isCaCertificateOf(PkiEngine* engine, const Bytes& value, const std::string& subject);

} // namespace halvit
