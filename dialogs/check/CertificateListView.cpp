/*
 * Shows certificate rows as a sorted five-column list and keeps the full rows beside the shown
 * ones. Fill hands both over in the same order, so a row number indexes certificates_ whatever the
 * sorting. Positions on the screen are something else: loops from top to bottom turn each into a
 * row number with rowAt first.
 */
#include "dialogs/check/CertificateListView.h"

#include "dialogs/common/Pictures.h"

using qvdlg::check::CertificateRow;

// The position in this list is the picture number: 0, 3 and 4 must stay in step with RowPicture,
// with the two sort arrows between them at 1 and 2.
QList<QPixmap> qvdlg::certificateTypeImageList(bool lowColour) {
    return {picture(Picture::Certificate, 16, lowColour),
            picture(Picture::SortDown, 16, lowColour),
            picture(Picture::SortUp, 16, lowColour),
            picture(Picture::Certificate, Picture::Good, 16, lowColour),
            picture(Picture::Certificate, Picture::Warning, 16, lowColour)};
}

CertificateListView::CertificateListView(bool lowColour, QWidget* parent, bool multi)
    : SortedListView({QStringLiteral("Власник"), QStringLiteral("ЦСК"),
                      QStringLiteral("Серійний номер"), QStringLiteral("Реквізити власника"),
                      QStringLiteral("Реквізити ЦСК")},
                     {160, 140, 260, 150, 150}, multi, parent) {
    setObjectName(QStringLiteral("CListView"));
    rows().setPictures(qvdlg::certificateTypeImageList(lowColour));
}

void CertificateListView::Fill(std::vector<CertificateRow> rows) {
    std::vector<SortedListModel::Row> shown;
    shown.reserve(rows.size());
    for (const CertificateRow& row : rows) {
        shown.push_back({{row.owner, row.issuerName, row.serial, row.ownerDetails,
                          row.issuerDetails},
                         row.picture});
    }
    // Moved only after the loop above has copied the texts out of the rows.
    certificates_ = std::move(rows);
    setRows(std::move(shown));
    SortByFirstColumn();
}

const CertificateRow* CertificateListView::RowOf(int row) const {
    return row >= 0 && row < static_cast<int>(certificates_.size())
               ? &certificates_[static_cast<size_t>(row)]
               : nullptr;
}

// The view holds no certificate objects, only issuer and serial, so each call asks the storage
// again.
OstObject* CertificateListView::certificateOf(const DialogsContext& context, int row) const {
    const CertificateRow* shown = RowOf(row);
    return shown ? qvdlg::check::listedCertificate(context, shown->issuer, shown->serialNumber)
                 : nullptr;
}

void CertificateListView::SetPicture(int row, int picture) {
    if (row < 0 || row >= static_cast<int>(certificates_.size())) {
        return;
    }
    // Written to the kept row as well as the shown one, so RowOf and the screen agree.
    certificates_[static_cast<size_t>(row)].picture = picture;
    rows().setPicture(row, picture);
}

bool CertificateListView::searchOwner(const QString& text) {
    // Every text starts with an empty one, so without this an empty search would select the top
    // row.
    if (text.isEmpty()) {
        return false;
    }
    for (int at = 0; at < rowCount(); ++at) {
        const int row = rowAt(at);
        if (this->text(row, 0).startsWith(text, Qt::CaseInsensitive)) {
            selectOnly(row);
            return true;
        }
    }
    return false;
}

QList<int> CertificateListView::checkedRows() const {
    QList<int> ticked;
    for (int at = 0; at < rowCount(); ++at) {
        if (isChecked(rowAt(at))) {
            ticked << rowAt(at);
        }
    }
    return ticked;
}

void CertificateListView::setAllChecked(bool on) {
    for (int at = 0; at < rowCount(); ++at) {
        setChecked(rowAt(at), on);
    }
}
