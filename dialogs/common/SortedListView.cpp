// See SortedListView.h.
#include "dialogs/common/SortedListView.h"

#include <QHeaderView>

bool SortedListView::Row::operator<(const QTreeWidgetItem& other) const {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return QString::localeAwareCompare(text(column), other.text(column)) < 0;
}

SortedListView::SortedListView(const QStringList& captions, const QList<int>& widths,
                               bool multi, QWidget* parent)
    : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(multi ? QAbstractItemView::ExtendedSelection
                           : QAbstractItemView::SingleSelection);
    setHeaderLabels(captions);
    for (int i = 0; i < widths.size(); ++i) {
        setColumnWidth(i, widths[i]);
    }
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, &SortedListView::ColumnClick);
}

QTreeWidgetItem* SortedListView::addRow() {
    return new Row(this);
}

void SortedListView::SortByFirstColumn() {
    // Column 0 "descending", then its click: the list ends ascending.
    sortColumn_ = 0;
    descending_ = true;
    ColumnClick(0);
}

void SortedListView::ColumnClick(int column) {
    if (column < 0 || column >= columnCount()) {
        return;
    }
    if (column == sortColumn_) {
        descending_ = !descending_;
    } else {
        sortColumn_ = column;
        descending_ = false;
    }
    const Qt::SortOrder order = descending_ ? Qt::DescendingOrder : Qt::AscendingOrder;
    sortItems(sortColumn_, order);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(sortColumn_, order);
}

QList<QTreeWidgetItem*> SortedListView::selectedRows() const {
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->isSelected()) {
            rows << topLevelItem(i);
        }
    }
    return rows;
}
