// See CertificateList.h.
#include "dialogs/storage/CertificateList.h"

#include "dialogs/common/Pictures.h"
#include "dialogs/viewers/ViewerEngine.h"
#include "protection/include/VdStorage.h"

#include <QHeaderView>

namespace qvdlg::storage {

namespace {

constexpr int kIssuerRole = Qt::UserRole;
constexpr int kSerialRole = Qt::UserRole + 1;

// Rows compare their texts as the platform's locale does, case-sensitively.
class Row : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return QString::localeAwareCompare(text(column), other.text(column)) < 0;
    }
};

} // namespace

QList<QPixmap> certificateImageList(bool lowColour) {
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
    connect(header(), &QHeaderView::sectionClicked, this, &SortedListView::clickColumn);
}

QTreeWidgetItem* SortedListView::addRow() {
    return new Row(this);
}

void SortedListView::sortByFirstColumn() {
    sortColumn_ = 0;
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
    CertificateStorage* s = context.Certificates;
    viewers::ViewerEngine engine(context.Engine, context.Formats);
    if (s && engine.usable()) {
        StorageNode node = nullptr;
        for (int32_t r = s->Ops->First(s, &node, filter.on, filter.type, filter.subtype);
             r == VD_STORAGE_OK;
             r = s->Ops->Next(s, &node, filter.on, filter.type, filter.subtype)) {
            OstObject* certificate = nullptr;
            if (s->Ops->GetCertificate(s, node, &certificate) != VD_STORAGE_OK || !certificate) {
                continue;
            }
            viewers::NameText subject{};
            viewers::NameText issuer{};
            RowKey key;
            PkiEngine* e = context.Engine;
            const bool read =
                e->Ops->GetSubjectInfo(e, engine.formats(), certificate, subject.data(), nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr) &&
                e->Ops->GetIssuerAndSerial(e, engine.formats(), certificate, issuer.data(),
                                           key.serial.data(), nullptr);
            if (read) {
                subject.back() = '\0';
                issuer.back() = '\0';
                key.issuer = issuer.data();
                int picture = 0;
                int32_t expired = 0;
                if (s->Ops->IsCheckedStateValid(s, node) == 1) {
                    picture = 3;
                } else if (e->Ops->IsExpiredNow(e, e->Ops->GetFormats(e), certificate, &expired) &&
                           expired) {
                    picture = 4;
                }
                QTreeWidgetItem* row = addRow();
                row->setText(0, engine.commonName(subject));
                row->setText(1, engine.commonName(issuer));
                row->setText(2, engine.serialHex(key.serial));
                row->setText(3, viewers::ViewerEngine::text(subject));
                row->setText(4, viewers::ViewerEngine::text(issuer));
                row->setIcon(0, pictures_.value(picture));
                row->setData(0, kIssuerRole, QByteArray::fromStdString(key.issuer));
                row->setData(0, kSerialRole,
                             QByteArray(reinterpret_cast<const char*>(key.serial.data()), 20));
                if (checkable_) {
                    row->setCheckState(0, Qt::Unchecked);
                }
            }
            certificate->ops->Release(certificate);
        }
    }
    sortByFirstColumn();
}

bool CertificateListView::searchOwner(const QString& text) {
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
