// The chain check (StatusServices.h): validity at the time, the issuer from the storage by
// name and key identifier, the signature by the issuer's key, the issuer's right to issue,
// its CRLs, and the issuer's own chain up to a root the user placed in the storage.
#include "protection/status/StatusServices.h"

#include "protection/status/StatusCodes.h"

#include "protection/engine/PkiEngine.h"
#include "protection/include/VdEngineRevocation.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace veldan {

using engine::ObjectRef;
using namespace status;

namespace {

constexpr int kMaxDepth = 10;

bool allZero(const uint8_t* bytes, size_t length) {
    return std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; });
}

// The key usage flags, or -1 without a key usage element (-2 when damaged).
int32_t keyUsage(OstObject* cert) {
    const OstCertificateOps* ops = engine::certificateOps(cert);
    int32_t flags = 0;
    int32_t r = ops ? ops->KeyUsage(cert, &flags) : OST_E_ARGUMENT;
    return r == 0 ? flags : r == OST_ABSENT ? -1 : -2;
}

// The issuer may issue certificates below `intermediates` CA certificates.
bool mayIssue(OstObject* issuer, int intermediates) {
    const OstCertificateOps* ops = engine::certificateOps(issuer);
    int32_t isCa = 0;
    int32_t pathLength = -1;
    if (!ops || ops->BasicConstraints(issuer, &isCa, &pathLength) != 0 || !isCa) {
        return false;
    }
    const int32_t usage = keyUsage(issuer);
    if (usage == -2 || (usage >= 0 && !(usage & kKeyCertSign))) {
        return false;
    }
    return pathLength < 0 || intermediates <= pathLength;
}

} // namespace

int32_t StatusServices::checkChain(OstObject* certificate, const SystemTime* time,
                                   bool firstLevel) {
    if (!d.engine) {
        return kNotStarted;
    }
    if (!isOpen()) {
        return kStorage;
    }
    ChainState state;
    return chain(certificate, time, firstLevel, state);
}

int32_t StatusServices::findIssuer(const std::string& issuerName, const uint8_t keyIdentifier[32],
                                   bool hasKeyId, const SystemTime* time, OstObject** issuer) {
    StorageNode node = nullptr;
    int32_t r = d.certificates->Ops->FindByKeyId(d.certificates, issuerName.c_str(),
                                                 hasKeyId ? keyIdentifier : nullptr, &node, time);
    if (r == VD_STORAGE_NOT_FOUND) {
        return kNotFound;
    }
    return r == 0 && d.certificates->Ops->GetCertificate(d.certificates, node, issuer) == 0
               ? 0
               : kStorage;
}

int32_t StatusServices::chain(OstObject* cert, const SystemTime* time, bool firstLevel,
                              ChainState& state) {
    if (++state.depth > kMaxDepth) {
        return kBadCertificate;
    }
    const std::vector<uint8_t> der = derOf(cert);
    if (der.empty() || !state.visited.insert(der).second) {
        return kBadCertificate; // a loop of cross-issued certificates
    }
    char issuerName[VD_ENGINE_NAME_SIZE];
    char subject[VD_ENGINE_NAME_SIZE];
    uint8_t serial[20];
    uint8_t authority[32];
    uint8_t own[32];
    const int hasAuthority = keyId(cert, true, authority);
    const int hasOwn = keyId(cert, false, own);
    if (!d.engine->Ops->GetIssuerAndSerial(d.engine, d.formats, cert, issuerName, serial, nullptr) ||
        !d.engine->Ops->GetSubjectInfo(d.engine, d.formats, cert, subject, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr) ||
        hasAuthority < 0 || hasOwn < 0) {
        return kBadCertificate;
    }
    if (int32_t r = validAt(cert, time); r != 0) {
        return r;
    }
    const bool selfSigned = std::strcmp(subject, issuerName) == 0 &&
                            (!hasAuthority || (hasOwn && std::memcmp(authority, own, 32) == 0));
    if (selfSigned) {
        // A root: its own signature, and exactly the certificate the user placed.
        if (!d.engine->Ops->VerifyCertificate(d.engine, cert, cert)) {
            return kBadCertificate;
        }
        StorageNode node = nullptr;
        int32_t r = d.certificates->Ops->FindByKeyId(d.certificates, subject,
                                                     hasOwn ? own : nullptr, &node, time);
        if (r == VD_STORAGE_NOT_FOUND) {
            return kNotFound;
        }
        if (r != 0) {
            return kStorage;
        }
        return sameCertificate(node, cert) ? 0 : kBadCertificate;
    }
    ObjectRef issuer;
    if (int32_t r = findIssuer(issuerName, authority, hasAuthority == 1 && !allZero(authority, 32),
                               time, &issuer.object);
        r != 0) {
        return r;
    }
    if (!d.engine->Ops->VerifyCertificate(d.engine, cert, issuer.object) ||
        !mayIssue(issuer.object, state.intermediates)) {
        return kBadCertificate;
    }
    const StorageParameters& storage = d.parameters->parameters().storage;
    if (storage.checkCrls && !(storage.useOnlyOwnCaCrls && !firstLevel) && !state.skipRevocation) {
        uint8_t issuerKeyId[32];
        keyId(issuer.object, false, issuerKeyId);
        const SystemTime at = time ? *time : now();
        if (int32_t r = checkCrls(cert, issuer.object, issuerName, serial, issuerKeyId, at); r != 0) {
            return r;
        }
    }
    state.skipRevocation = false;
    ++state.intermediates;
    return chain(issuer.object, time, false, state);
}

int32_t StatusServices::checkCrls(OstObject* certificate, OstObject* issuer,
                                  const std::string& issuerName, const uint8_t serial[20],
                                  const uint8_t issuerKeyId[32], const SystemTime& at) {
    const StorageParameters& storage = d.parameters->parameters().storage;
    const int32_t usage = keyUsage(issuer);
    if (usage == -2 || (usage >= 0 && !(usage & kCrlSign))) {
        return kNoValidCrl; // its CRLs cannot be believed
    }
    const SystemTime current = now();
    const int32_t oneSuffices = storage.checkFullAndDelta ? 0 : 1;
    auto hasValid = [&] {
        return d.crls->Ops->HasValidCrlAt(d.crls, issuerName.c_str(), &current, oneSuffices) == 1;
    };
    if (!hasValid()) {
        if (!storage.autoDownloadCrls || downloadCrls(certificate, true) != 0 || !hasValid()) {
            return kNoValidCrl;
        }
    }
    // The issuer's CRLs not yet checked: by its name, key identifier and key.
    StorageNode node = nullptr;
    for (int32_t r = d.crls->Ops->First(d.crls, &node); r == 0; r = d.crls->Ops->Next(d.crls, &node)) {
        if (d.crls->Ops->GetTag(d.crls, node) != 0) {
            continue;
        }
        ObjectRef crl;
        char name[VD_ENGINE_NAME_SIZE];
        uint8_t authority[32] = {};
        int32_t flags = 0;
        if (d.crls->Ops->GetCrl(d.crls, node, &crl.object) != 0 ||
            !PkiOps_GetCrlInfo(d.engine)(d.engine, d.formats, crl.object, name, nullptr, nullptr,
                                         authority, nullptr, &flags)) {
            return kBadCrl;
        }
        if (issuerName != name || std::memcmp(authority, issuerKeyId, 32) != 0) {
            continue;
        }
        if (!PkiOps_VerifyCrl(d.engine)(d.engine, d.formats, crl.object, issuer)) {
            return kBadCrl;
        }
        d.crls->Ops->SetTag(d.crls, node, 1);
    }
    int32_t revoked = 0;
    int32_t reason = 0;
    if (d.crls->Ops->CheckRevocationAt(d.crls, issuerName.c_str(), serial, &revoked, &at, &reason) != 0) {
        return kStorage;
    }
    return revoked ? kRevoked : 0;
}

} // namespace veldan
