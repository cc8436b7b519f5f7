// The status services (StatusServices.h): opening the storages, adding and removing, the
// finds, and the status check that chooses between the checked mark, OCSP, LDAP and the
// chain.
#include "protection/status/StatusServices.h"

#include "protection/engine/PkiEngine.h"
#include "protection/network/NetworkModule.h"

#include "platform/Cp1251.h"

#include <algorithm>
#include <cstring>

namespace veldan {

// The current time for checkTime and both checkIssued walks comes from here, so a clock set in d
// moves them all together.
SystemTime StatusServices::now() const { return d.clock ? d.clock() : engine::utcNow(); }

// Parameters that are missing or cannot be read count as offline, so no network step starts on
// unknown settings.
bool StatusServices::online() {
    return d.parameters && d.parameters->readIfNeeded() == 0 && !d.parameters->parameters().offline;
}

// The open mark is cleared before the settings are read and set again only at the end. A failure
// in between therefore leaves the services closed, even if they were open before.
int32_t StatusServices::open() {
    if (!d.engine) {
        return VdNotInitialized;
    }
    if (!d.certificates || !d.crls || !d.opened) {
        return VdStorageFailed;
    }
    *d.opened = false;
    if (!d.parameters || d.parameters->readIfNeeded() != 0) {
        return VdRegistryReadFailed;
    }
    const StorageParameters& storage = d.parameters->parameters().storage;
    const std::string folder = platform::utf8ToCp1251(storage.folder);
    const int32_t refresh = storage.autoRefresh ? 1 : 0;
    // Files that do not decode are kept: the storage never deletes what it cannot read.
    if (d.certificates->Ops->Open(d.certificates, folder.c_str(), refresh, 0) > 1 ||
        d.crls->Ops->Open(d.crls, folder.c_str(), refresh, 0) > 1) {
        return VdStorageFailed; // 1 (not every file taken) still counts as open
    }
    // The setting is 64-bit and the storage takes 32 bits, so larger values are capped: 5000000000
    // becomes 4294967295, where a plain cast would give 705032704.
    d.certificates->Ops->SetCheckedStatePeriod(
        d.certificates, static_cast<uint32_t>(std::min<int64_t>(storage.checkedStateExpiration,
                                                                 UINT32_MAX)));
    *d.opened = true;
    return 0;
}

int32_t StatusServices::addCertificate(const Blob& der) {
    if (!d.engine) {
        return VdNotInitialized;
    }
    if (!isOpen()) {
        return VdStorageFailed;
    }
    // The storage call fills a node, but only its result is used here.
    StorageNode node = nullptr;
    return d.certificates->Ops->AddCertificate(d.certificates, &der, &node) == 0 ? 0 : VdStorageFailed;
}

int32_t StatusServices::removeCertificate(OstObject* certificate) {
    if (!d.engine) {
        return VdNotInitialized;
    }
    if (!isOpen()) {
        return VdStorageFailed;
    }
    // The cause is not kept apart: a nonzero result of the storage reads as not found.
    return d.certificates->Ops->RemoveCertificate(d.certificates, certificate) == 0 ? 0 : VdCertificateNotFound;
}

// The common end of the finds: takes the result and node of a storage look-up, loads the
// certificate and lets it out only if its status check succeeds. On failure *certificate is null.
int32_t StatusServices::findWith(int32_t storageResult, StorageNode node, const SystemTime* time,
                                 OstObject** certificate) {
    *certificate = nullptr;
    // Tested first because node has no use when nothing was found.
    if (storageResult == VD_STORAGE_NOT_FOUND) {
        return VdCertificateNotFound;
    }
    trust::ObjectRef found;
    if (storageResult != 0 ||
        d.certificates->Ops->GetCertificate(d.certificates, node, found.out()) != 0) {
        return VdStorageFailed;
    }
    // checkStatus gets a plain copy of the pointer and leaves a given certificate in place, so
    // found keeps ownership until the release below.
    OstObject* given = found.get();
    if (int32_t r = checkStatus(nullptr, nullptr, &given, time); r != 0) {
        return r;
    }
    *certificate = found.release();
    return 0;
}

int32_t StatusServices::findBySubject(const char* subject, const SystemTime* time,
                                      OstObject** certificate) {
    if (!d.engine) {
        return VdNotInitialized;
    }
    if (!isOpen()) {
        return VdStorageFailed;
    }
    StorageNode node = nullptr;
    // The subject text serves as the first key of the key identifier look-up, with no second key.
    // The same time goes to the look-up and to the check in findWith.
    int32_t r = d.certificates->Ops->FindByKeyId(d.certificates, subject, nullptr, &node, time);
    return findWith(r, node, time, certificate);
}

int32_t StatusServices::findByCode(bool edrpou, const char* code, bool stampOnly,
                                   const SystemTime* time, OstObject** certificate) {
    if (!d.engine) {
        return VdNotInitialized;
    }
    if (!isOpen()) {
        return VdStorageFailed;
    }
    // The two look-ups differ only in which code they search, so one is chosen here and called
    // once with the same arguments.
    const auto find = edrpou ? d.certificates->Ops->FindByEdrpouCode
                             : d.certificates->Ops->FindByDrfoCode;
    StorageNode node = nullptr;
    int32_t r = find(d.certificates, code, stampOnly ? 1 : 0, &node, time);
    return findWith(r, node, time, certificate);
}

// *certificate is both input and output. If set, it is checked and stays the caller's; if null,
// issuer and serial are required and a certificate found is handed over for the caller to release.
// Without a check window the work goes to silentCheck, which relies on the argument test made
// here.
int32_t StatusServices::checkStatus(const char* issuer, const uint8_t* serial,
                                    OstObject** certificate, const SystemTime* time) {
    if (!d.engine) {
        return VdNotInitialized;
    }
    if (!certificate || (!*certificate && (!issuer || !serial))) {
        return VdInvalidParameter;
    }
    if (!d.checkWindow) {
        return silentCheck(issuer, serial, certificate, time);
    }
    // Interactive: a valid mark of this very certificate answers at once; otherwise the
    // search-and-check window decides.
    const bool given = *certificate != nullptr;
    // A closed storage is no error in this mode: the shortcut is skipped and the window is asked.
    if (isOpen()) {
        const trust::Tables t = tables();
        trust::Identity id;
        if (given && !trust::readIdentity(t, *certificate, id)) {
            return VdCertificateUnusable;
        }
        StorageNode node = nullptr;
        trust::ObjectRef stored;
        // A look-up that finds nothing leaves subject null and leads on to the window. A
        // certificate that is found but cannot be loaded or read is an error.
        if (!given &&
            d.certificates->Ops->FindByIssuerAndSerial(d.certificates, issuer, serial, &node) == 0) {
            if (d.certificates->Ops->GetCertificate(d.certificates, node, stored.out()) != 0 ||
                !trust::readIdentity(t, stored.get(), id)) {
                return VdStorageFailed;
            }
        }
        OstObject* subject = given ? *certificate : stored.get();
        // id belongs to whichever certificate is the subject, since one of the two branches above
        // has filled it.
        if (subject && trust::markedValid(t, subject, id, checkTime(time))) {
            if (!given) {
                *certificate = stored.release();
            }
            return VdSuccess;
        }
    }
    OstObject* found = nullptr;
    int32_t r = d.checkWindow(given ? *certificate : nullptr, issuer, serial, time, &found);
    // Without a given certificate the caller receives whatever the window left in found, null
    // included, even when r is an error.
    if (!given) {
        *certificate = found;
    } else if (found && found != *certificate) {
        found->ops->Release(found); // the caller keeps the certificate it gave
    }
    return r;
}

// Finds the certificate in the storage, then by OCSP, then by LDAP, and settles its status by the
// checked mark, an early OCSP check if configured, the chain, and OCSP last. An OCSP success while
// searching settles the status at once.
int32_t StatusServices::silentCheck(const char* issuer, const uint8_t* serial,
                                    OstObject** certificate, const SystemTime* time) {
    if (!isOpen()) {
        return VdStorageFailed;
    }
    const trust::Tables t = tables();
    const bool given = *certificate != nullptr;
    trust::ObjectRef owned; // a certificate obtained here: handed out on success
    OstObject* cert = *certificate;
    std::string name;
    trust::Serial number{};
    if (given) {
        trust::Identity id;
        if (!trust::readIdentity(t, cert, id)) {
            return VdCertificateUnusable;
        }
        name = id.issuer;
        number = id.serial;
    } else {
        name = issuer;
        std::memcpy(number.data(), serial, number.size());
    }
    // Used by every success path once a certificate is at hand. When none was given, owned must
    // already hold it, because its pointer is what the caller receives.
    auto handOut = [&]() -> int32_t {
        if (!given) {
            *certificate = owned.release();
        }
        return VdSuccess;
    };
    const WorkParameters& p = d.parameters->parameters();
    StorageNode node = nullptr;
    // A given certificate is looked up too, since one absent from the storage takes the network
    // route below. If it is present, its stored copy is not loaded and the given object is
    // checked.
    int32_t r = d.certificates->Ops->FindByIssuerAndSerial(d.certificates, name.c_str(),
                                                           number.data(), &node);
    if (r != 0 && r != VD_STORAGE_NOT_FOUND) {
        return VdStorageFailed;
    }
    if (r == 0 && !given) {
        if (d.certificates->Ops->GetCertificate(d.certificates, node, owned.out()) != 0) {
            return VdStorageFailed;
        }
        cert = owned.get();
    } else if (r != 0) {
        // Not in the storage: OCSP, then LDAP.
        if (online() && p.ocsp.process) {
            // Null when no certificate was given, which makes checkOcsp ask by name and number and
            // return a new object.
            OstObject* checked = cert;
            r = checkOcsp(name.c_str(), number.data(), &checked, time);
            if (r == 0) {
                if (!given) {
                    owned.reset(checked);
                }
                return handOut();
            }
            // Only a request without a usable answer leads on to LDAP. A verdict such as
            // VdCertificateRevokedByOcsp is final.
            if (r != VdOcspRequestFailed) {
                return r;
            }
        }
        if (!d.ldap || !online() || !p.ldap.use || !p.ldap.lookupCertificates) {
            return VdCertificateNotFound;
        }
        OstObject* fetched = nullptr;
        if (r = lookUpLdap(name.c_str(), number.data(), &fetched); r != 0) {
            return r;
        }
        // For a given certificate the LDAP hit only shows that the directory has it; the fetched
        // copy is released and the caller's object is checked further.
        if (given) {
            fetched->ops->Release(fetched);
        } else {
            owned.reset(fetched);
            cert = fetched;
        }
    }
    // cert may by now come from the storage or the directory, so its identity is read again from
    // the object itself.
    trust::Identity id;
    if (!trust::readIdentity(t, cert, id)) {
        return VdCertificateUnusable;
    }
    if (trust::markedValid(t, cert, id, checkTime(time))) {
        return handOut();
    }
    // checked is not null here, so checkOcsp treats it as given and does not replace it; owned
    // still holds the object for handOut.
    if (online() && p.ocsp.process && p.ocsp.beforeFileStorage) {
        OstObject* checked = cert;
        r = checkOcsp(name.c_str(), number.data(), &checked, time);
        if (r == 0) {
            return handOut();
        }
        if (r != VdOcspRequestFailed) {
            return r;
        }
    }
    r = checkChain(cert, time);
    if (r == 0) {
        return handOut();
    }
    // A failed chain is final only when OCSP cannot be asked. Otherwise the OCSP result replaces
    // the chain's code: VdNoValidCrl followed by an OCSP success gives VdSuccess.
    if (!online() || !p.ocsp.process) {
        return r;
    }
    OstObject* checked = cert;
    // If the early OCSP check above ran and its request failed, this is a second attempt, and now
    // even VdOcspRequestFailed is returned.
    r = checkOcsp(name.c_str(), number.data(), &checked, time);
    return r == 0 ? handOut() : r;
}

} // namespace veldan
