// The modules that the library start brings up, in this order: registry parameters,
// storages (with the optional LDAP client), key media (media/KeyMediaModule.h), protect,
// CA network, time stamps and the dialogs binding (DialogsBinding.h). Each holds what
// later parts fill in.
#pragma once

#include "dialogs/include/Qvdlg.h"
#include "outside/halvit/Halvit.h"
#include "protection/core/Module.h"
#include "protection/core/OutsideLibrary.h"
#include "protection/core/WorkParameters.h"
#include "protection/media/KeyMediaModule.h"

#include <memory>
#include <string>

// The file storages of certificates and CRLs; their contents come with their own part.
struct CertificateStorage {};
struct CrlStorage {};

// The binding of the CA-connection library (entries in the order of exports::kQuindar).
struct ConnectorBinding {
    bool Load();   // already loaded or loaded now: true
    void Unload();
    veldan::OutsideLibrary quindar;
};

namespace veldan {

class RegistryModule : public Module {
public:
    const char* name() const override { return "registry"; }
    WorkParametersReader reader;

protected:
    int32_t firstStart(Core& core, const StartOptions& options) override;
    void lastStop() override {}
    bool countsAsStarted(int32_t result) const override { return result == 4; }
};

class StorageModule : public Module {
public:
    const char* name() const override { return "storages"; }
    // Opens (re-reads) the storage; 0 or 49. Until the storages exist this is always 49.
    int32_t open();
    std::unique_ptr<CertificateStorage> certificates;
    std::unique_ptr<CrlStorage> crls;
    HalvitInterface* ldap = nullptr; // NULL: no LDAP client
    bool opened = false;
    bool statusCheckWindow = false;

protected:
    int32_t firstStart(Core& core, const StartOptions& options) override;
    void lastStop() override;

private:
    void loadLdapClient(Core& core);
    OutsideLibrary halvit_;
};

class NetworkModule : public Module {
public:
    const char* name() const override { return "network"; }
    void forgetProxyCredentials();
    // After a request through the connection library, which empties the user buffer when the
    // proxy refused the credentials: forgets them (true) only when they were known and the
    // user was not empty before the call. An anonymous user that stays empty is no refusal.
    bool forgetIfRefused(const std::string& userBefore, const char* userAfter);
    std::unique_ptr<ConnectorBinding> connector;
    bool networkAllowed = false;
    bool progressWindow = false;
    // Proxy credentials of this process; in memory only, never logged or shown.
    bool proxyCredentialsKnown = false;
    std::string proxyUser, proxyPassword;

protected:
    int32_t firstStart(Core& core, const StartOptions& options) override;
    void lastStop() override;
};

} // namespace veldan
