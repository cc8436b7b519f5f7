// See TypedCertificatesForm.h.
#include "dialogs/storage/TypedCertificatesForm.h"

#include "dialogs/check/GetOrCheckCertificateForm.h"
#include "dialogs/common/DialogRunner.h"
#include "dialogs/common/Labels.h"
#include "dialogs/common/OperatorMessages.h"
#include "dialogs/common/Pictures.h"
#include "dialogs/common/WindowHost.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/storage/StorageSession.h"
#include "platform/Cp1251.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

using namespace qvdlg::storage;

namespace qvdlg::storage {

// Lets the operator choose one stored certificate, or tick several, and packs the choice into a
// result for the library's callers. A caller sets title, check boxes and filter, then calls
// PrepareAutoPick, which fills the list and may settle the choice without showing the window. In
// single mode the form holds a certificate reference until TakeChosen hands it over; in ticked
// mode the rows are read after OK. GetTypedCertificates drives this sequence, and its result is an
// engine-allocated array of holder blocks that FreeTypedCertificates takes apart.
int titlePicture(int32_t kind, int32_t subKind) {
    switch (kind) {
    case 1: return 0;
    // Subkinds 2 and 3 have their own pictures and others share picture 1. In kind 4 below,
    // subkinds 1 and 2 give 6 and 7, and the rest fall back to 4, the picture of kind 3.
    case 2: return subKind == 2 ? 2 : subKind == 3 ? 3 : 1;
    case 3: return 4;
    case 4: return subKind == 1 ? 6 : subKind == 2 ? 7 : 4;
    default: return 5;
    }
}

// The positions are the numbers titlePicture returns, so the order must not change: kind 4 with
// subkind 1 gives 6, the seventh picture.
QList<QPixmap> subjectTypeImageList(bool lowColour) {
    const QColor ca(60, 100, 170), server(120, 80, 160), user(60, 140, 60);
    return {glyphPicture(ca, "Ц", 32, lowColour),     glyphPicture(server, "С", 32, lowColour),
            glyphPicture(server, "T", 32, lowColour), glyphPicture(server, "O", 32, lowColour),
            glyphPicture(user, "К", 32, lowColour),   glyphPicture(QColor(90, 90, 90), "?", 32, lowColour),
            glyphPicture(user, "А", 32, lowColour),   glyphPicture(user, "Б", 32, lowColour)};
}

} // namespace qvdlg::storage

TTypedCertificatesForm::TTypedCertificatesForm(StorageSession& session, bool lowColour,
                                               QWidget* parent)
    : QDialog(parent), session_(session), lowColour_(lowColour) {
    setObjectName(QStringLiteral("TTypedCertificatesForm"));
    setWindowTitle(QStringLiteral("Сертифікати"));
    TypeListView = new QListWidget(this);
    TypeListView->setObjectName(QStringLiteral("TypeListView"));
    TypeListView->setFrameShape(QFrame::NoFrame);
    TypeListView->setIconSize(QSize(32, 32));
    TypeListView->setFixedHeight(40);
    // The strip only shows the title: a selection is undone at once.
    connect(TypeListView, &QListWidget::itemSelectionChanged, TypeListView,
            &QListWidget::clearSelection);
    CListView = new CertificateListView(lowColour, this, false);
    QLabel* searchLabel =
        qvdlg::makeLabel(QStringLiteral("Пошук за власником:"), "SearchLabel", this);
    SearchEdit = new QLineEdit(this);
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    searchLabel->setBuddy(SearchEdit);
    auto makeButton = [this](const QString& text, const char* name) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        // In a dialog an auto-default button becomes the default while it has the focus; switching
        // this off keeps Enter with OKButton, the one set as default below.
        button->setAutoDefault(false);
        return button;
    };
    CheckButton = makeButton(QStringLiteral("Перевірити"), "CheckButton");
    OKButton = makeButton(QStringLiteral("ОК"), "OKButton");
    OKButton->setDefault(true);
    CancelButton = makeButton(QStringLiteral("Відміна"), "CancelButton");

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    viewAction_ = PopupMenu->addAction(QStringLiteral("Переглянути"), this,
                                       &TTypedCertificatesForm::ViewClick);
    checkAction_ = PopupMenu->addAction(QStringLiteral("Перевірити"), this,
                                        &TTypedCertificatesForm::CheckClick);
    separator_ = PopupMenu->addSeparator();
    allAction_ = PopupMenu->addAction(QStringLiteral("Всі"), this,
                                      [this] { CListView->setAllChecked(true); });
    noneAction_ = PopupMenu->addAction(QStringLiteral("Жодного"), this,
                                       [this] { CListView->setAllChecked(false); });
    // Without this policy the list would not emit customContextMenuRequested.
    CListView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the coordinates of the list's viewport, not of its frame, so the
    // viewport does the mapping.
    connect(CListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu->popup(CListView->viewport()->mapToGlobal(at)); });

    connect(SearchEdit, &QLineEdit::textChanged, CListView, &CertificateListView::searchOwner);
    connect(CListView, &SortedListView::rowSelectionChanged, this,
            &TTypedCertificatesForm::selectionChanged);
    connect(CListView, &SortedListView::rowDoubleClicked, this, &TTypedCertificatesForm::DoubleClick);
    connect(CheckButton, &QPushButton::clicked, this, &TTypedCertificatesForm::CheckClick);
    connect(OKButton, &QPushButton::clicked, this, &TTypedCertificatesForm::OKClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* search = new QHBoxLayout;
    search->addWidget(searchLabel);
    search->addWidget(SearchEdit, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CheckButton);
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TypeListView);
    layout->addWidget(CListView, 1);
    layout->addLayout(search);
    layout->addLayout(buttons);
    resize(720, 420);
    // Comes after the menu is built, because it hides the separator and the two tick actions.
    SetCheckBoxes(false);
}

// Releases a certificate that was chosen but not taken, for example one picked in advance in a
// window the operator then cancelled.
TTypedCertificatesForm::~TTypedCertificatesForm() {
    choose(nullptr);
}

// Replaces the previous title. A picture number outside the list gives an empty pixmap, since
// value() returns a default for a bad index.
void TTypedCertificatesForm::SetTitle(const QString& text, int picture) {
    TypeListView->clear();
    new QListWidgetItem(subjectTypeImageList(lowColour_).value(picture),
                        QStringLiteral(" ") + text, TypeListView);
}

// Also switches the meaning of OK and double click, which ask the list whether it is checkable.
// Call it before PrepareAutoPick, which picks nothing while boxes are on.
void TTypedCertificatesForm::SetCheckBoxes(bool on) {
    CListView->setCheckable(on);
    separator_->setVisible(on);
    allAction_->setVisible(on);
    noneAction_->setVisible(on);
}

// Takes over the caller's reference to the certificate. A different certificate held until now is
// released; nullptr just drops the held one.
void TTypedCertificatesForm::choose(OstObject* certificate) {
    if (chosen_ && chosen_ != certificate) {
        chosen_->ops->Release(chosen_);
    }
    chosen_ = certificate;
}

// Clearing the field passes ownership on: the destructor then has nothing to release, and a second
// call returns nullptr.
OstObject* TTypedCertificatesForm::TakeChosen() {
    OstObject* taken = chosen_;
    chosen_ = nullptr;
    return taken;
}

// The list is filled whatever the return value, and filled_ keeps the first show from filling it
// again. The filter must therefore be set beforehand. False also comes back when the only row's
// certificate can't be fetched from the storage.
bool TTypedCertificatesForm::PrepareAutoPick() {
    CListView->Fill(session_.rows(filter_));
    filled_ = true;
    if (CListView->checkable() || CListView->rowCount() != 1) {
        return false;
    }
    OstObject* certificate = CListView->certificateOf(session_.context(), CListView->rowAt(0));
    if (!certificate) {
        return false;
    }
    choose(certificate);
    return true;
}

void TTypedCertificatesForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Fills the list only if PrepareAutoPick has not done so, then sets the buttons to match the
// selection.
void TTypedCertificatesForm::FormShow() {
    if (!filled_) {
        CListView->Fill(session_.rows(filter_));
        filled_ = true;
    }
    selectionChanged();
}

// OKButton is left enabled without a selection, since OKClick answers that case with a warning.
void TTypedCertificatesForm::selectionChanged() {
    const bool selected = CListView->currentRow() >= 0 && !CListView->selectedRows().isEmpty();
    CheckButton->setEnabled(selected);
    viewAction_->setEnabled(selected);
    checkAction_->setEnabled(selected);
}

// With check boxes on, accepting stores nothing in the form: the caller reads the ticked rows
// afterwards, so at least one tick is required here. Without them, the selected certificate is
// fetched and held before the window closes.
void TTypedCertificatesForm::OKClick() {
    if (CListView->checkable()) {
        if (CListView->checkedRows().isEmpty()) {
            qvdlg::warnOperator(this, QStringLiteral("Сертифікати не вибрані"));
            return;
        }
        accept();
        return;
    }
    const QList<int> selected = CListView->selectedRows();
    if (selected.isEmpty()) {
        qvdlg::warnOperator(this, QStringLiteral("Сертифікат не вибраний"));
        return;
    }
    OstObject* certificate = CListView->certificateOf(session_.context(), selected.first());
    if (!certificate) {
        return; // the storage no longer holds it: the window stays
    }
    choose(certificate);
    accept();
}

// A double click confirms the row in single mode. In ticked mode it opens the viewer instead,
// because one row is not the whole choice.
void TTypedCertificatesForm::DoubleClick() {
    if (CListView->selectedRows().isEmpty()) {
        return;
    }
    if (CListView->checkable()) {
        ViewClick();
    } else {
        OKClick();
    }
}

void TTypedCertificatesForm::ViewClick() {
    const QList<int> selected = CListView->selectedRows();
    if (selected.isEmpty()) {
        return;
    }
    OstObject* certificate = CListView->certificateOf(session_.context(), selected.first());
    if (!certificate) {
        return;
    }
    session_.view(false, certificate, this);
    // The reference from certificateOf is ours; it is released only after the modal viewer has
    // closed.
    certificate->ops->Release(certificate);
}

void TTypedCertificatesForm::CheckClick() {
    const QList<int> selected = CListView->selectedRows();
    if (selected.isEmpty()) {
        return;
    }
    qvdlg::CheckListedCertificate(*CListView, selected.first(), this);
}

namespace qvdlg {

namespace {

// A holder block of the engine's pages with one certificate in it.
void* holderOf(PkiEngine* e, OstObject* certificate) {
    // The block holds just the pointer and takes over the certificate's reference. If the
    // allocation fails, null is returned and the caller still has to release the certificate.
    void* holder = e->Ops->AllocatePages(e, sizeof(OstObject*));
    if (holder) {
        *static_cast<OstObject**>(holder) = certificate;
    }
    return holder;
}

// Undoes what fillResult builds: for each slot the certificate, then its holder, and last the
// array itself. Empty slots and holders with a null certificate are tolerated.
void freeItems(PkiEngine* e, void** items, int32_t count) {
    if (!items) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (!items[i]) {
            continue;
        }
        OstObject* certificate = *static_cast<OstObject**>(items[i]);
        if (certificate) {
            certificate->ops->Release(certificate);
        }
        e->Ops->FreePages(e, items[i]);
    }
    e->Ops->FreePages(e, items);
}

// Returns 1 with the array handed to result, or 0 after giving back what was allocated and
// referenced on the way.
int32_t fillResult(TTypedCertificatesForm& form, DialogsContext& context, bool single,
                   TypedCertificates& result) {
    PkiEngine* e = context.Engine;
    if (single) {
        OstObject* chosen = form.TakeChosen();
        if (!chosen) {
            return 0;
        }
        auto** items = static_cast<void**>(e->Ops->AllocatePages(e, sizeof(void*)));
        // A failed array allocation also ends in a null holder, so the one test below covers both
        // failures. The certificate came from TakeChosen, so it must be released here.
        void* holder = items ? holderOf(e, chosen) : nullptr;
        if (!holder) {
            chosen->ops->Release(chosen);
            if (items) {
                e->Ops->FreePages(e, items);
            }
            return 0;
        }
        items[0] = holder;
        result.Count = 1;
        result.Items = items;
        return 1;
    }
    const QList<int> ticked = form.TickedRows();
    // Room for at least one pointer is requested, so the size is not zero: no ticks ask for one
    // slot, three ticks for three.
    auto** items = static_cast<void**>(
        e->Ops->AllocatePages(e, static_cast<uint32_t>(sizeof(void*) * std::max<qsizetype>(1, ticked.size()))));
    if (!items) {
        return 0;
    }
    std::memset(items, 0, sizeof(void*) * std::max<qsizetype>(1, ticked.size()));
    int32_t filled = 0;
    for (int row : ticked) {
        OstObject* certificate = form.CListView->certificateOf(context, row);
        void* holder = certificate ? holderOf(e, certificate) : nullptr;
        // One row that can't be fetched or wrapped discards the whole result, not just that row.
        // If the third of three fails, its own certificate is released here when there is one, and
        // freeItems handles the two already filled.
        if (!holder) {
            if (certificate) {
                certificate->ops->Release(certificate);
            }
            freeItems(e, items, filled);
            result.Count = 0;
            result.Items = nullptr;
            return 0;
        }
        items[filled++] = holder;
    }
    result.Count = filled;
    result.Items = items;
    return 1;
}

} // namespace

// Returns 1 only when a result was filled; a cancelled window, a storage that does not open or a
// missing engine gives 0.
int32_t GetTypedCertificates(DialogsContext* context, const TypedCertificatesRequest* request,
                             TypedCertificates* result, void* parent) {
    if (!request || !result) {
        return 0;
    }
    return contextCall(context, true, [&]() -> int32_t {
        DialogsContext& copy = library().context;
        if (!copy.Engine) {
            return 0;
        }
        QWidget* owner = parentFromHandle(parent);
        storage::StorageSession session(copy, owner);
        if (!session.open()) {
            return 0;
        }
        TTypedCertificatesForm form(session, library().lowColour, owner);
        // From here on the session's boxes belong to the form. The form is declared after the
        // session, so it is destroyed first, and the session's owner pointer then becomes null.
        session.setOwner(&form);
        // Title is a fixed-size field that may be filled to the end without a terminator, so the
        // length is limited to its size before the conversion from CP1251.
        const QByteArray title(request->Title, static_cast<int>(strnlen(request->Title,
                                                                        sizeof request->Title)));
        form.SetTitle(QString::fromStdString(platform::cp1251ToUtf8(title.toStdString())),
                      storage::titlePicture(request->Kind, request->SubKind));
        const bool single = request->SingleChoice != 0;
        form.SetCheckBoxes(!single);
        form.SetFilter({request->Flag != 0, request->Kind, request->SubKind});
        const bool picked = form.PrepareAutoPick();
        // The window is skipped only when a lone certificate was picked and the caller asked for
        // AutoPick. With several choices allowed, picked is false, so the window is shown. If
        // AutoPick is off, a picked certificate stays held while the window runs and is released
        // with the form on cancel.
        if ((!picked || !request->AutoPick) && runner().run(form) != QDialog::Accepted) {
            return 0;
        }
        return fillResult(form, copy, single, *result);
    });
}

// The pages go back through this context's Engine, so it has to be the engine that allocated them.
// Count and Items are reset afterwards, which makes a second call on the same result harmless.
void FreeTypedCertificates(const DialogsContext* context, TypedCertificates* result) {
    if (!context || !result || !context->Engine) {
        return;
    }
    freeItems(context->Engine, result->Items, result->Items ? result->Count : 0);
    result->Count = 0;
    result->Items = nullptr;
}

} // namespace qvdlg
