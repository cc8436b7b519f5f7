// The start and stop of the modules of Modules.h.
#include "protection/core/Modules.h"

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
    certificates.reset(new (std::nothrow) CertificateStorage);
    crls.reset(new (std::nothrow) CrlStorage);
    if (!certificates || !crls) {
        certificates.reset();
        crls.reset();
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

int32_t StorageModule::open() {
    opened = false;
    return 49;
}

void StorageModule::lastStop() {
    if (ldap && ldap->ops->Finalize) {
        ldap->ops->Finalize(ldap);
    }
    ldap = nullptr;
    halvit_.unload();
    opened = false;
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
