// The start and stop of the modules of Modules.h.
#include "protection/core/Modules.h"

#include "platform/Cp1251.h"

#include "protection/core/LibraryCore.h"
#include "protection/core/OutsideExports.h"
#include "protection/engine/PkiEngine.h"

#include <new>
#include <openssl/crypto.h>

bool ConnectorBinding::Load() {
    return quindar.loaded() || quindar.load(veldan::exports::kQuindarFile, veldan::exports::kQuindar);
}

void ConnectorBinding::Unload() {
    quindar.unload();
}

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

int32_t StorageModule::open(Core& core) {
    opened = false;
    if (!certificates || !crls) {
        return 49;
    }
    WorkParametersReader& reader = core.registry.reader;
    if (reader.readIfNeeded() != 0) {
        return 4;
    }
    const StorageParameters& parameters = reader.parameters().storage;
    const std::string folder = platform::utf8ToCp1251(parameters.folder);
    const int32_t refresh = parameters.autoRefresh ? 1 : 0;
    // Files of the folder that do not decode are deleted, as the storage's own rule says.
    if (certificates->Ops->Open(certificates.get(), folder.c_str(), refresh, 1) > 1 ||
        crls->Ops->Open(crls.get(), folder.c_str(), refresh, 1) > 1) {
        return 49; // 1 (not every file taken) still counts as open
    }
    certificates->Ops->SetCheckedStatePeriod(
        certificates.get(), static_cast<uint32_t>(parameters.checkedStateExpiration));
    opened = true;
    return 0;
}

int32_t StorageModule::findByKeyId(const uint8_t keyId[32], OstObject** certificate) {
    *certificate = nullptr;
    if (!opened || !certificates) {
        return 49;
    }
    StorageNode node = nullptr;
    int32_t r = certificates->Ops->FindByKeyId(certificates.get(), nullptr, keyId, &node, nullptr);
    if (r == VD_STORAGE_OK) {
        r = certificates->Ops->GetCertificate(certificates.get(), node, certificate);
    }
    if (r == VD_STORAGE_OK && *certificate) {
        return 0;
    }
    *certificate = nullptr;
    return r == VD_STORAGE_NOT_FOUND ? 51 : 49;
}

void StorageModule::lastStop() {
    if (ldap && ldap->ops->Finalize) {
        ldap->ops->Finalize(ldap);
    }
    ldap = nullptr;
    halvit_.unload();
    opened = false;
    // Each closes itself (waiting for its folder watcher); the CRL storage goes first, it
    // reads the certificate storage.
    crls.reset();
    certificates.reset();
}

int32_t NetworkModule::firstStart(Core&, const StartOptions& options) {
    connector.reset(new (std::nothrow) ConnectorBinding);
    if (!connector) {
        return 6;
    }
    if (!connector->Load()) {
        connector.reset();
        return 3;
    }
    networkAllowed = true;
    progressWindow = (options.moduleFlags & kNetworkProgressWindow) != 0;
    return 0;
}

void NetworkModule::lastStop() {
    forgetProxyCredentials();
    if (connector) {
        connector->Unload();
    }
    connector.reset();
    networkAllowed = false;
}

bool NetworkModule::forgetIfRefused(const std::string& userBefore, const char* userAfter) {
    if (!proxyCredentialsKnown || userBefore.empty() || (userAfter && userAfter[0] != '\0')) {
        return false;
    }
    forgetProxyCredentials();
    return true;
}

void NetworkModule::forgetProxyCredentials() {
    if (!proxyPassword.empty()) {
        OPENSSL_cleanse(proxyPassword.data(), proxyPassword.size());
    }
    proxyPassword.clear();
    proxyUser.clear();
    proxyCredentialsKnown = false;
}

} // namespace veldan
