// The modules that the library start brings up, in this order: registry parameters,
// storages with the status services (status/StatusServices.h) and the optional LDAP
// client, key media (media/KeyMediaModule.h), protect, CA network and time stamps
// (network/), and the dialogs binding (DialogsBinding.h).
#pragma once

#include "dialogs/include/Qvdlg.h"
#include "outside/halvit/Halvit.h"
#include "protection/core/Module.h"
#include "protection/core/OutsideLibrary.h"
#include "protection/core/WorkParameters.h"
#include "protection/engine/PkiEngine.h"
#include "protection/media/KeyMediaModule.h"
#include "protection/network/NetworkModule.h"
#include "protection/network/TimeStampModule.h"
#include "protection/status/StatusServices.h"
#include "protection/storage/CertificateStore.h"
#include "protection/storage/CrlStore.h"

#include <memory>
#include <string>
#include <vector>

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
    // The status services over the storages (their dependencies set by the start).
    StatusServices status;
    // The certificates of a key identifier, without a status check: those valid now whose
    // signature checks with an issuer of the storage first, each group newest valid first
    // (the storage's ranking). 0 with new references, 49 (storage not open) or 51 (none).
    int32_t findByKeyId(const uint8_t keyId[32], std::vector<engine::ObjectRef>& found);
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

} // namespace veldan
