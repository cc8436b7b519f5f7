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
#include "protection/storage/CertificateStore.h"
#include "protection/storage/CrlStore.h"

#include <memory>
#include <string>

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
    // Opens (re-reads) both storages on the folder of the work parameters: 0, 4 (the
    // parameters do not read) or 49; opened tells whether both are open.
    int32_t open(Core& core);
    // The certificate of a key identifier, newest valid now, without a status check: 0 with
    // a new reference, 49 (storage not open) or 51 (none).
    int32_t findByKeyId(const uint8_t keyId[32], OstObject** certificate);
    std::unique_ptr<storage::CertificateStore> certificates;
    std::unique_ptr<storage::CrlStore> crls;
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
