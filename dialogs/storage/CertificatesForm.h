// The operator's view of the stored certificates by kind: search by owner, view, check and
// delete. Shown by export 10.
//
// Rules of ours:
//  - a delete removes from the list only the rows whose certificate was removed from the
//    storage; a row that failed stays, with its error told;
//  - the window shows at once: the storages are read (when not open yet) and the list of a
//    kind is filled on a thread of the window's own, the process-state window up while the
//    storages are read. Meanwhile the kinds, the list and its actions wait and OK closes;
//    a window closed early still ends the reading before the export returns. Storages that
//    cannot be read close the window with the error told, and the export gives 0.
#pragma once

#include "dialogs/include/Qvdlg.h"
#include "dialogs/check/CertificateCheck.h"
#include "dialogs/check/CertificateListView.h"
#include "dialogs/common/BackgroundTask.h"

#include <QDialog>

#include <memory>
#include <vector>

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;

namespace qvdlg::storage {
class StorageSession;
} // namespace qvdlg::storage

class TCertificatesForm : public QDialog {
    Q_OBJECT
public:
    // readStorages: the storages are read when the window shows (StorageSession::planOpen).
    TCertificatesForm(qvdlg::storage::StorageSession& session, bool lowColour, QWidget* parent,
                      bool readStorages = false);

    // While the storages are read or the list is filled.
    bool Reading() const { return reading_; }
    // After the window closed: waits for a reading still under way and ends it; false when
    // the storages could not be opened.
    bool FinishReading();

    QComboBox* ControlComboBoxEx;
    CertificateListView* CListView;
    QLineEdit* SearchEdit;
    QPushButton* ViewButton;
    QPushButton* CheckButton;
    QPushButton* DeleteButton;
    QPushButton* OKButton;
    QMenu* PopupMenu;

public slots:
    // "ОК" is also the cancel button: Esc and the close box close with OK too.
    void reject() override { accept(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void FilterChange();
    void ViewClick();
    void CheckClick();
    void DeleteClick();
    void selectionChanged();
    int selectedRow() const;
    OstObject* selectedCertificate();
    void listFilled(bool opening);
    void setReading(bool on);

    qvdlg::storage::StorageSession& session_;
    bool shown_ = false;
    QList<QAction*> selectionActions_;
    bool mustRead_;
    bool reading_ = false;
    bool readFailed_ = false;
    // Handed over by the thread.
    qvdlg::check::StorageRead read_;
    std::vector<qvdlg::check::CertificateRow> filled_;
    std::unique_ptr<qvdlg::check::StateWindow> state_;
    qvdlg::BackgroundTask task_; // last: its thread ends before the members above go
};

namespace qvdlg {
// Export 10.
int32_t ShowCertificatesDialog(DialogsContext* context, void* parent);
} // namespace qvdlg
