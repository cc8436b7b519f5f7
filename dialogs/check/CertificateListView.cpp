#include "dialogs/check/CertificateListView.h"

#include "dialogs/common/Pictures.h"

#include <QHeaderView>

using qvdlg::check::CertificateRow;

namespace {

constexpr int kRowRole = Qt::UserRole + 1;

} // namespace

QList<QPixmap> qvdlg::certificateTypeImageList(bool lowColour) {
    const QColor certificate(60, 100, 170);
    return {glyphPicture(certificate, "C", 16, lowColour),
            glyphPicture(QColor(120, 120, 120), "▼", 16, lowColour),
            glyphPicture(QColor(120, 120, 120), "▲", 16, lowColour),
            glyphPicture(QColor(60, 140, 60), "✓", 16, lowColour),
            glyphPicture(QColor(215, 150, 30), "!", 16, lowColour)};
}

CertificateListView::CertificateListView(bool lowColour, QWidget* parent)
    : QTreeWidget(parent), lowColour_(lowColour) {
    setObjectName(QStringLiteral("CListView"));
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHeaderLabels({QStringLiteral("Власник"), QStringLiteral("ЦСК"), QStringLiteral("Серійний номер"),
                     QStringLiteral("Реквізити власника"), QStringLiteral("Реквізити ЦСК")});
    const int widths[] = {160, 140, 260, 150, 150};
    for (int column = 0; column < 5; ++column) {
        setColumnWidth(column, widths[column]);
    }
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, &CertificateListView::ColumnClick);
}

void CertificateListView::Fill(std::vector<CertificateRow> rows) {
    rows_ = std::move(rows);
    // Column 0 "descending", then its click: the list ends ascending by owner.
    sortColumn_ = 0;
    direction_[0] = 1;
    ColumnClick(0);
}

void CertificateListView::ColumnClick(int column) {
    if (column < 0 || column >= 5) {
        return;
    }
    if (column == sortColumn_) {
        direction_[static_cast<size_t>(column)] = (direction_[static_cast<size_t>(column)] + 1) % 2;
    } else {
        sortColumn_ = column;
        direction_[static_cast<size_t>(column)] = 0;
    }
    qvdlg::check::sortRows(rows_, column, Descending());
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(column, Descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
    showRows();
}

void CertificateListView::showRows() {
    const QList<QPixmap> pictures = qvdlg::certificateTypeImageList(lowColour_);
    clear();
    for (size_t i = 0; i < rows_.size(); ++i) {
        const CertificateRow& row = rows_[i];
        auto* item = new QTreeWidgetItem(this, {row.owner, row.issuerName, row.serial,
                                                row.ownerDetails, row.issuerDetails});
        item->setIcon(0, pictures.value(row.picture));
        item->setData(0, kRowRole, static_cast<qulonglong>(i));
    }
}

const CertificateRow* CertificateListView::RowOf(const QTreeWidgetItem* item) const {
    if (!item) {
        return nullptr;
    }
    const size_t index = item->data(0, kRowRole).toULongLong();
    return index < rows_.size() ? &rows_[index] : nullptr;
}

void CertificateListView::SetPicture(QTreeWidgetItem* item, int picture) {
    if (!RowOf(item)) {
        return;
    }
    rows_[static_cast<size_t>(item->data(0, kRowRole).toULongLong())].picture = picture;
    item->setIcon(0, qvdlg::certificateTypeImageList(lowColour_).value(picture));
}
