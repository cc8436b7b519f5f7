// What the files of the status services share: their result codes (VdErrorCode values) and
// the reading of a certificate's key identifiers.
#pragma once

#include "protection/engine/PkiEngine.h"

#include <cstring>

namespace veldan::status {

enum Code : int32_t {
    kNotStarted = 1,
    kStorage = 49,
    kBadCertificate = 50,
    kNotFound = 51,
    kExpired = 52,
    kRevoked = 53,
    kBadCrl = 54,
    kNoValidCrl = 55,
    kOcspUnreachable = 81,
    kOcspInvalid = 82,
    kRevokedByOcsp = 83,
    kResponderNotFound = 84,
    kResponderInvalid = 85,
    kLdapFailed = 97,
    kNotKept = 0xFFFF,
};

constexpr int32_t kKeyCertSign = 1 << 5;
constexpr int32_t kCrlSign = 1 << 6;

// A key identifier of the certificate (authority or subject): 1 present, 0 absent (id all
// zero), -1 damaged.
inline int keyId(OstObject* cert, bool authority, uint8_t id[32]) {
    const OstCertificateOps* ops = engine::certificateOps(cert);
    std::memset(id, 0, 32);
    if (!ops) {
        return -1;
    }
    int32_t r = authority ? ops->AuthorityKeyId(cert, id) : ops->SubjectKeyId(cert, id);
    if (r != 0) {
        std::memset(id, 0, 32);
    }
    return r == 0 ? 1 : r == OST_ABSENT ? 0 : -1;
}

} // namespace veldan::status
