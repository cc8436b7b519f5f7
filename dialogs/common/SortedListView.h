// A report-style, read-only list sorted by the column-click rule: the sort column's click
// turns its direction, another column starts ascending. Texts compare as the platform's
// locale does, case-sensitively; rows that compare equal keep their order. Sorting moves
// the rows themselves, so selection, ticks and removed rows stay as they were.
#pragma once

#include <QTreeWidget>

class SortedListView : public QTreeWidget {
    Q_OBJECT
public:
    SortedListView(const QStringList& captions, const QList<int>& widths, bool multi,
                   QWidget* parent);

    // The sort rule of a click on the column's header (columns outside the list: nothing).
    void ColumnClick(int column);
    int SortColumn() const { return sortColumn_; }
    bool Descending() const { return descending_; }
    // Sorted by column 0 ascending, as after a fill.
    void SortByFirstColumn();

    // A row that sorts by the rule.
    QTreeWidgetItem* addRow();
    // The selected rows in list order.
    QList<QTreeWidgetItem*> selectedRows() const;

    // A row comparing its texts by the locale; rows of derived lists derive from it.
    class Row : public QTreeWidgetItem {
    public:
        using QTreeWidgetItem::QTreeWidgetItem;
        bool operator<(const QTreeWidgetItem& other) const override;
    };

private:
    int sortColumn_ = -1;
    bool descending_ = false;
};
