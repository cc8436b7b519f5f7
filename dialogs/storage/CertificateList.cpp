// See CertificateList.h.
#include "dialogs/storage/CertificateList.h"

#include "dialogs/check/CertificateList.h"
#include "dialogs/common/Pictures.h"
#include "dialogs/storage/StorageSession.h"
#include "protection/include/VdStorage.h"

#include <QHeaderView>

namespace qvdlg::storage {

namespace {

// Shows certificates in a list sorted by clicking a column, and finds the certificate behind a row
// again. fill turns the certificate check's rows into items made by addRow, whose comparison
// follows the column being sorted, then sorts by owner. Each filled item carries its issuer and
// serial bytes in column 0; keyOf reads them back and certificateOf looks them up in the storage.
// The sort state lives in sortColumn_ and descending_, and clickColumn applies it through sortNow.
constexpr int kIssuerRole = Qt::UserRole;
constexpr int kSerialRole = Qt::UserRole + 1;

// Rows compare their texts as the platform's locale does, case-sensitively.
class Row : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override {
        // treeWidget() returns the Qt base type, so this is Qt's own sortColumn(), the column of
        // the running sortItems, not the one SortedListView declares. The comparison is ascending
        // only; Qt applies the direction.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return QString::localeAwareCompare(text(column), other.text(column)) < 0;
    }
};

} // namespace

QList<QPixmap> certificateImageList(bool lowColour) {
    // A row's picture number is an index into this list (see setPicture), so the order must not
    // change.
    return {glyphPicture(QColor(60, 100, 170), "С", 16, lowColour),
            glyphPicture(QColor(90, 90, 90), "▼", 16, lowColour),
            glyphPicture(QColor(90, 90, 90), "▲", 16, lowColour),
            glyphPicture(QColor(60, 140, 60), "✓", 16, lowColour),
            glyphPicture(QColor(215, 150, 30), "!", 16, lowColour)};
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
    // Qt's setSortingEnabled is not used: a click sorts through clickColumn, and rows added during
    // a fill are not re-sorted one by one.
    connect(header(), &QHeaderView::sectionClicked, this, &SortedListView::clickColumn);
}

QTreeWidgetItem* SortedListView::addRow() {
    // The constructor appends the row and gives it to the tree; clear() deletes it, and pointers
    // to it end there.
    return new Row(this);
}

void SortedListView::sortByFirstColumn() {
    sortColumn_ = 0;
    // Makes clickColumn(0) take its toggle branch: descending flips from true to false, so the
    // list ends ascending whatever was sorted before.
    descending_ = true;
    clickColumn(0);
}

void SortedListView::clickColumn(int column) {
    if (column == sortColumn_) {
        descending_ = !descending_;
    } else {
        sortColumn_ = column;
        descending_ = false;
    }
    sortNow();
}

void SortedListView::sortNow() {
    if (sortColumn_ < 0) {
        return;
    }
    const Qt::SortOrder order = descending_ ? Qt::DescendingOrder : Qt::AscendingOrder;
    sortItems(sortColumn_, order);
    header()->setSortIndicatorShown(true);
    // With Qt's own sorting off, this only draws the arrow and does not sort again.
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

CertificateListView::CertificateListView(bool lowColour, bool multi, QWidget* parent)
    : SortedListView({QStringLiteral("Власник"), QStringLiteral("ЦСК"),
                      QStringLiteral("Серійний номер"), QStringLiteral("Реквізити власника"),
                      QStringLiteral("Реквізити ЦСК")},
                     {160, 140, 260, 150, 150}, multi, parent),
      pictures_(certificateImageList(lowColour)) {
    setObjectName(QStringLiteral("CListView"));
}

void CertificateListView::fill(DialogsContext& context, const Filter& filter) {
    clear();
    if (context.Certificates && context.Engine) {
        for (const check::CertificateRow& r :
             check::FillCertificateList(context, filter.on ? 1 : 0, filter.type, filter.subtype,
                                        utcNow())) {
            QTreeWidgetItem* row = addRow();
            row->setText(0, r.owner);
            row->setText(1, r.issuerName);
            row->setText(2, r.serial);
            row->setText(3, r.ownerDetails);
            row->setText(4, r.issuerDetails);
            setPicture(row, r.picture);
            row->setData(0, kIssuerRole, QByteArray::fromStdString(r.issuer));
            // The length is given because a serial may hold zero bytes; keyOf accepts exactly 20.
            row->setData(0, kSerialRole,
                         QByteArray(reinterpret_cast<const char*>(r.serialNumber.data()), 20));
            // A row without a check state shows no box, so setCheckable must come before the fill.
            if (checkable_) {
                row->setCheckState(0, Qt::Unchecked);
            }
        }
    }
    sortByFirstColumn();
}

void CertificateListView::setPicture(QTreeWidgetItem* row, int picture) {
    // value() gives an empty picture for a number outside the list instead of failing.
    row->setIcon(0, pictures_.value(picture));
}

bool CertificateListView::searchOwner(const QString& text) {
    // Any owner starts with the empty text, so without this test clearing the search would select
    // the first row.
    if (text.isEmpty()) {
        return false;
    }
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = topLevelItem(i);
        if (row->text(0).startsWith(text, Qt::CaseInsensitive)) {
            clearSelection();
            setCurrentItem(row);
            row->setSelected(true);
            scrollToItem(row);
            return true;
        }
    }
    return false;
}

RowKey CertificateListView::keyOf(const QTreeWidgetItem* item) {
    RowKey key;
    if (!item) {
        return key;
    }
    key.issuer = item->data(0, kIssuerRole).toByteArray().toStdString();
    const QByteArray serial = item->data(0, kSerialRole).toByteArray();
    if (serial.size() == 20) {
        std::copy(serial.begin(), serial.end(), key.serial.begin());
    }
    return key;
}

OstObject* CertificateListView::certificateOf(DialogsContext& context, const QTreeWidgetItem* item) {
    CertificateStorage* s = context.Certificates;
    if (!item || !s) {
        return nullptr;
    }
    const RowKey key = keyOf(item);
    StorageNode node = nullptr;
    OstObject* certificate = nullptr;
    // node is set for GetCertificate only by a successful lookup, so the order of the two calls
    // matters. The row itself holds no certificate: one removed since the fill gives nullptr.
    if (s->Ops->FindByIssuerAndSerial(s, key.issuer.c_str(), key.serial.data(), &node) !=
            VD_STORAGE_OK ||
        s->Ops->GetCertificate(s, node, &certificate) != VD_STORAGE_OK) {
        return nullptr;
    }
    return certificate;
}

QList<QTreeWidgetItem*> CertificateListView::checkedRows() const {
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->checkState(0) == Qt::Checked) {
            rows << topLevelItem(i);
        }
    }
    return rows;
}

void CertificateListView::setAllChecked(bool on) {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        topLevelItem(i)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
}

} // namespace qvdlg::storage
