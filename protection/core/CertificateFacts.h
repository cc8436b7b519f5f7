// What the exports tell about a certificate: the seal test, the key identifier text, the
// owner information record (and the signer's of protected data, with its window), and the
// check of the held certificate that signing, encrypting, decrypting and the key read share.
#pragma once

#include "outside/ostrel/Ostrel.h"
#include "protection/include/VdEngine.h"
#include "protection/include/Veldan.h"

#include <cstdint>

namespace veldan {

// The extended key usage that marks a seal (a legal entity's stamp) certificate.
inline constexpr const char* kSealUsage = "1.2.804.2.1.1.1.3.9";

// True when one of the certificate's extended key usages is the seal usage.
bool isSealCertificate(OstObject* certificate);

// The key identifier text (the first component of the issuer name, at most 64 characters)
// into out (VD_KEY_ID_MIN bytes); false when the issuer name cannot be read.
bool keyIdText(OstObject* certificate, char* out);

// Fills the record from the certificate: true with every text on the library's heap
// (released by releaseOwnerInfo); false with the record zeroed and nothing allocated.
bool fillOwnerInfo(OstObject* certificate, CertOwnerInfo& info);
// Frees the texts of a filled record and zeroes it; a record not filled is only zeroed.
void releaseOwnerInfo(CertOwnerInfo& info);
// The same for the signer of a protected-data record (all its 96 bytes zeroed).
void releaseSignerInfo(SignerOwnerInfo& signer);
// The dialogs library's protected-data window for the record (the signer is a user).
void showProtectDataInfo(const ProtectDataInfo& info);

// Whether the held key has a certificate that may be used now: no key (box "Особистий ключ
// не зчитано" when interactive) fails; in interactive mode an expired or unreadable private
// key period lets the search-and-check window show the operator why; otherwise the status
// check now decides.
bool heldCertificateUsable();

// The warning (UTF-8) when the certificate's validity (notAfter) or the private key's usage
// period (keyPeriodEnd, nullptr when the certificate has none) ends within ten days of now;
// nullptr when neither does.
const char* expiryWarning(const SystemTime& notAfter, const SystemTime* keyPeriodEnd,
                          const SystemTime& now);

} // namespace veldan
