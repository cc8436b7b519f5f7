// The certificate list of the storage windows and of the typed choice: five columns over
// the rows of FillCertificateList (CertificateList.h), a picture per row, the row's issuer
// and serial kept with it (a row is found again by them, never by its shown text), the
// column-click sorting, the search by owner and, when asked, a tick per row.
#pragma once

#include "dialogs/check/CertificateList.h"
#include "dialogs/common/SortedListView.h"

#include <vector>

class CertificateListView : public SortedListView {
    Q_OBJECT
public:
    // multi: several rows may be selected.
    CertificateListView(bool lowColour, QWidget* parent, bool multi = true);

    // Rows filled from now on carry check boxes.
    void setCheckable(bool on) { checkable_ = on; }
    bool checkable() const { return checkable_; }

    // Shows the rows, sorted ascending by "Власник".
    void Fill(std::vector<qvdlg::check::CertificateRow> rows);
    // The row an item shows (nullptr for none).
    static const qvdlg::check::CertificateRow* RowOf(const QTreeWidgetItem* item);
    // A new reference of the certificate of the row an item shows, or nullptr when the
    // storage no longer holds it.
    static OstObject* certificateOf(const DialogsContext& context, const QTreeWidgetItem* item);
    // Sets the picture of the row an item shows.
    void SetPicture(QTreeWidgetItem* item, int picture);

    // The first row from the top whose owner begins with text (case-insensitive); it
    // becomes the only selected row. False when none does (nothing changes).
    bool searchOwner(const QString& text);

    QList<QTreeWidgetItem*> checkedRows() const;
    void setAllChecked(bool on);

private:
    QList<QPixmap> pictures_;
    bool checkable_ = false;
};

namespace qvdlg {
// The row pictures: 0 certificate, 1 arrow down, 2 arrow up, 3 checked, 4 warning.
QList<QPixmap> certificateTypeImageList(bool lowColour);
} // namespace qvdlg
