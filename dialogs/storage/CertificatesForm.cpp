// See CertificatesForm.h.
#include "dialogs/storage/CertificatesForm.h"

#include "dialogs/check/GetOrCheckCertificateForm.h"
#include "dialogs/common/DialogRunner.h"
#include "dialogs/common/Labels.h"
#include "dialogs/common/OperatorMessages.h"
#include "dialogs/common/WindowHost.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/storage/StorageSession.h"
#include "dialogs/storage/TypedCertificatesForm.h"
#include "protection/include/VdStorage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <iterator>
#include <utility>

using namespace qvdlg;
using namespace qvdlg::storage;


// Lists the stored certificates of a chosen kind and lets the operator view, check and delete
// them. The first show event leads through FormShow to FilterChange, which starts task_; its work
// fills read_ and filled_, and listFilled then hands the rows to the list or closes the window.
// reading_ is true in between, which keeps a second fill from starting and the row actions
// disabled. ShowCertificatesDialog runs the window and calls FinishReading after it closes, before
// the result is given.
TCertificatesForm::TCertificatesForm(StorageSession& session, bool lowColour, QWidget* parent,
                                     bool readStorages)
    : QDialog(parent), session_(session), mustRead_(readStorages) {
    setObjectName(QStringLiteral("TCertificatesForm"));
    setWindowTitle(QStringLiteral("Сертифікати"));
    ControlComboBoxEx = new QComboBox(this);
    ControlComboBoxEx->setObjectName(QStringLiteral("ControlComboBoxEx"));
    const QList<QPixmap> kinds = subjectTypeImageList(lowColour);
    // Picture numbers by position in the kind table: kind 0 gets picture 5, kinds 2 and 3 share
    // picture 1. Kinds past the seventh use the last entry, 4.
    const int kindPictures[] = {5, 0, 1, 1, 3, 2, 4};
    const std::vector<check::CertificateKind>& kindTable = check::certificateKinds();
    for (size_t i = 0; i < kindTable.size(); ++i) {
        ControlComboBoxEx->addItem(kinds.value(kindPictures[std::min<size_t>(i, 6)]),
                                   QString::fromUtf8(kindTable[i].text));
    }
    CListView = new CertificateListView(lowColour, this);
    QLabel* searchLabel =
        qvdlg::makeLabel(QStringLiteral("Пошук за власником:"), "SearchLabel", this);
    SearchEdit = new QLineEdit(this);
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    searchLabel->setBuddy(SearchEdit);
    auto makeButton = [this](const QString& text, const char* name) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        // A dialog's buttons are auto-default in Qt, so a focused one would take Enter; switched
        // off, Enter stays with OK.
        button->setAutoDefault(false);
        return button;
    };
    ViewButton = makeButton(QStringLiteral("Переглянути"), "ViewButton");
    CheckButton = makeButton(QStringLiteral("Перевірити"), "CheckButton");
    DeleteButton = makeButton(QStringLiteral("Видалити"), "DeleteButton");
    OKButton = makeButton(QStringLiteral("ОК"), "OKButton");
    OKButton->setDefault(true);
    ViewButton->hide(); // viewing is the double click and the menu

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    selectionActions_ << PopupMenu->addAction(QStringLiteral("Переглянути"), this,
                                              &TCertificatesForm::ViewClick);
    selectionActions_ << PopupMenu->addAction(QStringLiteral("Перевірити"), this,
                                              &TCertificatesForm::CheckClick);
    PopupMenu->addSeparator();
    selectionActions_ << PopupMenu->addAction(QStringLiteral("Видалити"), this,
                                              &TCertificatesForm::DeleteClick);
    CListView->setContextMenuPolicy(Qt::CustomContextMenu);
    // Scroll areas report the point in viewport coordinates, hence the mapping from the viewport.
    connect(CListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu->popup(CListView->viewport()->mapToGlobal(at)); });

    // activated comes only from the operator's choice, not from setCurrentIndex, so FormShow calls
    // FilterChange itself. Choosing the same kind again refills the list.
    connect(ControlComboBoxEx, &QComboBox::activated, this, &TCertificatesForm::FilterChange);
    connect(SearchEdit, &QLineEdit::textChanged, CListView, &CertificateListView::searchOwner);
    connect(CListView, &SortedListView::rowSelectionChanged, this,
            &TCertificatesForm::selectionChanged);
    connect(CListView, &SortedListView::rowDoubleClicked, this, &TCertificatesForm::ViewClick);
    connect(CheckButton, &QPushButton::clicked, this, &TCertificatesForm::CheckClick);
    connect(DeleteButton, &QPushButton::clicked, this, &TCertificatesForm::DeleteClick);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* search = new QHBoxLayout;
    search->addWidget(searchLabel);
    search->addWidget(SearchEdit, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(DeleteButton);
    buttons->addWidget(CheckButton);
    buttons->addStretch();
    buttons->addWidget(OKButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ControlComboBoxEx);
    layout->addWidget(CListView, 1);
    layout->addLayout(search);
    layout->addLayout(buttons);
    resize(760, 460);
}

void TCertificatesForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Show events can come again, after a hide for example; only the first starts the fill.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TCertificatesForm::FormShow() {
    ControlComboBoxEx->setCurrentIndex(check::kUsersKind);
    FilterChange();
}

void TCertificatesForm::FilterChange() {
    // The running task writes filled_, so a second one must not start before listFilled.
    if (reading_) {
        return;
    }
    const std::vector<check::CertificateKind>& kinds = check::certificateKinds();
    const int index = ControlComboBoxEx->currentIndex();
    Filter filter;
    if (index >= 0 && index < static_cast<int>(kinds.size())) {
        filter = {kinds[index].filter != 0, kinds[index].type, kinds[index].subtype};
    }
    // Only the first call reads the storages; later kind changes just list rows.
    const bool opening = std::exchange(mustRead_, false);
    if (opening) {
        state_ = check::storageReadingWindow(session_.environment());
    }
    setReading(true);
    filled_.clear();
    // filter and opening are captured by value because this method returns while the work runs.
    // The first function touches no widget, only session_, read_ and filled_; the widgets are left
    // to listFilled.
    task_.start(
        [this, filter, opening] {
            if (opening) {
                read_ = session_.readStorages();
                if (!read_.opened()) {
                    return;
                }
            }
            filled_ = session_.rows(filter);
        },
        [this, opening] { listFilled(opening); });
}

void TCertificatesForm::listFilled(bool opening) {
    if (opening) {
        state_.reset();
        if (!session_.finishOpen(read_)) {
            readFailed_ = true;
            setReading(false);
            // reject() is overridden to accept, so only done() can report Rejected here.
            done(QDialog::Rejected); // nothing to show
            return;
        }
    }
    CListView->Fill(std::move(filled_));
    // A moved-from vector has no specified content; this makes it empty for certain.
    filled_.clear();
    setReading(false);
}

void TCertificatesForm::setReading(bool on) {
    // Set before the selectionChanged call below, which reads it. OK is left enabled so the window
    // can be closed meanwhile.
    reading_ = on;
    ControlComboBoxEx->setEnabled(!on);
    CListView->setEnabled(!on);
    SearchEdit->setEnabled(!on);
    if (on) {
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
    }
    selectionChanged();
}

bool TCertificatesForm::FinishReading() {
    // Must come before readFailed_ is read, since a reading still under way may yet set it.
    task_.finish();
    return !readFailed_;
}

void TCertificatesForm::selectionChanged() {
    // The old rows stay in the list until the new ones arrive, so a selection alone is not enough.
    const bool selected = !reading_ && !CListView->selectedRows().isEmpty();
    DeleteButton->setEnabled(selected);
    CheckButton->setEnabled(selected);
    for (QAction* action : selectionActions_) {
        action->setEnabled(selected);
    }
}

int TCertificatesForm::selectedRow() const {
    const QList<int> selected = CListView->selectedRows();
    const int current = CListView->currentRow();
    // The current row may be unselected when several can be chosen. With rows 2 and 5 selected,
    // current 5 gives 5, current 3 gives 2; with none selected the result is -1.
    return selected.contains(current) ? current : selected.value(0, -1);
}

OstObject* TCertificatesForm::selectedCertificate() {
    return CListView->certificateOf(session_.context(), selectedRow());
}

void TCertificatesForm::ViewClick() {
    if (OstObject* certificate = selectedCertificate()) {
        session_.view(false, certificate, this);
        // The reference from selectedCertificate belongs to this method and is given back once the
        // view returns.
        certificate->ops->Release(certificate);
    }
}

void TCertificatesForm::CheckClick() {
    // Takes one row even when several are selected, unlike DeleteClick.
    CheckListedCertificate(*CListView, selectedRow(), this);
}

void TCertificatesForm::DeleteClick() {
    const QList<int> rows = CListView->selectedRows();
    if (rows.isEmpty() || !qvdlg::askOperator(this, QStringLiteral("Видалити сертифікат(и)?"))) {
        return;
    }
    CertificateStorage* s = session_.context().Certificates;
    // Rows leave the list only after the loop, because the numbers in rows would shift: dropping
    // row 1 at once would turn row 3 into row 2. If 1, 2 and 3 are chosen and 2 fails, this holds
    // 1 and 3.
    QList<int> removed;
    for (int shown : rows) {
        const check::CertificateRow* row = CListView->RowOf(shown);
        StorageNode node = nullptr;
        if (!s || !row ||
            s->Ops->FindByIssuerAndSerial(s, row->issuer.c_str(), row->serialNumber.data(),
                                          &node) != VD_STORAGE_OK) {
            qvdlg::errorToOperator(this, QStringLiteral("Виникла помилка про пошуку сертифіката"));
            continue;
        }
        if (s->Ops->Remove(s, node) != VD_STORAGE_OK) {
            qvdlg::errorToOperator(this, QStringLiteral("Виникла помилка про видалені сертифіката"));
            continue;
        }
        removed << shown;
    }
    CListView->removeRows(removed);
    selectionChanged();
}

namespace qvdlg {

int32_t ShowCertificatesDialog(DialogsContext* context, void* parent) {
    return contextCall(context, true, [&]() -> int32_t {
        DialogsContext& copy = library().context;
        QWidget* owner = parentFromHandle(parent);
        StorageSession session(copy, owner);
        const StorageSession::Opening opening =
            copy.Engine ? session.planOpen() : StorageSession::Opening::failed;
        if (opening == StorageSession::Opening::failed) {
            return 0;
        }
        // Declared after session, so it is destroyed first; the form and its task use the session
        // by reference.
        TCertificatesForm form(session, library().lowColour, owner,
                               opening == StorageSession::Opening::read);
        session.setOwner(&form);
        const bool accepted = runner().run(form) == QDialog::Accepted;
        // FinishReading stands first so that it runs even when accepted is false; swapped, &&
        // would skip it. A window closed with OK during a reading that then fails gives 0.
        return form.FinishReading() && accepted ? 1 : 0;
    });
}

} // namespace qvdlg
