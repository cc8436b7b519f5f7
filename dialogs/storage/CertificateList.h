// The certificate list of the storage windows and the typed choice: five columns (owner,
// CA, serial, owner's and CA's names), a row picture by the certificate's state, the
// issuer and serial bytes kept with each row (a row is found again by them, never by its
// shown text), sorting by a clicked column and the search by owner.
#pragma once

#include "dialogs/include/Qvdlg.h"
#include "outside/ostrel/Ostrel.h"

#include <QTreeWidget>

#include <array>
#include <cstdint>
#include <string>

namespace qvdlg::storage {

// Row pictures: 0 certificate, 1 arrow down, 2 arrow up, 3 checked, 4 warning.
QList<QPixmap> certificateImageList(bool lowColour);

// The kind filter of CertificateStorage::First/Next.
struct Filter {
    bool on = false;
    int32_t type = 0;
    int32_t subtype = 0;
};

struct RowKey {
    std::string issuer; // Windows-1251, as the engine gives it
    std::array<uint8_t, 20> serial{};
};

// A report-style, read-only list sorted by the column-click rule: the current column
// toggles its direction, another column starts ascending; texts compare as the platform's
// locale does, case-sensitively.
class SortedListView : public QTreeWidget {
    Q_OBJECT
public:
    SortedListView(const QStringList& captions, const QList<int>& widths, bool multi,
                   QWidget* parent);
    void clickColumn(int column);
    int sortColumn() const { return sortColumn_; }
    bool descending() const { return descending_; }
    // Rows that sort by the rule.
    QTreeWidgetItem* addRow();
    // Sorted by column 0 ascending, as after a fill.
    void sortByFirstColumn();
    // The selected rows in list order.
    QList<QTreeWidgetItem*> selectedRows() const;

private:
    void sortNow();
    int sortColumn_ = -1;
    bool descending_ = false;
};

class CertificateListView : public SortedListView {
    Q_OBJECT
public:
    // checkable: rows carry check boxes; multi: several rows may be selected.
    CertificateListView(bool lowColour, bool multi, QWidget* parent);

    void setCheckable(bool on) { checkable_ = on; }
    bool checkable() const { return checkable_; }

    // The rows of the certificate check's FillCertificateList for the filter, sorted by
    // owner ascending.
    void fill(DialogsContext& context, const Filter& filter);

    // The first row from the top whose owner begins with text (case-insensitive); it
    // becomes the only selected row. False when none does (nothing changes).
    bool searchOwner(const QString& text);

    void setPicture(QTreeWidgetItem* row, int picture);

    static RowKey keyOf(const QTreeWidgetItem* item);
    // A new reference of the row's certificate, or nullptr when the storage lacks it.
    static OstObject* certificateOf(DialogsContext& context, const QTreeWidgetItem* item);

    QList<QTreeWidgetItem*> checkedRows() const;
    void setAllChecked(bool on);

private:
    QList<QPixmap> pictures_;
    bool checkable_ = false;
};

} // namespace qvdlg::storage
