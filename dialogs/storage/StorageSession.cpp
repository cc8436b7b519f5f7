// See StorageSession.h.
#include "dialogs/storage/StorageSession.h"

#include "dialogs/common/DialogRunner.h"
#include "dialogs/common/OperatorMessages.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/state/ProcessStateForm.h"
#include "dialogs/state/ProxyServerAuthentificationForm.h"
#include "dialogs/viewers/ViewCADataForm.h"
#include "platform/Cp1251.h"
#include "protection/include/VdStorage.h"


namespace qvdlg::storage {

// Keeps the certificate and CRL storages open for a group of windows and gives their checks a
// clock, a state window and message boxes. Environment carries those services and the current
// owner window, which setOwner changes as windows come and go. Opening goes through check_, either
// in one call or as planOpen, readStorages and finishOpen in that order, with plan_ carrying the
// plan between them. openFolder bypasses check_ when opening and therefore sets the context's
// StorageOpened flag itself.
class StorageSession::Environment : public check::CheckEnvironment {
public:
    // A QPointer turns null when its widget is destroyed, so a window that closes without
    // resetting the owner leaves no dangling pointer.
    QPointer<QWidget> owner;
    SystemTime now() override { return check::utcNow(); }
    void* showState(const QString& text, int picture) override {
        return ShowProcessState(text, true, picture, library().lowColour);
    }
    void hideState(void* handle) override { HideProcessState(handle, true); }
    bool askProxyCredentials(QString& user, QString& password) override {
        return RunProxyPrompt(owner, user, password);
    }
    void warn(const QString& text) override { warnOperator(owner, text); }
    void error(const QString& text) override { errorToOperator(owner, text); }
};

// check_ is built from *environment_ and report_, so both must stay declared before it in the
// class; members are initialised in declaration order, not in the order written here.
StorageSession::StorageSession(DialogsContext& context, QWidget* owner)
    : context_(context), environment_(std::make_unique<Environment>()),
      check_(context, *library().registry, *environment_, report_) {
    environment_->owner = owner;
}

// Defined here because unique_ptr needs the complete Environment type to delete it, and the header
// only declares that class.
StorageSession::~StorageSession() = default;

void StorageSession::setOwner(QWidget* owner) {
    environment_->owner = owner;
}

QWidget* StorageSession::owner() const {
    return environment_->owner;
}

bool StorageSession::open(bool silent) {
    return check_.OpenFileStorage(true, silent ? check::StorageMode::silent
                                               : check::StorageMode::boxes);
}

// plan_ is replaced only when the answer is Opening::read; the other two answers mean readStorages
// and finishOpen are not to be called.
StorageSession::Opening StorageSession::planOpen() {
    if (context_.StorageOpened) {
        return Opening::open;
    }
    std::optional<check::StoragePlan> plan = check_.PlanStorageRead(check::StorageMode::boxes);
    if (!plan) {
        return Opening::failed;
    }
    plan_ = std::move(*plan);
    return Opening::read;
}

// Reads plan_ without changing it, so planOpen must not run again while a reading is in progress
// on another thread.
check::StorageRead StorageSession::readStorages() const {
    return check_.ReadStorages(plan_);
}

// Must get the result read under the current plan_. It may raise message boxes, so it belongs on
// the GUI thread.
bool StorageSession::finishOpen(const check::StorageRead& read) {
    return check_.EndStorageRead(plan_, read, check::StorageMode::boxes);
}

void StorageSession::close() {
    check_.OpenFileStorage(false, check::StorageMode::silent);
}

// Takes the folder in UTF-8. Whatever was open is closed first and is not reopened if the new
// folder fails.
bool StorageSession::openFolder(const std::string& folder, bool autoRefresh, uint32_t period) {
    close();
    CertificateStorage* certificates = context_.Certificates;
    CrlStorage* crls = context_.Crls;
    if (!certificates || !crls) {
        return false;
    }
    const std::string path = platform::utf8ToCp1251(folder);
    const int32_t refresh = autoRefresh ? 1 : 0;
    const int32_t read = certificates->Ops->Open(certificates, path.c_str(), refresh, 0);
    // A partial read counts as opened, here and for the CRLs below.
    if (read != VD_STORAGE_OK && read != VD_STORAGE_PARTIAL) {
        return false;
    }
    const int32_t crlRead = crls->Ops->Open(crls, path.c_str(), refresh, 0);
    if (crlRead != VD_STORAGE_OK && crlRead != VD_STORAGE_PARTIAL) {
        // Both storages open or neither: the certificates are closed again so that no half-open
        // pair remains while StorageOpened is unset.
        certificates->Ops->Close(certificates);
        return false;
    }
    certificates->Ops->SetCheckedStatePeriod(certificates, period);
    // planOpen looks at this flag, and would otherwise plan a second reading of storages that are
    // already open.
    context_.StorageOpened = 1;
    return true;
}

check::CheckEnvironment& StorageSession::environment() {
    return *environment_;
}

std::vector<check::CertificateRow> StorageSession::rows(const Filter& filter) {
    return check::FillCertificateList(context_, filter.on ? 1 : 0, filter.type, filter.subtype,
                                      environment_->now());
}

// Does not release object: the caller keeps its reference and must hold it until this modal call
// returns. The engine wrapper is declared before the viewer so that it outlives it.
void StorageSession::view(bool crl, OstObject* object, QWidget* owner) {
    viewers::ViewerEngine engine(context_.Engine, context_.Formats);
    if (!object || !engine.usable()) {
        return;
    }
    // Made for this owner each time: the viewer always belongs to the window in front.
    TViewCADataForm viewer(library().lowColour, owner);
    viewer.ShowObject(crl ? viewers::ObjectKind::Crl : viewers::ObjectKind::Certificate, engine,
                      object);
    runner().run(viewer);
}

} // namespace qvdlg::storage
