#include "dialogs/check/CertificateListView.h"

#include "dialogs/common/Pictures.h"

using qvdlg::check::CertificateRow;

namespace {

// An item that holds the row it shows.
class CertificateItem : public SortedListView::Row {
public:
    CertificateItem(QTreeWidget* list, CertificateRow row)
        : Row(list, {row.owner, row.issuerName, row.serial, row.ownerDetails, row.issuerDetails}),
          row_(std::move(row)) {}
    CertificateRow row_;
};

} // namespace

QList<QPixmap> qvdlg::certificateTypeImageList(bool lowColour) {
    return {glyphPicture(QColor(60, 100, 170), "С", 16, lowColour),
            glyphPicture(QColor(90, 90, 90), "▼", 16, lowColour),
            glyphPicture(QColor(90, 90, 90), "▲", 16, lowColour),
            glyphPicture(QColor(60, 140, 60), "✓", 16, lowColour),
            glyphPicture(QColor(215, 150, 30), "!", 16, lowColour)};
}

CertificateListView::CertificateListView(bool lowColour, QWidget* parent, bool multi)
    : SortedListView({QStringLiteral("Власник"), QStringLiteral("ЦСК"),
                      QStringLiteral("Серійний номер"), QStringLiteral("Реквізити власника"),
                      QStringLiteral("Реквізити ЦСК")},
                     {160, 140, 260, 150, 150}, multi, parent),
      pictures_(qvdlg::certificateTypeImageList(lowColour)) {
    setObjectName(QStringLiteral("CListView"));
}

void CertificateListView::Fill(std::vector<CertificateRow> rows) {
    clear();
    for (CertificateRow& row : rows) {
        const int picture = row.picture;
        auto* item = new CertificateItem(this, std::move(row));
        item->setIcon(0, pictures_.value(picture));
        if (checkable_) {
            item->setCheckState(0, Qt::Unchecked);
        }
    }
    SortByFirstColumn();
}

const CertificateRow* CertificateListView::RowOf(const QTreeWidgetItem* item) {
    const auto* shown = dynamic_cast<const CertificateItem*>(item);
    return shown ? &shown->row_ : nullptr;
}

OstObject* CertificateListView::certificateOf(const DialogsContext& context,
                                              const QTreeWidgetItem* item) {
    const CertificateRow* row = RowOf(item);
    return row ? qvdlg::check::listedCertificate(context, row->issuer, row->serialNumber)
               : nullptr;
}

void CertificateListView::SetPicture(QTreeWidgetItem* item, int picture) {
    auto* shown = dynamic_cast<CertificateItem*>(item);
    if (!shown) {
        return;
    }
    shown->row_.picture = picture;
    shown->setIcon(0, pictures_.value(picture));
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
