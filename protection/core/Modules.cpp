// The start and stop of the modules of Modules.h.
#include "protection/core/Modules.h"

#include "protection/core/LibraryCore.h"
#include "protection/core/OutsideExports.h"
#include "protection/engine/PkiEngine.h"
#include "protection/media/HeldKey.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace veldan {

int32_t RegistryModule::firstStart(Core& core, const StartOptions&) {
    if (reader.isRead()) {
        return 0;
    }
    core.network.forgetProxyCredentials();
    return reader.readAll(); // 4 still counts: every user reads again until a read succeeds
}

int32_t StorageModule::firstStart(Core& core, const StartOptions& options) {
    certificates.reset(new (std::nothrow)
                           storage::CertificateStore(core.engine.get(), core.ostrel.interface()));
    if (certificates) {
        crls.reset(new (std::nothrow) storage::CrlStore(core.engine.get(), core.ostrel.interface(),
                                                        certificates.get()));
    }
    if (!certificates || !crls) {
        crls.reset();
        certificates.reset();
        return 6;
    }
    if (options.moduleFlags & kLoadLdapClient) {
        loadLdapClient(core);
    }
    statusCheckWindow = (options.moduleFlags & kStatusCheckWindow) != 0;
    StatusDependencies& d = status.d;
    d.engine = core.engine.get();
    d.formats = core.ostrel.interface();
    d.certificates = certificates.get();
    d.crls = crls.get();
    d.parameters = &core.registry.reader;
    d.network = &core.network;
    d.ldap = ldap;
    d.opened = &opened;
    // The own CA is the held key's certificate's issuer, for the silent check and the window
    // alike.
    d.ownCertificate = [] { return media::heldKey().certificate; };
    d.checkWindow = nullptr;
    if (statusCheckWindow) {
        d.checkWindow = [&core](OstObject* certificate, const char* issuer, const uint8_t* serial,
                                const SystemTime* time, OstObject** found) {
            CertificateCheck check;
            check.certificate = certificate;
            check.issuer = issuer;
            check.serialNumber = serial;
            check.checkTime = time;
            return core.dialogs.getOrCheckCertificate(core, media::heldKey().certificate, check,
                                                      found, nullptr);
        };
    }
    return 0;
}

// The LDAP client is optional: a missing library, export or interface only means no LDAP.
void StorageModule::loadLdapClient(Core& core) {
    if (!halvit_.load(exports::kHalvitFile, exports::kHalvit)) {
        return;
    }
    ldap = halvit_.function<HalvitGetInterfaceFn>(0)();
    if (!ldap || !ldap->ops) {
        ldap = nullptr;
        halvit_.unload();
        return;
    }
    if (ldap->ops->Initialize) {
        ldap->ops->Initialize(ldap, core.engine.get());
    }
}

int32_t StorageModule::open(Core&) { return status.open(); }

namespace {

// Whether the certificate is valid at the time and its signature checks with the key of a
// certificate of the storage named as its issuer (by name, and by the authority key
// identifier when it has one).
bool verifiesAt(PkiEngine* e, storage::CertificateStore& certificates, OstObject* cert,
                const SystemTime& at) {
    int32_t expired = 1;
    char issuer[VD_ENGINE_NAME_SIZE];
    uint8_t serial[20];
    if (!e->Ops->IsExpiredAt(e, e->Formats, cert, &at, &expired) || expired ||
        !e->Ops->GetIssuerAndSerial(e, e->Formats, cert, issuer, serial, nullptr)) {
        return false;
    }
    storage::KeyId authority{};
    const bool hasAuthority =
        e->Ops->GetIssuerAndSerial(e, e->Formats, cert, nullptr, nullptr, authority.data()) &&
        authority != storage::KeyId{};
    const std::string issuerName = issuer;
    const std::vector<engine::ObjectRef> issuers = certificates.findAll(
        [&](const storage::CertificateNode& node) {
            return node.subject == issuerName && (!hasAuthority || node.keyId == authority);
        },
        &at);
    return std::any_of(issuers.begin(), issuers.end(), [&](const engine::ObjectRef& candidate) {
        return e->Ops->VerifyCertificate(e, cert, candidate.object) == 1;
    });
}

} // namespace

int32_t StorageModule::findByKeyId(const uint8_t keyId[32], std::vector<engine::ObjectRef>& found) {
    found.clear();
    if (!certificates || !status.isOpen() || !status.d.engine) {
        return 49;
    }
    storage::KeyId wanted{};
    std::copy(keyId, keyId + wanted.size(), wanted.begin());
    // A copy that verifies and is valid goes before one that does not (a damaged copy of
    // the same certificate, say), whatever order the folder listed them in.
    const SystemTime now = status.d.clock ? status.d.clock() : engine::utcNow();
    std::vector<engine::ObjectRef> all = certificates->findAll(
        [&](const storage::CertificateNode& node) { return node.keyId == wanted; }, nullptr);
    std::vector<engine::ObjectRef> failing;
    for (engine::ObjectRef& cert : all) {
        const bool verifies = verifiesAt(status.d.engine, *certificates, cert.object, now);
        (verifies ? found : failing).push_back(std::move(cert));
    }
    for (engine::ObjectRef& cert : failing) {
        found.push_back(std::move(cert));
    }
    return found.empty() ? 51 : 0;
}

void StorageModule::lastStop() {
    if (ldap && ldap->ops->Finalize) {
        ldap->ops->Finalize(ldap);
    }
    ldap = nullptr;
    status.d = StatusDependencies{};
    halvit_.unload();
    opened = false;
    // Each closes itself (waiting for its folder watcher); the CRL storage goes first, it
    // reads the certificate storage.
    crls.reset();
    certificates.reset();
}

} // namespace veldan
