// The operator's view of the stored certificates by kind: search by owner, view, check and
// delete. Shown by export 10.
//
// Rule of ours: a delete removes from the list only the rows whose certificate was removed
// from the storage; a row that failed stays, with its error told.
#pragma once

#include "dialogs/include/Qvdlg.h"
#include "dialogs/check/CertificateListView.h"

#include <QDialog>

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
    TCertificatesForm(qvdlg::storage::StorageSession& session, bool lowColour, QWidget* parent);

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

    qvdlg::storage::StorageSession& session_;
    bool shown_ = false;
    QList<QAction*> selectionActions_;
};

namespace qvdlg {
// Export 10.
int32_t ShowCertificatesDialog(DialogsContext* context, void* parent);
} // namespace qvdlg
