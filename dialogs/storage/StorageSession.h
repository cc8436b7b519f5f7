// What the storage windows, the typed choice and the work-parameters dialog share within
// one context call: the storages opened by the certificate check's rule, with message
// boxes over the window in front, their certificates listed by kind, and the viewer.
#pragma once

#include "dialogs/check/CertificateCheck.h"
#include "dialogs/check/CheckReport.h"
#include "dialogs/check/CertificateList.h"

#include <QPointer>
#include <QWidget>

namespace qvdlg::storage {

// The kind filter of CertificateStorage::First/Next.
struct Filter {
    bool on = false;
    int32_t type = 0;
    int32_t subtype = 0;
};

class StorageSession {
public:
    // context: the library's copy of the caller's; owner: the window the boxes belong to
    // (may change as windows come and go).
    StorageSession(DialogsContext& context, QWidget* owner);
    ~StorageSession();
    StorageSession(const StorageSession&) = delete;
    StorageSession& operator=(const StorageSession&) = delete;

    void setOwner(QWidget* owner);
    QWidget* owner() const;

    // Opens (or closes) both storages; silent shows nothing, else message boxes.
    bool open(bool silent = false);
    // open() in halves, for a window that stays live while the storages are read: planOpen
    // tells what is to be done (failures in boxes); readStorages reads them on any thread,
    // showing nothing; finishOpen tells what the reading came to, true when both are open.
    enum class Opening { open, read, failed };
    Opening planOpen();
    check::StorageRead readStorages() const;
    bool finishOpen(const check::StorageRead& read);
    void close();
    // Opens both storages silently on a folder not saved yet (the registry is not read or
    // written); false when they cannot be read.
    bool openFolder(const std::string& folder, bool autoRefresh, uint32_t period);

    // The stored certificates of the filter's kind, now, sorted by owner.
    std::vector<check::CertificateRow> rows(const Filter& filter);

    // A certificate or CRL in the viewer window over owner, modally.
    void view(bool crl, OstObject* object, QWidget* owner);

    DialogsContext& context() { return context_; }
    // The clock, process-state window and boxes of the session's checks and downloads.
    check::CheckEnvironment& environment();
    check::CertificateCheck& check() { return check_; }
    check::CheckReport& report() { return report_; }

private:
    class Environment;
    DialogsContext& context_;
    std::unique_ptr<Environment> environment_;
    check::CheckReport report_;
    check::CertificateCheck check_;
    check::StoragePlan plan_; // of planOpen
};

} // namespace qvdlg::storage
