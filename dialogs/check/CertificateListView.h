// The certificate list of the storage windows and of the typed choice: five columns over
// the rows of FillCertificateList (CertificateList.h), a picture per row, the row's issuer
// and serial kept with it (a row is found again by them, never by its shown text), the
// column-click sorting, the search by owner and, when asked, a tick per row. Rows are named
// by their numbers (SortedListView.h).
#pragma once

#include "dialogs/check/CertificateList.h"
#include "dialogs/common/SortedListView.h"

#include <vector>

class CertificateListView : public SortedListView {
    Q_OBJECT
public:
    // multi: several rows may be selected.
    CertificateListView(bool lowColour, QWidget* parent, bool multi = true);

    // Rows show tick boxes.
    void setCheckable(bool on) { rows().setCheckable(on); }
    bool checkable() const { return rows().checkable(); }

    // Shows the rows, sorted ascending by "Власник".
    void Fill(std::vector<qvdlg::check::CertificateRow> rows);
    // The certificate a row shows (nullptr for none).
    const qvdlg::check::CertificateRow* RowOf(int row) const;
    // A new reference of the certificate of a row, or nullptr when the storage no longer
    // holds it.
    OstObject* certificateOf(const DialogsContext& context, int row) const;
    // Sets the picture of a row.
    void SetPicture(int row, int picture);

    // The first row from the top whose owner begins with text (case-insensitive); it
    // becomes the only selected row. False when none does (nothing changes).
    bool searchOwner(const QString& text);

    // The ticked rows in the order shown.
    QList<int> checkedRows() const;
    void setAllChecked(bool on);

private:
    std::vector<qvdlg::check::CertificateRow> certificates_;
};

namespace qvdlg {
// The row pictures: 0 certificate, 1 arrow down, 2 arrow up, 3 checked, 4 warning.
QList<QPixmap> certificateTypeImageList(bool lowColour);
} // namespace qvdlg
