// A report-style, read-only list sorted by the column-click rule: the sort column's click
// turns its direction, another column starts ascending. Texts compare as the platform's
// locale does, case-sensitively; rows that compare equal keep their order.
//
// The rows live in a model and the list asks only for those it shows, so a list of many
// thousand rows costs no widget per row. Each row keeps the number it was given at the fill
// (0, 1, ...) through every sort and removal; callers name rows by that number. Sorting
// moves the rows, so selection, ticks and removed rows stay as they were.
#pragma once

#include <QAbstractTableModel>
#include <QCollatorSortKey>
#include <QIcon>
#include <QTreeView>

#include <optional>
#include <vector>

class SortedListModel : public QAbstractTableModel {
public:
    struct Row {
        QStringList texts; // one per column
        int picture = -1;  // of the model's pictures; -1: none
    };

    SortedListModel(const QStringList& captions, QObject* parent);

    void setPictures(const QList<QPixmap>& pictures);
    // Rows show a tick box in their first column.
    void setCheckable(bool on);
    bool checkable() const { return checkable_; }

    // Replaces every row: numbered and shown in the order given, none ticked.
    void setRows(std::vector<Row> rows);
    // Rows shown; the number of the row shown at a position (-1 outside); the position of a
    // row (-1 for a removed row or a number outside).
    int shown() const { return static_cast<int>(order_.size()); }
    int rowAt(int position) const;
    int positionOf(int row) const;
    QString text(int row, int column) const;
    void setPicture(int row, int picture);
    bool checked(int row) const;
    void setChecked(int row, bool on);
    // Sorts the rows shown by a column (stable); a selection and the current row follow.
    void sortBy(int column, bool descending);
    // Takes rows out for good: no sort brings them back.
    void remove(const QList<int>& rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    bool valid(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }
    const std::vector<QCollatorSortKey>& keysOf(int column);
    void renumber();

    QStringList captions_;
    QList<QIcon> pictures_;
    bool checkable_ = false;
    std::vector<Row> rows_;
    std::vector<char> checked_;
    std::vector<int> order_;    // position → row
    std::vector<int> position_; // row → position, -1 when removed
    // The collation keys of a column's texts, made on the first sort by it.
    std::vector<std::optional<std::vector<QCollatorSortKey>>> keys_;
};

class SortedListView : public QTreeView {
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

    SortedListModel& rows() const { return *model_; }
    // Replaces the rows (shown in the order given until a sort).
    void setRows(std::vector<SortedListModel::Row> rows);
    int rowCount() const { return model_->shown(); }
    int rowAt(int position) const { return model_->rowAt(position); }
    QString text(int row, int column) const { return model_->text(row, column); }
    bool isChecked(int row) const { return model_->checked(row); }
    void setChecked(int row, bool on) { model_->setChecked(row, on); }

    // The current row (-1 without one).
    int currentRow() const;
    // The selected rows in the order shown.
    QList<int> selectedRows() const;
    // The row becomes the current and only selected one and is scrolled into view.
    void selectOnly(int row);
    void removeRows(const QList<int>& rows);

signals:
    void rowSelectionChanged();
    void rowDoubleClicked();

private:
    SortedListModel* model_;
    int sortColumn_ = -1;
    bool descending_ = false;
};
