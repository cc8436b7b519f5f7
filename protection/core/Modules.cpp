// The start and stop of the modules of Modules.h.
#include "protection/core/Modules.h"

#include "protection/core/LibraryCore.h"
#include "protection/core/OutsideExports.h"
#include "protection/engine/PkiEngine.h"

#include <new>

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
    d.checkWindow = nullptr;
    if (statusCheckWindow) {
        d.checkWindow = [&core](OstObject* certificate, const char* issuer, const uint8_t* serial,
                                const SystemTime* time, OstObject** found) {
            CertificateCheck check;
            check.certificate = certificate;
            check.issuer = issuer;
            check.serialNumber = serial;
            check.checkTime = time;
            return core.dialogs.getOrCheckCertificate(core, certificate, check, found, nullptr);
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

int32_t StorageModule::findByKeyId(const uint8_t keyId[32], OstObject** certificate) {
    *certificate = nullptr;
    return certificates ? status.findByKeyId(keyId, certificate) : 49;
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
