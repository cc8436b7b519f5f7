// Whether an OCSP response is to be believed for the request it answers. The status
// services and the certificate check take a certificate's status from OCSP only through
// this: a response counts when
//  - it is successful and its (first) single response names the request's CertID, and the
//    request's CertID names the issuer given (its key hash is the issuer's key identifier);
//  - it echoes the request's nonce byte for byte (a request always carries one);
//  - producedAt lies within the allowed clock skew of now, thisUpdate is not after now +
//    skew, and the answer is still current: nextUpdate not before now - skew, or, without
//    a nextUpdate, thisUpdate within the skew of now;
//  - its signer is the issuing CA itself, or a certificate that CA issued with the
//    OCSP-signing usage and that is valid now, carried in the response (or given);
//  - the signature checks with that signer's key.
// Only certStatus 0 is good; "unknown" is not.
#pragma once

#include "protection/engine/PkiEngine.h"

namespace veldan::engine {

enum class OcspVerdict {
    accepted,
    malformed,          // a request or response that cannot be read
    notSuccessful,      // responseStatus other than successful
    certIdMismatch,     // the response is about another certificate or issuer
    nonceMismatch,      // no nonce, or another one
    notFresh,           // produced or valid at another time
    untrustedResponder, // no signer that the issuing CA stands behind
    badSignature,
};

struct OcspSettings {
    uint32_t clockSkewSeconds = 300;
};

struct OcspStatus {
    int32_t certStatus = -1;       // 0 good, 1 revoked, 2 unknown
    SystemTime revocationTime{};
    int32_t reasonCode = -1;       // -1: none given
    int32_t revocationType = 1;    // the system's numbering (1: not revoked)
    int32_t revocationKind = 0;
    bool good() const { return certStatus == 0; }
};

// responder may be nullptr: the signer is then looked for among the issuer and the
// certificates the response carries.
OcspVerdict checkOcspResponse(OstrelInterface* formats, OstObject* request, OstObject* response,
                              OstObject* issuerCert, OstObject* responder, const SystemTime& now,
                              const OcspSettings& settings, OcspStatus& status);

} // namespace veldan::engine
