// A seal signer's certificate in the place of the older seal certificates of its codes
// (ProtectData.h). The new certificate goes in before anything goes out, so a storage that
// fails half-way loses nothing; and only seal certificates older than the signer's are
// removed: the signer's own, a newer seal and every person's certificate stay.
#include "protection/protect/ProtectData.h"

#include "protection/core/CertificateFacts.h"
#include "protection/core/LibraryCore.h"
#include "protection/core/LibraryState.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace veldan::protect {

using engine::ObjectRef;

namespace {

// What decides whether a stored certificate gives way to the signer's.
struct SealFacts {
    std::string issuer;
    uint8_t serial[20] = {};
    char edrpou[VD_ENGINE_CODE_SIZE] = {};
    char drfo[VD_ENGINE_CODE_SIZE] = {};
    SystemTime notBefore{};

    bool read(OstObject* certificate) {
        PkiEngine* e = core().engine.get();
        auto name = std::make_unique<char[]>(VD_ENGINE_NAME_SIZE);
        SystemTime notAfter{};
        if (!e->Ops->GetIssuerAndSerial(e, e->Formats, certificate, name.get(), serial,
                                        nullptr) ||
            !e->Ops->GetSubjectInfo(e, e->Formats, certificate, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, edrpou, drfo,
                                    nullptr, nullptr) ||
            !e->Ops->GetValidity(e, certificate, &notBefore, &notAfter, nullptr, nullptr,
                                 nullptr)) {
            return false;
        }
        issuer = name.get();
        return true;
    }
    bool sameAs(const SealFacts& other) const {
        return issuer == other.issuer && std::memcmp(serial, other.serial, 20) == 0;
    }
    bool sharesCodeWith(const SealFacts& other) const {
        return (edrpou[0] != '\0' && std::strcmp(edrpou, other.edrpou) == 0) ||
               (drfo[0] != '\0' && std::strcmp(drfo, other.drfo) == 0);
    }
};

} // namespace

int32_t replaceSealCertificates(OstObject* signer, const Blob& signerDer) {
    StatusServices& status = core().storages.status;
    OstObject* checked = signer;
    if (int32_t r = status.checkStatus(nullptr, nullptr, &checked, nullptr); r != 0) {
        return r;
    }
    SealFacts own;
    if (!own.read(signer)) {
        return VdCertificateUnusable;
    }
    if (int32_t r = status.addCertificate(signerDer); r != 0) {
        return r;
    }
    PkiEngine* e = core().engine.get();
    CertificateStorage* storage = core().storages.certificates.get();
    std::vector<ObjectRef> older;
    StorageNode node = nullptr;
    for (int32_t r = storage->Ops->First(storage, &node, 0, 0, 0); r != VD_STORAGE_END;
         r = storage->Ops->Next(storage, &node, 0, 0, 0)) {
        ObjectRef stored;
        if (r != 0 || storage->Ops->GetCertificate(storage, node, &stored.object) != 0) {
            return VdStorageFailed;
        }
        SealFacts facts;
        if (!facts.read(stored.object) || facts.sameAs(own) || !own.sharesCodeWith(facts) ||
            !isSealCertificate(stored.object) ||
            e->Ops->CompareTimes(e, &facts.notBefore, &own.notBefore) >= 0) {
            continue;
        }
        older.push_back(std::move(stored));
    }
    for (const ObjectRef& certificate : older) {
        if (status.removeCertificate(certificate.object) != 0) {
            return VdStorageFailed;
        }
    }
    return 0;
}

} // namespace veldan::protect
