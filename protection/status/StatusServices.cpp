// The status services (StatusServices.h): opening the storages, adding and removing, the
// finds, and the status check that chooses between the checked mark, OCSP, LDAP and the
// chain.
#include "protection/status/StatusServices.h"

#include "protection/status/StatusCodes.h"

#include "protection/engine/PkiEngine.h"
#include "protection/network/NetworkModule.h"

#include "platform/Cp1251.h"

#include <algorithm>
#include <cstring>

namespace veldan {

using engine::ObjectRef;
using namespace status;

SystemTime StatusServices::now() const { return d.clock ? d.clock() : engine::utcNow(); }

bool StatusServices::online() {
    return d.parameters && d.parameters->readIfNeeded() == 0 && !d.parameters->parameters().offline;
}

std::vector<uint8_t> StatusServices::derOf(OstObject* certificate) {
    Blob der{};
    if (!certificate || certificate->ops->Encode(certificate, &der) != 0) {
        return {};
    }
    std::vector<uint8_t> bytes(der.Data, der.Data + der.Length);
    d.formats->ops->FreeBlob(d.formats, &der);
    return bytes;
}

bool StatusServices::sameCertificate(StorageNode node, OstObject* certificate) {
    ObjectRef stored;
    if (!node || d.certificates->Ops->GetCertificate(d.certificates, node, &stored.object) != 0) {
        return false;
    }
    const std::vector<uint8_t> a = derOf(stored.object);
    return !a.empty() && a == derOf(certificate);
}

void StatusServices::mark(StorageNode node, OstObject* certificate) {
    if (node && sameCertificate(node, certificate)) {
        d.certificates->Ops->SetCheckedState(d.certificates, node, 1);
    }
}

int32_t StatusServices::validAt(OstObject* certificate, const SystemTime* time) {
    const SystemTime at = time ? *time : now();
    int32_t expired = 0;
    if (!d.engine->Ops->IsExpiredAt(d.engine, d.formats, certificate, &at, &expired)) {
        return kBadCertificate;
    }
    return expired ? kExpired : 0;
}

int32_t StatusServices::open() {
    if (!d.engine) {
        return kNotStarted;
    }
    if (!d.certificates || !d.crls || !d.opened) {
        return kStorage;
    }
    *d.opened = false;
    if (!d.parameters || d.parameters->readIfNeeded() != 0) {
        return 4;
    }
    const StorageParameters& storage = d.parameters->parameters().storage;
    const std::string folder = platform::utf8ToCp1251(storage.folder);
    const int32_t refresh = storage.autoRefresh ? 1 : 0;
    // Files that do not decode are kept: the storage never deletes what it cannot read.
    if (d.certificates->Ops->Open(d.certificates, folder.c_str(), refresh, 0) > 1 ||
        d.crls->Ops->Open(d.crls, folder.c_str(), refresh, 0) > 1) {
        return kStorage; // 1 (not every file taken) still counts as open
    }
    d.certificates->Ops->SetCheckedStatePeriod(
        d.certificates, static_cast<uint32_t>(std::min<int64_t>(storage.checkedStateExpiration,
                                                                 UINT32_MAX)));
    *d.opened = true;
    return 0;
}

int32_t StatusServices::addCertificate(const Blob& der) {
    if (!d.engine) {
        return kNotStarted;
    }
    if (!isOpen()) {
        return kStorage;
    }
    StorageNode node = nullptr;
    return d.certificates->Ops->AddCertificate(d.certificates, &der, &node) == 0 ? 0 : kStorage;
}

int32_t StatusServices::removeCertificate(OstObject* certificate) {
    if (!d.engine) {
        return kNotStarted;
    }
    if (!isOpen()) {
        return kStorage;
    }
    return d.certificates->Ops->RemoveCertificate(d.certificates, certificate) == 0 ? 0 : kNotFound;
}

int32_t StatusServices::findWith(int32_t storageResult, StorageNode node, const SystemTime* time,
                                 bool check, OstObject** certificate) {
    *certificate = nullptr;
    if (storageResult == VD_STORAGE_NOT_FOUND) {
        return kNotFound;
    }
    ObjectRef found;
    if (storageResult != 0 ||
        d.certificates->Ops->GetCertificate(d.certificates, node, &found.object) != 0) {
        return kStorage;
    }
    if (check) {
        OstObject* given = found.object;
        if (int32_t r = checkStatus(nullptr, nullptr, &given, time); r != 0) {
            return r;
        }
    }
    *certificate = found.object;
    found.object = nullptr;
    return 0;
}

int32_t StatusServices::findBySubject(const char* subject, const SystemTime* time,
                                      OstObject** certificate) {
    if (!d.engine) {
        return kNotStarted;
    }
    if (!isOpen()) {
        return kStorage;
    }
    StorageNode node = nullptr;
    int32_t r = d.certificates->Ops->FindByKeyId(d.certificates, subject, nullptr, &node, time);
    return findWith(r, node, time, true, certificate);
}

int32_t StatusServices::findByKeyId(const uint8_t keyId[32], OstObject** certificate) {
    if (!d.engine) {
        return kNotStarted;
    }
    if (!isOpen()) {
        return kStorage;
    }
    StorageNode node = nullptr;
    int32_t r = d.certificates->Ops->FindByKeyId(d.certificates, nullptr, keyId, &node, nullptr);
    return findWith(r, node, nullptr, false, certificate);
}

int32_t StatusServices::findByCode(bool edrpou, const char* code, bool stampOnly,
                                   const SystemTime* time, OstObject** certificate) {
    if (!d.engine) {
        return kNotStarted;
    }
    if (!isOpen()) {
        return kStorage;
    }
    const auto find = edrpou ? d.certificates->Ops->FindByEdrpouCode
                             : d.certificates->Ops->FindByDrfoCode;
    StorageNode node = nullptr;
    int32_t r = find(d.certificates, code, stampOnly ? 1 : 0, &node, time);
    return findWith(r, node, time, true, certificate);
}

int32_t StatusServices::checkStatus(const char* issuer, const uint8_t* serial,
                                    OstObject** certificate, const SystemTime* time) {
    if (!d.engine) {
        return kNotStarted;
    }
    if (!certificate || (!*certificate && (!issuer || !serial))) {
        return 2;
    }
    if (!d.checkWindow) {
        return silentCheck(issuer, serial, certificate, time);
    }
    // Interactive: a valid mark of this very certificate answers at once; otherwise the
    // search-and-check window decides.
    const bool given = *certificate != nullptr;
    if (isOpen()) {
        char name[VD_ENGINE_NAME_SIZE];
        uint8_t number[20];
        if (given && !d.engine->Ops->GetIssuerAndSerial(d.engine, d.formats, *certificate, name,
                                                        number, nullptr)) {
            return kBadCertificate;
        }
        StorageNode node = nullptr;
        if (d.certificates->Ops->FindByIssuerAndSerial(d.certificates, given ? name : issuer,
                                                       given ? number : serial, &node) == 0) {
            ObjectRef stored;
            if (!given && d.certificates->Ops->GetCertificate(d.certificates, node, &stored.object) != 0) {
                return kStorage;
            }
            OstObject* subject = given ? *certificate : stored.object;
            if (d.certificates->Ops->IsCheckedStateValid(d.certificates, node) &&
                sameCertificate(node, subject) && validAt(subject, time) == 0) {
                if (!given) {
                    *certificate = stored.object;
                    stored.object = nullptr;
                }
                return 0;
            }
        }
    }
    OstObject* found = nullptr;
    int32_t r = d.checkWindow(given ? *certificate : nullptr, issuer, serial, time, &found);
    if (!given) {
        *certificate = found;
    } else if (found && found != *certificate) {
        found->ops->Release(found); // the caller keeps the certificate it gave
    }
    return r;
}

int32_t StatusServices::silentCheck(const char* issuer, const uint8_t* serial,
                                    OstObject** certificate, const SystemTime* time) {
    if (!isOpen()) {
        return kStorage;
    }
    const bool given = *certificate != nullptr;
    ObjectRef owned; // a certificate obtained here: handed out on success
    OstObject* cert = *certificate;
    char name[VD_ENGINE_NAME_SIZE];
    uint8_t number[20];
    if (given) {
        if (!d.engine->Ops->GetIssuerAndSerial(d.engine, d.formats, cert, name, number, nullptr)) {
            return kBadCertificate;
        }
    } else {
        std::strncpy(name, issuer, sizeof name - 1);
        name[sizeof name - 1] = '\0';
        std::memcpy(number, serial, 20);
    }
    auto handOut = [&]() -> int32_t {
        if (!given) {
            *certificate = owned.object;
            owned.object = nullptr;
        }
        return 0;
    };
    auto findNode = [&](StorageNode& node) -> int32_t {
        node = nullptr;
        int32_t r = d.certificates->Ops->FindByIssuerAndSerial(d.certificates, name, number, &node);
        return r == 0 || r == VD_STORAGE_NOT_FOUND ? r : kStorage;
    };
    const WorkParameters& p = d.parameters->parameters();
    StorageNode node = nullptr;
    int32_t r = findNode(node);
    if (r == kStorage) {
        return r;
    }
    if (r == 0 && !given) {
        if (d.certificates->Ops->GetCertificate(d.certificates, node, &owned.object) != 0) {
            return kStorage;
        }
        cert = owned.object;
    }
    // A certificate given that differs from the stored one of its issuer and serial: the
    // stored one's mark says nothing about it; the chain decides.
    if (r == 0 && given && !sameCertificate(node, cert)) {
        node = nullptr;
    } else if (r != 0) {
        // Not in the storage: OCSP, then LDAP.
        if (online() && p.ocsp.process) {
            OstObject* checked = cert;
            r = checkOcsp(name, number, &checked, time);
            if (r == 0) {
                if (!given) {
                    owned.object = checked;
                }
                StorageNode stored = nullptr;
                if (findNode(stored) == 0) {
                    mark(stored, checked);
                }
                return handOut();
            }
            if (r != kOcspUnreachable) {
                return r;
            }
        }
        if (!d.ldap || !online() || !p.ldap.use || !p.ldap.lookupCertificates) {
            return kNotFound;
        }
        OstObject* fetched = nullptr;
        if (r = lookUpLdap(name, number, &fetched); r != 0) {
            return r;
        }
        if (given) {
            fetched->ops->Release(fetched);
        } else {
            owned.object = fetched;
            cert = fetched;
        }
        if (findNode(node) != 0 || !sameCertificate(node, cert)) {
            node = nullptr;
        }
    }
    if (node && d.certificates->Ops->IsCheckedStateValid(d.certificates, node)) {
        r = validAt(cert, time); // a mark never stands for the certificate's validity
        return r == 0 ? handOut() : r;
    }
    if (online() && p.ocsp.process && p.ocsp.beforeFileStorage) {
        OstObject* checked = cert;
        r = checkOcsp(name, number, &checked, time);
        if (r == 0) {
            mark(node, cert);
            return handOut();
        }
        if (r != kOcspUnreachable) {
            return r;
        }
    }
    r = checkChain(cert, time, true);
    if (r == 0) {
        mark(node, cert);
        return handOut();
    }
    if (!online() || !p.ocsp.process) {
        return r;
    }
    OstObject* checked = cert;
    r = checkOcsp(name, number, &checked, time);
    if (r == 0) {
        mark(node, cert);
        return handOut();
    }
    return r;
}

} // namespace veldan
