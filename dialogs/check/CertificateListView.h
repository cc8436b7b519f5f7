// The certificate list of the storage windows and of the typed choice: five columns over
// the rows of FillCertificateList (CertificateList.h), a picture per row, several rows
// selectable, and the column-click sorting (a second click on the sort column turns it).
#pragma once

#include "dialogs/check/CertificateList.h"

#include <QTreeWidget>

#include <array>
#include <vector>

class CertificateListView : public QTreeWidget {
    Q_OBJECT
public:
    CertificateListView(bool lowColour, QWidget* parent);

    // Shows the rows, sorted ascending by "Власник".
    void Fill(std::vector<qvdlg::check::CertificateRow> rows);
    // The sort rule of a click on the column's header.
    void ColumnClick(int column);
    // The row an item shows (nullptr for none).
    const qvdlg::check::CertificateRow* RowOf(const QTreeWidgetItem* item) const;
    // Sets the picture of the row an item shows.
    void SetPicture(QTreeWidgetItem* item, int picture);

    int SortColumn() const { return sortColumn_; }
    bool Descending() const { return direction_[static_cast<size_t>(sortColumn_ < 0 ? 0 : sortColumn_)] == 1; }

private:
    void showRows();

    bool lowColour_;
    std::vector<qvdlg::check::CertificateRow> rows_;
    int sortColumn_ = -1;
    std::array<int, 5> direction_{}; // 0 ascending, 1 descending, per column
};

namespace qvdlg {
// The row pictures: 0 certificate, 1 arrow down, 2 arrow up, 3 checked, 4 warning.
QList<QPixmap> certificateTypeImageList(bool lowColour);
} // namespace qvdlg
