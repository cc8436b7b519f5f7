// The choice of one certificate, or of several ticked ones, from the file storage, limited
// to a kind when asked. The protection library reaches it through exports 13 and 14; the
// CRL window and the work-parameters dialog use the window directly.
//
// Rules of ours: the chosen certificate is a reference the window holds until it is taken
// and releases when it is replaced or dropped; the result of several choices holds only
// filled holders (Count = holders filled); a NULL request, result or item array does
// nothing.
#pragma once

#include "dialogs/include/Qvdlg.h"
#include "dialogs/check/CertificateListView.h"
#include "dialogs/storage/StorageSession.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;

namespace qvdlg::storage {
class StorageSession;
// The title picture of a kind and subkind (0 to 7).
int titlePicture(int32_t kind, int32_t subKind);
QList<QPixmap> subjectTypeImageList(bool lowColour);
} // namespace qvdlg::storage

class TTypedCertificatesForm : public QDialog {
    Q_OBJECT
public:
    TTypedCertificatesForm(qvdlg::storage::StorageSession& session, bool lowColour,
                           QWidget* parent);
    ~TTypedCertificatesForm() override;

    void SetTitle(const QString& text, int picture);
    void SetFilter(const qvdlg::storage::Filter& filter) { filter_ = filter; }
    // Check boxes: several certificates may be ticked.
    void SetCheckBoxes(bool on);
    // Fills the list; with check boxes off and exactly one row, takes its certificate as
    // the chosen one. True when it did.
    bool PrepareAutoPick();
    // Hands the chosen certificate to the caller (who releases it); nullptr when none.
    OstObject* TakeChosen();
    // The ticked rows, in list order.
    QList<int> TickedRows() const { return CListView->checkedRows(); }

    QListWidget* TypeListView;
    CertificateListView* CListView;
    QLineEdit* SearchEdit;
    QPushButton* CheckButton;
    QPushButton* OKButton;
    QPushButton* CancelButton;
    QMenu* PopupMenu;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void OKClick();
    void ViewClick();
    void CheckClick();
    void DoubleClick();
    void selectionChanged();
    void choose(OstObject* certificate);

    qvdlg::storage::StorageSession& session_;
    bool lowColour_;
    qvdlg::storage::Filter filter_;
    bool filled_ = false;
    OstObject* chosen_ = nullptr;
    QAction* viewAction_;
    QAction* checkAction_;
    QAction* separator_;
    QAction* allAction_;
    QAction* noneAction_;
};

namespace qvdlg {

// Exports 13 and 14.
int32_t GetTypedCertificates(DialogsContext* context, const TypedCertificatesRequest* request,
                             TypedCertificates* result, void* parent);
void FreeTypedCertificates(const DialogsContext* context, TypedCertificates* result);

} // namespace qvdlg
