// Owner kinds of certificates: CA, the server roles, registration administrators and end
// users, told by the basic constraints and the extended key usages.
#include "protection/engine/PkiEngine.h"

#include <cstring>
#include <string>

namespace veldan::engine {

namespace {

struct Usages {
    bool management = false;
    bool registration = false;
    bool timeStamping = false;
    bool ocsp = false;
    bool dvcs = false;
};

// false on a factory failure other than an absent extension.
bool readUsages(const OstCertificateOps* ops, OstObject* cert, Usages& usages) {
    const std::string management = std::string(OST_VENDOR_ARC) + ".1.1.8.1";
    const std::string registration = std::string(OST_VENDOR_ARC) + ".1.1.8.2";
    for (int32_t index = 0;; ++index) {
        char oid[OST_OID_TEXT_SIZE];
        int32_t r = ops->ExtKeyUsage(cert, index, oid, sizeof oid);
        if (r == OST_ABSENT) {
            return true;
        }
        if (r != 0) {
            return false;
        }
        usages.management |= management == oid;
        usages.registration |= registration == oid;
        usages.timeStamping |= std::strcmp(oid, "1.3.6.1.5.5.7.3.8") == 0;
        usages.ocsp |= std::strcmp(oid, "1.3.6.1.5.5.7.3.9") == 0;
        usages.dvcs |= std::strcmp(oid, "1.3.6.1.5.5.7.3.10") == 0;
    }
}

} // namespace

int32_t IsCertificateOfKind(PkiEngine*, int32_t type, int32_t subtype, OstObject* cert) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        const OstCertificateOps* ops = certificateOps(cert);
        if (!ops) {
            return 0;
        }
        int32_t isCa = 0;
        int32_t pathLength = -1;
        int32_t r = ops->BasicConstraints(cert, &isCa, &pathLength);
        if (r != 0 && r != OST_ABSENT) {
            return 0;
        }
        bool ca = r == 0 && isCa;
        Usages u;
        if (!readUsages(ops, cert, u)) {
            return 0;
        }
        // DVCS alone does not stop a certificate from being an administrator's or a user's.
        bool serverRole = u.management || u.ocsp || u.timeStamping;
        switch (type) {
        case 1:
            return ca;
        case 2:
            switch (subtype) {
            case 0: return serverRole;
            case 1: return u.management;
            case 2: return u.timeStamping;
            case 3: return u.ocsp;
            case 4: return u.dvcs;
            default: return 0;
            }
        case 3:
            return !ca && u.registration && !serverRole;
        case 4:
            return !ca && !u.registration && !serverRole;
        default:
            return 0;
        }
    });
}

} // namespace veldan::engine
