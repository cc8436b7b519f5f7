// See CRLsForm.h. The downloads are in CrlDownloads.cpp.
#include "dialogs/storage/CRLsForm.h"

#include "dialogs/common/DialogRunner.h"
#include "dialogs/common/OperatorMessages.h"
#include "dialogs/common/Pictures.h"
#include "dialogs/common/WindowHost.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/storage/StorageSession.h"
#include "dialogs/storage/StorageWindow.h"
#include "dialogs/viewers/ViewerEngine.h"
#include "protection/include/VdEngineRevocation.h"
#include "protection/include/VdStorage.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

using namespace qvdlg;
using namespace qvdlg::storage;

namespace qvdlg::storage {

// The order is a contract with the users of the list: index 0 is the CRL picture, which the
// heading item takes, followed by the sort-down and sort-up arrows.
QList<QPixmap> crlImageList(bool lowColour) {
    return {picture(Picture::Crl, 16, lowColour), picture(Picture::SortDown, 16, lowColour),
            picture(Picture::SortUp, 16, lowColour)};
}

} // namespace qvdlg::storage

// Builds the window without reading the storage; the rows come with the first show. The session is
// held by reference and therefore has to outlive the form.
TCRLsForm::TCRLsForm(StorageSession& session, bool lowColour, QWidget* parent)
    : QDialog(parent), session_(session), lowColour_(lowColour), pictures_(crlImageList(lowColour)) {
    setObjectName(QStringLiteral("TCRLsForm"));
    setWindowTitle(QStringLiteral("Списки відкликаних сертифікатів"));
    TypeListView = new QListWidget(this);
    TypeListView->setObjectName(QStringLiteral("TypeListView"));
    TypeListView->setFrameShape(QFrame::NoFrame);
    TypeListView->setFixedHeight(28);
    // The list given as the parent takes ownership of the item, so the pointer need not be kept.
    new QListWidgetItem(pictures_.value(0), QStringLiteral(" Списки відкликаних сертифікатів"),
                        TypeListView);
    // Makes the one-item list act as a plain heading: a click's selection is dropped at once. The
    // signal raised by clearing finds nothing selected, so the second call changes nothing and the
    // chain ends.
    connect(TypeListView, &QListWidget::itemSelectionChanged, TypeListView,
            &QListWidget::clearSelection);
    // Headings and widths are matched by position, and FillList supplies five cells per row in
    // this same order. A new column has to be added in all three places.
    CRLListView = new SortedListView({QStringLiteral("ЦСК"), QStringLiteral("Серійний номер"),
                                      QStringLiteral("Час формування"), QStringLiteral("Наступний"),
                                      QStringLiteral("Реквізити ЦСК")},
                                     {120, 100, 120, 120, 130}, true, this);
    CRLListView->setObjectName(QStringLiteral("CRLListView"));
    CRLListView->rows().setPictures(pictures_);
    auto makeButton = [this](const QString& text, const char* name) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoDefault(false);
        return button;
    };
    DeleteButton = makeButton(QStringLiteral("Видалити"), "DeleteButton");
    // Nothing is selected yet; selectionChanged() enables the button later.
    DeleteButton->setEnabled(false);
    WebDownloadButton = makeButton(QStringLiteral("Завантажити з web-сервера"), "WebDownloadButton");
    LdapDownloadButton = makeButton(QStringLiteral("Завантажити з LDAP-сервера"), "LdapDownloadButton");
    // The button and its menu entry below are both hidden but stay connected, so showing one of
    // them again means showing the other too.
    LdapDownloadButton->setVisible(false);
    OKButton = makeButton(QStringLiteral("ОК"), "OKButton");
    OKButton->setDefault(true);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    viewAction_ = PopupMenu->addAction(QStringLiteral("Переглянути"), this, &TCRLsForm::ViewClick);
    deleteAction_ = PopupMenu->addAction(QStringLiteral("Видалити"), this, &TCRLsForm::DeleteClick);
    PopupMenu->addSeparator();
    PopupMenu->addAction(QStringLiteral("Завантажити з web-сервера..."), this,
                         &TCRLsForm::WebDownloadClick);
    ldapAction_ = PopupMenu->addAction(QStringLiteral("Завантажити з LDAP-сервера..."), this,
                                       &TCRLsForm::LdapDownloadClick);
    ldapAction_->setVisible(false);
    // Qt emits customContextMenuRequested only under this policy.
    CRLListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(CRLListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // For a scrolling view the signal's position is relative to the viewport, not to the
        // widget with its header, so the viewport does the mapping.
        PopupMenu->popup(CRLListView->viewport()->mapToGlobal(at));
    });
    connect(CRLListView, &SortedListView::rowSelectionChanged, this, &TCRLsForm::selectionChanged);
    connect(CRLListView, &SortedListView::rowDoubleClicked, this, &TCRLsForm::ViewClick);
    connect(DeleteButton, &QPushButton::clicked, this, &TCRLsForm::DeleteClick);
    connect(WebDownloadButton, &QPushButton::clicked, this, &TCRLsForm::WebDownloadClick);
    connect(LdapDownloadButton, &QPushButton::clicked, this, &TCRLsForm::LdapDownloadClick);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(DeleteButton);
    buttons->addWidget(WebDownloadButton);
    buttons->addWidget(LdapDownloadButton);
    buttons->addStretch();
    buttons->addWidget(OKButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TypeListView);
    layout->addWidget(CRLListView, 1);
    layout->addLayout(buttons);
    resize(680, 400);
}

// Fills the list on the first show only, so hiding and showing the window again keeps the rows.
// The base class runs first, and a warning from FillList then has a shown window as its parent.
void TCRLsForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FillList();
    }
}

// The stored CRL of a row, found by the bytes the row keeps.
bool TCRLsForm::findCrl(int row, StorageNode& node) const {
    // Looks the CRL up again by issuer and number instead of keeping its storage node between user
    // actions. Gives false when there is no storage, when the row is out of range and when the
    // storage has no such CRL; node is meaningful only after true.
    CrlStorage* s = session_.context().Crls;
    if (!s || row < 0 || row >= static_cast<int>(keys_.size())) {
        return false;
    }
    const CrlKey& key = keys_[static_cast<size_t>(row)];
    // The lookup takes the number as a bare pointer without a length, so a key that is not exactly
    // 20 bytes is turned away first.
    return key.number.size() == 20 &&
           s->Ops->FindByIssuerAndNumber(s, key.issuer.constData(),
                                         reinterpret_cast<const uint8_t*>(key.number.constData()),
                                         &node) == VD_STORAGE_OK;
}

// Walks the storage once and builds the visible rows and their keys side by side. Both are emptied
// first, so an early return leaves an empty list without stale keys.
void TCRLsForm::FillList() {
    CRLListView->setRows({});
    keys_.clear();
    DialogsContext& context = session_.context();
    CrlStorage* s = context.Crls;
    viewers::ViewerEngine engine(context.Engine, context.Formats);
    StorageNode node = nullptr;
    // A missing storage is treated like one that is not open, and both end in the same warning.
    // Any other failure of First() skips the loop and shows an empty list.
    int32_t r = s ? s->Ops->First(s, &node) : VD_STORAGE_NOT_OPEN;
    if (r == VD_STORAGE_NOT_OPEN) {
        qvdlg::warnOperator(this, QStringLiteral("Файли з СВС не зчитані"));
        return;
    }
    std::vector<SortedListModel::Row> rows;
    for (; r == VD_STORAGE_OK && engine.usable(); r = s->Ops->Next(s, &node)) {
        OstObject* crl = nullptr;
        if (s->Ops->GetCrl(s, node, &crl) != VD_STORAGE_OK || !crl) {
            // An unreadable CRL is left out; continue still runs Next(), so the walk goes on.
            continue;
        }
        viewers::NameText issuer{};
        SystemTime thisUpdate{};
        SystemTime nextUpdate{};
        viewers::Serial number{};
        int32_t flags = 0;
        PkiEngine* e = context.Engine;
        if (PkiOps_GetCrlInfo(e)(e, engine.formats(), crl, issuer.data(), &thisUpdate, &nextUpdate,
                                 nullptr, number.data(), &flags)) {
            // Guarantees an end to the text, since the calls below read the issuer up to its
            // terminating zero.
            issuer.back() = '\0';
            // The next-update time counts only when its flag is set; otherwise the cell stays
            // empty instead of showing a zeroed time.
            rows.push_back({{engine.commonName(issuer), engine.serialHex(number),
                             engine.localTime(thisUpdate),
                             (flags & VD_CRL_NEXT_UPDATE) ? engine.localTime(nextUpdate) : QString(),
                             viewers::ViewerEngine::text(issuer)},
                            0});
            // Pushed together with the row, so both have the same index. The number is copied with
            // an explicit length because its bytes may include zeros, at which a plain string copy
            // would stop.
            keys_.push_back({QByteArray(issuer.data()),
                             QByteArray(reinterpret_cast<const char*>(number.data()), 20)});
        }
        // Each CRL obtained in the loop is released here, whether or not its details could be
        // read.
        crl->ops->Release(crl);
    }
    CRLListView->setRows(std::move(rows));
    CRLListView->SortByFirstColumn();
    // Called directly so that the buttons and menu entries match the new list even if replacing
    // the rows raised no signal.
    selectionChanged();
}

void TCRLsForm::selectionChanged() {
    const bool selected = !CRLListView->selectedRows().isEmpty();
    DeleteButton->setEnabled(selected);
    viewAction_->setEnabled(selected);
    deleteAction_->setEnabled(selected);
}

// Opens only the first of the selected rows. An empty selection is possible, for instance from the
// context menu, and is ignored.
void TCRLsForm::ViewClick() {
    const QList<int> rows = CRLListView->selectedRows();
    if (rows.isEmpty()) {
        return;
    }
    CrlStorage* s = session_.context().Crls;
    StorageNode node = nullptr;
    OstObject* crl = nullptr;
    // A successful findCrl() also proves that s is not null, so the second operand may use it;
    // swapping the two would break that.
    if (!findCrl(rows.first(), node) || s->Ops->GetCrl(s, node, &crl) != VD_STORAGE_OK) {
        qvdlg::errorToOperator(this, QStringLiteral("Виникла помилка про пошуку СВС"));
        return;
    }
    session_.view(true, crl, this);
    // The reference is held until the viewer returns and is given back only then.
    crl->ops->Release(crl);
}

// Asks once for the whole selection and then deletes row by row. A failure is reported and
// skipped, so the remaining rows are still tried.
void TCRLsForm::DeleteClick() {
    const QList<int> rows = CRLListView->selectedRows();
    if (rows.isEmpty() || !qvdlg::askOperator(this, QStringLiteral("Видалити СВС?"))) {
        return;
    }
    CrlStorage* s = session_.context().Crls;
    QList<int> removed;
    for (int row : rows) {
        // Looked up anew for each row, so no node is carried over a removal.
        StorageNode node = nullptr;
        if (!findCrl(row, node)) {
            qvdlg::errorToOperator(this, QStringLiteral("Виникла помилка про пошуку СВС"));
            continue;
        }
        if (s->Ops->Remove(s, node) != VD_STORAGE_OK) {
            qvdlg::errorToOperator(this, QStringLiteral("Виникла помилка про видалені СВС"));
            continue;
        }
        removed << row;
    }
    // Only rows whose CRL really left the storage disappear; failed ones stay visible. Doing it
    // after the loop keeps the row numbers in rows valid while they are being used.
    CRLListView->removeRows(removed);
    selectionChanged();
}

namespace qvdlg {

// The common storage-window template creates and runs the form; its result is returned unchanged.
int32_t ShowCRLsDialog(DialogsContext* context, void* parent) {
    return storage::showStorageWindow<TCRLsForm>(context, parent);
}

} // namespace qvdlg
