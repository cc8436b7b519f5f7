// See SortedListView.h.
#include "dialogs/common/SortedListView.h"

#include <QCollator>
#include <QHeaderView>

#include <algorithm>
#include <numeric>

// The captions also fix the number of columns, whatever number of texts a row brings.
SortedListModel::SortedListModel(const QStringList& captions, QObject* parent)
    : QAbstractTableModel(parent), captions_(captions) {}

void SortedListModel::setPictures(const QList<QPixmap>& pictures) {
    pictures_.clear();
    for (const QPixmap& picture : pictures) {
        pictures_ << QIcon(picture);
    }
}

void SortedListModel::setCheckable(bool on) {
    // A reset makes the views ask again for the flags and tick state of the rows; it also drops
    // their selection. The ticks themselves stay in checked_.
    beginResetModel();
    checkable_ = on;
    endResetModel();
}

void SortedListModel::setRows(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    checked_.assign(rows_.size(), 0);
    // Row numbers start out equal to positions, so order_ and position_ both begin as 0, 1, 2 and
    // so on. From here on sorts and removals change only these two, and rows_ keeps its order.
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), 0);
    position_ = order_;
    // The keys were made from the old texts and are indexed by row number, so they must go with
    // the old rows.
    keys_.clear();
    endResetModel();
}

int SortedListModel::rowAt(int position) const {
    return position >= 0 && position < shown() ? order_[static_cast<size_t>(position)] : -1;
}

// valid() checks only the range of the number; a removed row passes it and gets the -1 that
// renumber() left.
int SortedListModel::positionOf(int row) const {
    return valid(row) ? position_[static_cast<size_t>(row)] : -1;
}

// A removed row still gives its text, and a column the row has no text for gives an empty string.
QString SortedListModel::text(int row, int column) const {
    return valid(row) ? rows_[static_cast<size_t>(row)].texts.value(column) : QString();
}

void SortedListModel::setPicture(int row, int picture) {
    if (!valid(row)) {
        return;
    }
    rows_[static_cast<size_t>(row)].picture = picture;
    const int at = positionOf(row);
    // A removed row stores the new picture but has no position, so there is nothing to repaint.
    if (at >= 0) {
        emit dataChanged(index(at, 0), index(at, 0), {Qt::DecorationRole});
    }
}

bool SortedListModel::checked(int row) const {
    return valid(row) && checked_[static_cast<size_t>(row)];
}

void SortedListModel::setChecked(int row, bool on) {
    if (!valid(row)) {
        return;
    }
    checked_[static_cast<size_t>(row)] = on ? 1 : 0;
    const int at = positionOf(row);
    if (at >= 0) {
        emit dataChanged(index(at, 0), index(at, 0), {Qt::CheckStateRole});
    }
}

// Builds a column's keys on first use and keeps them until the next setRows(). They cover removed
// rows too and are indexed by row number, so neither a sort nor a removal makes them stale. The
// column must be in range, which sortBy() checks first.
const std::vector<QCollatorSortKey>& SortedListModel::keysOf(int column) {
    if (keys_.size() < static_cast<size_t>(columnCount())) {
        keys_.resize(static_cast<size_t>(columnCount()));
    }
    std::optional<std::vector<QCollatorSortKey>>& keys = keys_[static_cast<size_t>(column)];
    if (!keys) {
        // The collation of QString::localeAwareCompare, as keys: each text is collated once.
        const QCollator collator;
        keys.emplace();
        keys->reserve(rows_.size());
        for (const Row& row : rows_) {
            keys->push_back(collator.sortKey(row.texts.value(column)));
        }
    }
    return *keys;
}

// Rebuilds position_ as the inverse of order_. The fill with -1 comes first so that rows missing
// from order_ count as removed: with three rows, order_ {2, 0} gives position_ {1, -1, 0}.
void SortedListModel::renumber() {
    std::fill(position_.begin(), position_.end(), -1);
    for (size_t at = 0; at < order_.size(); ++at) {
        position_[static_cast<size_t>(order_[at])] = static_cast<int>(at);
    }
}

void SortedListModel::sortBy(int column, bool descending) {
    if (column < 0 || column >= columnCount()) {
        return;
    }
    const std::vector<QCollatorSortKey>& keys = keysOf(column);
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes, which carry the view's selection and current item, hold positions. Their
    // row numbers are noted now, because after the sort rowAt() answers for the new order.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> rowsBefore;
    rowsBefore.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex& at : before) {
        rowsBefore.push_back(rowAt(at.row()));
    }
    // Descending turns the comparison round instead of reversing the result, so ties keep their
    // order both ways: rows 0, 1, 2 with texts B, A, B sort to 1, 0, 2 ascending and 0, 2, 1
    // descending.
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
        const int order = keys[static_cast<size_t>(a)].compare(keys[static_cast<size_t>(b)]);
        return descending ? order > 0 : order < 0;
    });
    // Must run before positionOf() is asked for the new places below.
    renumber();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        after << index(positionOf(rowsBefore[static_cast<size_t>(i)]), before[i].column());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void SortedListModel::remove(const QList<int>& rows) {
    std::vector<int> positions;
    for (int row : rows) {
        const int at = positionOf(row);
        if (at >= 0) {
            positions.push_back(at);
        }
    }
    // From the bottom up, so that the positions still to go stay where they are.
    std::sort(positions.begin(), positions.end(), std::greater<>());
    // A row named twice would otherwise also erase the row that moved up into its place: 3, 1, 1
    // becomes 3, 1. unique() drops only neighbours, so it needs the sort above.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (int at : positions) {
        beginRemoveRows({}, at, at);
        // Only the position goes; rows_ keeps the entry, so the other rows' numbers stay valid.
        order_.erase(order_.begin() + at);
        endRemoveRows();
    }
    renumber();
}

// Items report no children, which keeps the table flat.
int SortedListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown();
}

int SortedListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QVariant SortedListModel::data(const QModelIndex& index, int role) const {
    // The view asks by position; everything below works with the row number.
    const int row = index.isValid() ? rowAt(index.row()) : -1;
    if (row < 0) {
        return {};
    }
    const Row& shownRow = rows_[static_cast<size_t>(row)];
    switch (role) {
    case Qt::DisplayRole:
        return shownRow.texts.value(index.column());
    case Qt::DecorationRole:
        if (index.column() == 0 && shownRow.picture >= 0 && shownRow.picture < pictures_.size()) {
            return pictures_[shownRow.picture];
        }
        return {};
    case Qt::CheckStateRole:
        // Without tick boxes the answer is an empty value, not Unchecked, since Unchecked would
        // still draw a box.
        if (checkable_ && index.column() == 0) {
            return checked(row) ? Qt::Checked : Qt::Unchecked;
        }
        return {};
    default:
        return {};
    }
}

bool SortedListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !checkable_ || !index.isValid() || index.column() != 0) {
        return false;
    }
    setChecked(rowAt(index.row()), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags SortedListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // This flag lets the delegate turn a click on the box into setData(), even though the view has
    // no edit triggers.
    if (checkable_ && index.column() == 0) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

QVariant SortedListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return captions_.value(section);
    }
    return {};
}

SortedListView::SortedListView(const QStringList& captions, const QList<int>& widths,
                               bool multi, QWidget* parent)
    : QTreeView(parent), model_(new SortedListModel(captions, this)) {
    // Comes before the widths and the connections: it gives the header its sections and creates
    // the selection model used below.
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Lets the view take one row's height for all, so a long list is laid out without measuring
    // every row.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(multi ? QAbstractItemView::ExtendedSelection
                           : QAbstractItemView::SingleSelection);
    for (int i = 0; i < widths.size(); ++i) {
        setColumnWidth(i, widths[i]);
    }
    header()->setSectionsClickable(true);
    // QTreeView's own sorting stays off, so ColumnClick() alone decides column and direction.
    connect(header(), &QHeaderView::sectionClicked, this, &SortedListView::ColumnClick);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SortedListView::rowSelectionChanged);
    connect(this, &QAbstractItemView::doubleClicked, this, &SortedListView::rowDoubleClicked);
}

void SortedListView::setRows(std::vector<SortedListModel::Row> rows) {
    model_->setRows(std::move(rows));
}

void SortedListView::SortByFirstColumn() {
    // Column 0 "descending", then its click: the list ends ascending.
    sortColumn_ = 0;
    descending_ = true;
    ColumnClick(0);
}

void SortedListView::ColumnClick(int column) {
    if (column < 0 || column >= model_->columnCount()) {
        return;
    }
    // sortColumn_ starts at -1, which matches no column, so the first click on a new list sorts
    // ascending.
    if (column == sortColumn_) {
        descending_ = !descending_;
    } else {
        sortColumn_ = column;
        descending_ = false;
    }
    model_->sortBy(sortColumn_, descending_);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(sortColumn_, descending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
}

int SortedListView::currentRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? model_->rowAt(current.row()) : -1;
}

QList<int> SortedListView::selectedRows() const {
    QList<int> positions;
    // The selection model promises no order, so positions are sorted before they become row
    // numbers: with order_ {2, 0, 1} and positions 2 and 0 selected, the result is rows 2, 1.
    for (const QModelIndex& at : selectionModel()->selectedRows()) {
        positions << at.row();
    }
    std::sort(positions.begin(), positions.end());
    QList<int> rows;
    rows.reserve(positions.size());
    for (int at : positions) {
        rows << model_->rowAt(at);
    }
    return rows;
}

void SortedListView::selectOnly(int row) {
    const int at = model_->positionOf(row);
    // A removed or unknown row leaves the present selection alone.
    if (at < 0) {
        return;
    }
    const QModelIndex shown = model_->index(at, 0);
    selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
    scrollTo(shown);
}

// Takes row numbers, as selectedRows() gives them, not positions.
void SortedListView::removeRows(const QList<int>& rows) {
    model_->remove(rows);
}
