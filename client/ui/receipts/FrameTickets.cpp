/*
 * Gathers receipt files for one profile from disk, by drop or from the mail server, then opens
 * them and saves the result. SetProfileId creates the workspace and fills FDocuments, which the
 * later steps work on; each list row stores an index into it. The OK button first opens and, once
 * that succeeds, saves, because OpenExecute moves it to the other action. Long steps run between
 * ShowBusy and HideBusy, which switch the actions and FInterfaceBlocked so that a second step
 * cannot start meanwhile.
 */
#include "client/ui/receipts/FrameTickets.h"

#include "client/services/core/Dialogs.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "client/services/core/Utils.h"
#include "client/services/data/EmailAccount.h"
#include "client/services/mail/MailErrors.h"
#include "client/services/receipts/TicketsSaving.h"
#include "client/ui/receipts/FormViewTicket.h"
#include "client/ui/startup/SplashImpl.h"

#include "platform/qt/PlainText.h"
#include "platform/qt/Prompts.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace {

const QString kCategory = QStringLiteral("receive_tickets");

// The busy section of a long operation: the page is unblocked again on every path.
struct TBusy {
    // Must hold a callable: calling an empty std::function throws, and a throw out of the
    // destructor would end the program.
    std::function<void()> end;
    ~TBusy() { end(); }
};

} // namespace

TFrameTickets::TFrameTickets(QWidget* Parent) : TPageFrame(Parent) {
    setObjectName(QStringLiteral("FrameTickets"));
    setAcceptDrops(true);
    // The actions must exist before BuildListPage puts them on the tool bar and ties Cancel to one
    // of them.
    CreateActions();

    // BuildListPage calls this while it makes the bottom row, so both members are null before that
    // call and can be set up right after it.
    const auto extras = [this]() -> QList<QWidget*> {
        ToolButtonReceive = new QToolButton(this);
        LabelCount = plaintext::label(QStringLiteral("Всього квитанцій: 0"), this);
        return {ToolButtonReceive, LabelCount};
    };
    BuildListPage(QStringLiteral("Прийом та відкриття квитанцій"),
                  QStringLiteral("Вкажіть файли з квитанціями, які необхідно відкрити"), {2030, 2040}, extras);
    connect(ListView, &QTreeWidget::itemSelectionChanged, this, &TFrameTickets::SelectionChanged);
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* Item) { ViewItem(Item); });
    LabelCount->setObjectName(QStringLiteral("LabelCount"));
    LabelCount->hide();
    ToolButtonReceive->setObjectName(QStringLiteral("ToolButtonReceive"));
    // The tool button takes its text, enabled state and click from the action, so switching
    // ActionReceive is enough.
    ToolButtonReceive->setDefaultAction(ActionReceive);
    ToolButtonReceive->setToolButtonStyle(Qt::ToolButtonTextOnly);
    SetOkAction(ActionOpen);

    // The short single shot puts the question about mail off until SetProfileId has returned and
    // the event loop runs again.
    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    Timer->setInterval(50);
    connect(Timer, &QTimer::timeout, this, &TFrameTickets::TimerTimer);
    ButtonOK->setEnabled(false);
    // There is no workspace yet, so this shows the tool bar but leaves adding and receiving off
    // until SetProfileId has made one.
    SetToolsEnabled(true);
}

TFrameTickets::~TFrameTickets() {
    try {
        // The folder is stored only when a workspace exists. If no file was chosen, LastFolder
        // gives back the setting itself, so its value does not change.
        if (FWorkspace) {
            GetConfiguration()->WriteSetting(QStringLiteral("reports_catalog"), LastFolder());
        }
    } catch (...) {
        // a setting that cannot be written is no reason to fail leaving the page
    }
    if (FMailReceive) {
        FMailReceive->SetOnMessage({}); // a receiver handed in may outlive the page
    }
    FDocuments.clear();
    // The splash is created without a parent, so it is hidden here by hand.
    if (FSplash) {
        FSplash->Hide();
    }
}

void TFrameTickets::CreateActions() {
    NewListActions(QStringLiteral("Додати файл..."));
    ActionOpen = NewAction(QStringLiteral("Відкрити"), "ActionOpen");
    ActionReceive = NewAction(QStringLiteral("Прийняти квитанції"), "ActionReceive");
    ActionSaveUncryptedTicket = NewAction(QStringLiteral("Зберегти файл..."), "ActionSaveUncryptedTicket");
    ActionOpen->setEnabled(false);
    ActionSaveUncryptedTicket->setEnabled(false);
    connect(ActionOpen, &QAction::triggered, this, &TFrameTickets::OpenExecute);
    connect(ActionSave, &QAction::triggered, this, &TFrameTickets::SaveExecute);
    connect(ActionReceive, &QAction::triggered, this, &TFrameTickets::ReceiveExecute);
    connect(ActionFileAdd, &QAction::triggered, this, &TFrameTickets::FileAddExecute);
    connect(ActionFileDel, &QAction::triggered, this, &TFrameTickets::FileDelExecute);
    connect(ActionSaveUncryptedTicket, &QAction::triggered, this, &TFrameTickets::SaveUncryptedTicketExecute);
}

// Starts the page over: the old workspace, receiver, documents and rows go first, so an early
// return or a throw leaves an empty list. A negative id stops there with the tools off.
void TFrameTickets::SetProfileId(int32_t Value) {
    TPageFrame::SetProfileId(Value);
    FOpened = false;
    // After an earlier opening the button may still be on ActionSave.
    SetOkAction(ActionOpen);
    FWorkspace.reset();
    // The callback holds a raw pointer to the workspace just released, and a receiver handed in
    // can live on, so it is detached before the pointer is dropped.
    if (FMailReceive) {
        FMailReceive->SetOnMessage({});
    }
    FMailReceive.reset();
    FDocuments.clear();
    FillList();
    if (Value < 0) {
        SetToolsEnabled(false);
        return;
    }
    TProfile profile;
    // An unknown profile is thrown to the caller, while a workspace that cannot be set up is shown
    // here and leaves the tools off.
    if (!LoadProfile(Value, profile)) {
        throw EClientError(QStringLiteral("Профіль з ідентифікатором \"%1\" не знайдено.").arg(Value));
    }
    WriteLog(QStringLiteral("----відкриття квитанцій. профіль: ") + ProfileToString(profile), kCategory);
    try {
        FWorkspace = std::make_unique<TTicketsWorkspace>(profile, this);
    } catch (const EClientError& Error) {
        SetToolsEnabled(false);
        ShowError(Error.message(), this);
        return;
    }
    // Receiving is offered only to profiles with this setting; TimerTimer tests the same one
    // before it asks.
    ToolButtonReceive->setVisible(profile.SignAfterAction == asSendWiaEmail);
    SetToolsEnabled(true);
    ReloadDocuments();
    Timer->start();
}

void TFrameTickets::TimerTimer() {
    Timer->stop();
    // The state is tested when the timer fires, not when it was started. The question stands last,
    // so it is asked only when the list is empty and the profile has the mail setting.
    if (FWorkspace && FWorkspace->Profile().SignAfterAction == asSendWiaEmail && FDocuments.isEmpty() &&
        AskYesNo(QStringLiteral("Прийняти квитанції?"), this, kProductTitle) == prompts::IdYes) {
        ActionReceive->trigger();
    }
}

// Made at the first use and then kept, so cancelling is wired once. The cancel button stays hidden
// except while ReceiveExecute shows it.
ISplashPtr TFrameTickets::Splash() {
    if (!FSplash) {
        FSplash = CreateSplash(nullptr);
        FSplash->SetOnCancel([this] { AbortReceive(); });
        FSplash->SetCancelVisible(false);
    }
    return FSplash;
}

// An empty text blocks the page without a splash. A second call while busy only changes the
// message, which is how OnBusy in OpenExecute uses it.
void TFrameTickets::ShowBusy(const QString& Text) {
    if (!Text.isEmpty()) {
        Splash()->ShowMessage(Text);
    }
    FInterfaceBlocked = true;
    for (QAction* a : {ActionOpen, ActionSave, ActionReceive, ActionFileAdd, ActionFileDel, ActionCloseForm,
                       ActionSaveUncryptedTicket}) {
        a->setEnabled(false);
    }
}

// The actions are worked out anew from the list, the selection and the tool bar, not put back as
// they were, because the finished step may have changed all three.
void TFrameTickets::HideBusy() {
    if (FSplash && FSplash->GetVisible()) {
        FSplash->Hide();
    }
    // isVisible() is also false when the page itself is not on screen, while isHidden() tells of
    // the tool bar's own setting. The second test therefore still finds the tools on in a page
    // that is not shown.
    const bool tools = ToolBar->isVisible() || !ToolBar->isHidden();
    const bool selected = !ListView->selectedItems().isEmpty();
    ActionOpen->setEnabled(ListView->topLevelItemCount() > 0);
    ActionSave->setEnabled(true);
    ActionCloseForm->setEnabled(true);
    ActionReceive->setEnabled(tools && FWorkspace);
    ActionFileAdd->setEnabled(tools && FWorkspace);
    ActionFileDel->setEnabled(selected && tools);
    ActionSaveUncryptedTicket->setEnabled(selected && tools);
    FInterfaceBlocked = false;
}

// With the tools off, the tool bar is hidden and the context menu loses its three actions, so the
// files can no longer be changed from either.
void TFrameTickets::SetToolsEnabled(bool On) {
    ToolBar->setVisible(On);
    // Removing before adding gives the same menu in the same order however often this is called.
    ListView->removeAction(ActionFileDel);
    ListView->removeAction(ActionFileAdd);
    ListView->removeAction(ActionSaveUncryptedTicket);
    if (On) {
        ListView->addActions({ActionFileDel, ActionFileAdd, ActionSaveUncryptedTicket});
    }
    ActionReceive->setEnabled(On && FWorkspace);
    ActionFileAdd->setEnabled(On && FWorkspace);
    if (On) {
        SelectionChanged();
    }
}

void TFrameTickets::SelectionChanged() {
    const bool selected = !ListView->selectedItems().isEmpty() && !FInterfaceBlocked;
    ActionFileDel->setEnabled(selected);
    ActionSaveUncryptedTicket->setEnabled(selected);
}

bool TFrameTickets::ReloadDocuments() {
    FDocuments.clear();
    if (FWorkspace) {
        FDocuments = FWorkspace->Reload();
    }
    FillList();
    // When this runs inside a busy section, as in FileDelExecute, the action stays off and
    // HideBusy turns it on later by the row count.
    ActionOpen->setEnabled(!FDocuments.isEmpty() && !FInterfaceBlocked);
    return true;
}

// Rows, stored indexes and FRowOf are rebuilt together, so that row i shows document i.
void TFrameTickets::FillList() {
    ListView->clear();
    FRowOf.clear();
    for (int i = 0; i < FDocuments.size(); ++i) {
        AppendRow(i);
    }
    ShowCount();
    SelectionChanged();
}

void TFrameTickets::AppendRow(int Index) {
    const IDocumentPtr& document = FDocuments[Index];
    // Giving the list as parent appends the item at its end, so its row is the count minus one:
    // after three rows the fourth is row 3.
    auto* item = new QTreeWidgetItem(ListView, {QFileInfo(document->GetName()->GetOriginalFileName()).fileName(),
                                                TTicketsWorkspace::StatusText(document)});
    item->setData(0, Qt::UserRole, Index);
    FRowOf.insert(document.get(), ListView->topLevelItemCount() - 1);
}

void TFrameTickets::ShowCount() {
    LabelCount->setText(QStringLiteral("Всього квитанцій: %1").arg(FDocuments.size()));
    LabelCount->setVisible(!FDocuments.isEmpty());
}

void TFrameTickets::UpdateListItem(const IDocumentPtr& Document) {
    // The index is the two low bits of the agency value, so it cannot leave the four entries; a
    // value of 5 would read entry 1.
    static const QString kinds[] = {QStringLiteral("Невідома"), QStringLiteral("Норва"), QStringLiteral("Гарот"),
                                    QStringLiteral("УкрСтат")};
    // A document without a row gives -1, for which topLevelItem() returns null, and the call does
    // nothing.
    QTreeWidgetItem* item = ListView->topLevelItem(FRowOf.value(Document.get(), -1));
    if (!item) {
        return;
    }
    item->setText(0, QFileInfo(Document->GetName()->GetOriginalFileName()).fileName());
    // The second column shows the recipient kind until the list is filled again.
    item->setText(1, kinds[Document->GetName()->GetAgency() & 3]);
    item->setText(2, TTicketsWorkspace::StatusText(Document));
}

// The mail callback calls this while Receive is still running. The count is left alone here, as
// ReceiveExecute shows it once at the end.
void TFrameTickets::AddReceived(const QStringList& Paths) {
    for (const QString& path : Paths) {
        if (!FWorkspace->InWorkingFolder(path)) {
            continue; // another profile's receipt: its own page lists it
        }
        // A receipt that cannot be read is logged and skipped, so it does not end the fetch of the
        // others.
        try {
            FDocuments << FWorkspace->ReadDocument(path);
        } catch (...) {
            WriteLog(QStringLiteral("квитанцію не вдалося прочитати: ") + path, kCategory);
            continue;
        }
        AppendRow(int(FDocuments.size()) - 1);
    }
}

int TFrameTickets::DocumentsRead() const {
    return FWorkspace ? FWorkspace->DocumentsRead() : 0;
}

// A receiver handed in through FReceiver goes before the profile's mail account. The result is
// null without a workspace or a default account, so callers must test it.
IMailReceivePtr TFrameTickets::GetMailReceive() {
    if (FMailReceive || !FWorkspace) {
        return FMailReceive;
    }
    IMailReceivePtr receiver = FReceiver;
    if (!receiver) {
        receiver = AccountReceiver();
        if (!receiver) {
            return nullptr;
        }
    }
    TTicketsWorkspace* workspace = FWorkspace.get();
    // The callback captures the page and the workspace as raw pointers, which is why SetProfileId
    // and the destructor detach it.
    receiver->SetOnMessage([this, workspace](const IMailMessagePtr& Message, bool& ADelete) {
        AddReceived(workspace->MailMessageReceived(Message, ADelete));
    });
    FMailReceive = receiver;
    return FMailReceive;
}

IMailReceivePtr TFrameTickets::AccountReceiver() {
    TEmailAccount account;
    if (!LoadDefaultEmailAccount(FWorkspace->Profile().Id, account)) {
        return nullptr;
    }
    // Each arg() call fills the lowest numbers still open, so the calls must follow the order %1
    // to %8; the numeric values need calls of their own between the strings. The password is not
    // logged.
    WriteLog(QStringLiteral("мейл-акаунт: pop=(%1:%2 %3, user=%4) smtp=(%5:%6 %7, user=%8)")
                 .arg(account.POPHost, account.POPPort)
                 .arg(int(account.POPSecure))
                 .arg(account.POPUser, account.SMTPHost, account.SMTPPort)
                 .arg(int(account.SMTPSecure))
                 .arg(account.SMTPUser),
             kCategory);
    IMailReceivePtr receiver = CreateMailReceive();
    receiver->SetHost(account.POPHost);
    receiver->SetPort(account.POPPort);
    receiver->SetSecure(account.POPSecure);
    receiver->SetUserLogin(account.POPUser);
    receiver->SetPassword(account.POPPassword);
    return receiver;
}

// The receiver is cached, so during a fetch this reaches the same one that is receiving.
void TFrameTickets::AbortReceive() {
    if (IMailReceivePtr receiver = GetMailReceive()) {
        receiver->Abort();
    }
}

void TFrameTickets::ReceiveExecute() {
    IMailReceivePtr receiver = GetMailReceive();
    if (!receiver) {
        ShowError(QStringLiteral("Не знайдено основного облікового запису електронної пошти. Перевірте установки "
                                 "профілю."),
                  this);
        return;
    }
    // The masks limit whose letters are taken. Without one the fetch is refused, and both checks
    // come before ShowBusy, so the page stays usable.
    const QString masks = TTicketsWorkspace::GatewayMask();
    if (masks.isEmpty()) {
        ShowError(QStringLiteral("У параметрах програми не вказано жодної адреси шлюзу, тому невідомо, від кого "
                                 "приймати квитанції. Зверніться до постачальника програми."),
                  this);
        return;
    }
    ShowBusy(QStringLiteral("Прийом квитанцій. Зачекайте..."));
    Splash()->SetCancelVisible(true);
    {
        // Runs when the block ends, by a throw too, so the messages further down appear with the
        // splash hidden and the page unblocked.
        TBusy busy{[this] {
            if (FSplash) {
                FSplash->SetCancelVisible(false);
            }
            ShowCount(); // the letters' receipts were added row by row; the total is shown once
            HideBusy();
        }};
        FWorkspace->TakeLettersLeftText(); // notes of an earlier fetch that ended in a throw
        // The callback adds to FDocuments while Receive runs, so a different size afterwards means
        // that receipts were added.
        const qsizetype before = FDocuments.size();
        const bool found = receiver->Receive(masks);
        if (FDocuments.size() != before) {
            WriteLog(QStringLiteral("квитанцій всього: %1").arg(FDocuments.size()), kCategory);
        }
        if (receiver->GetErrorCode() != 0) {
            WriteLog(QStringLiteral("помилка POP-компоненту: ") + receiver->GetSessionLog(), kCategory);
        }
        if (receiver->GetTerminatedByUser()) {
            WriteLog(QStringLiteral("отримання пошти перервано користувачем"), kCategory);
        } else if (!found && receiver->GetErrorCode() == 0) {
            WriteLog(QStringLiteral("повідомлення на сервері відсутні"), kCategory);
        }
    }
    if (receiver->GetTerminatedByUser()) {
        FWorkspace->TakeLettersLeftText(); // nothing is shown after an abort
        return;
    }
    // Letters left on the server for their attachments are told with whatever else is told.
    const QString left = FWorkspace->TakeLettersLeftText();
    // Puts the note about left letters after a blank line, or returns the text alone when there is
    // none.
    const auto withLeft = [&left](const QString& Text) {
        return left.isEmpty() ? Text : Text + QStringLiteral("\r\n\r\n") + left;
    };
    // At most one message is shown: a warning for left letters, an error for any other code, and
    // with no code a warning only if there is a note.
    if (receiver->GetErrorCode() == MAIL_ERR_LETTER_LEFT) {
        // Some letters left on the server, the others received: a warning, not a failure.
        ShowWarning(withLeft(receiver->ErrorText()), this);
    } else if (receiver->GetErrorCode() != 0) {
        ShowError(withLeft(QStringLiteral("Помилка при отриманні пошти: \r\n\r\n%1").arg(receiver->ErrorText())), this);
    } else if (!left.isEmpty()) {
        ShowWarning(left, this);
    }
}

void TFrameTickets::AddTicketFiles(const QStringList& Paths) {
    if (!FWorkspace || Paths.isEmpty()) {
        return;
    }
    try {
        FWorkspace->AddTicketFiles(Paths);
    } catch (const EClientError& Error) {
        ShowError(Error.message(), this);
    }
    // The list is read again after an error too, as some of the files may have been added before
    // it.
    ReloadDocuments();
}

void TFrameTickets::FileAddExecute() {
    // A cancelled choice gives an empty list, which AddTicketFiles ignores.
    AddTicketFiles(ChooseFiles(ActionFileAdd->text(),
                               QStringLiteral("Файли квитанцій (*.RPL *.XML *.rpl *.xml)|*.RPL;*.XML;*.rpl;*.xml|Всі файли|*")));
}

void TFrameTickets::hideEvent(QHideEvent* Event) {
    // A page left before the timer fires must not ask about mail any more.
    Timer->stop();
    TPageFrame::hideEvent(Event);
}

void TFrameTickets::dragEnterEvent(QDragEnterEvent* Event) {
    // Qt sends the drop only to a widget that accepted the drag here, so a blocked page or one
    // without a workspace gets none.
    if (Event->mimeData()->hasUrls() && !FInterfaceBlocked && FWorkspace) {
        Event->acceptProposedAction();
    }
}

void TFrameTickets::dropEvent(QDropEvent* Event) {
    const QStringList paths = DroppedFiles(Event);
    Event->acceptProposedAction();
    // Tested again, because the page may have become busy after the drag entered it.
    if (!FInterfaceBlocked) {
        AddTicketFiles(paths);
    }
}

void TFrameTickets::FileDelExecute() {
    if (ListView->selectedItems().isEmpty() ||
        AskYesNo(QStringLiteral("Якщо квитанції було прийнято електронною поштою, видалення призведе до їх втрати."
                                "\r\n\r\nВи дійсно бажаєте видалити файли квитанцій?"),
                 this, kProductTitle) != prompts::IdYes) {
        return;
    }
    ShowBusy(QStringLiteral("Видалення файлів. Зачекайте..."));
    TBusy busy{[this] { HideBusy(); }};
    // Neither the rows nor FDocuments change inside the loop, so the stored indexes stay valid;
    // the list is read again after the last file.
    for (QTreeWidgetItem* item : ListView->selectedItems()) {
        // value() gives a null document for an index out of range, and the row is then skipped.
        const IDocumentPtr document = FDocuments.value(item->data(0, Qt::UserRole).toInt());
        if (!document) {
            continue;
        }
        const QString path = document->GetName()->GetOriginalFileName();
        if (QFileInfo::exists(path)) {
            ForceDeleteFile(path);
        }
        WriteLog(QStringLiteral("файл видалено: ") + path, kCategory);
    }
    ReloadDocuments();
}

void TFrameTickets::OpenExecute() {
    if (!FWorkspace || FDocuments.isEmpty() || FInterfaceBlocked) {
        return;
    }
    // HideBusy looks at the tool bar to decide on adding, removing and receiving, so hiding it
    // first keeps them off after a successful opening.
    SetToolsEnabled(false);
    ShowBusy(QString());
    bool opened = false;
    try {
        // A crypto manager handed in goes before the common one.
        TTicketsOpening opening(FWorkspace->Profile(), FCrypto ? FCrypto : GetCryptoManager(), this);
        opening.OnBusy = [this](const QString& Text) { ShowBusy(Text); };
        opening.OnIdle = [this] { HideBusy(); };
        // Pump lets the window redraw between documents, and each finished one updates its row
        // through the last callback.
        opened = opening.Open(FDocuments, Pump, [this](const IDocumentPtr& Document) { UpdateListItem(Document); });
        if (opened) {
            // Filling the list again puts the status back in the second column, where
            // UpdateListItem had shown the recipient kind.
            FillList();
        }
    } catch (const EClientError& Error) {
        ShowError(Error.message(), this);
    }
    if (opened) {
        FOpened = true;
        // HideBusy below enables ActionSave, and the action's changed signal then enables the OK
        // button as well.
        SetOkAction(ActionSave);
        HideBusy(); // the tool bar stays off
        return;
    }
    // Without success the documents are read anew from the workspace. The tools come back before
    // HideBusy, which reads the tool bar's state.
    ReloadDocuments();
    SetToolsEnabled(true);
    HideBusy();
}

void TFrameTickets::SaveExecute() {
    if (!FWorkspace || FInterfaceBlocked) {
        return;
    }
    // Kept outside the block, so that the busy state ends before the page closes: ShowBusy
    // switches ActionCloseForm off, and CanClose may be asked.
    bool saved = false;
    {
        ShowBusy(QStringLiteral("Збереження квитанцій. Зачекайте..."));
        TBusy busy{[this] { HideBusy(); }};
        try {
            saved = TTicketsSaving(FWorkspace->Profile(), this).Save(FDocuments, Pump);
        } catch (const EClientError& Error) {
            WriteLog(QStringLiteral("помилка збереження квитанцій: ") + Error.message(), kCategory);
            ShowError(Error.message(), this);
        }
    }
    if (saved) {
        ActionCloseForm->trigger();
    }
}

void TFrameTickets::SaveUncryptedTicketExecute() {
    // Saves a single receipt even when several rows are selected: the current row, or else the
    // first selected one.
    QTreeWidgetItem* item = ListView->currentItem();
    if (!item && !ListView->selectedItems().isEmpty()) {
        item = ListView->selectedItems().first();
    }
    const IDocumentPtr document = item ? FDocuments.value(item->data(0, Qt::UserRole).toInt()) : nullptr;
    if (!document) {
        return;
    }
    prompts::FileDialogRequest request;
    request.title = QStringLiteral("Збереження квитанції");
    request.defaultName = QFileInfo(document->GetName()->GetOriginalFileName()).fileName();
    const std::optional<QString> path = prompts::service().saveFile(request, this);
    if (!path || path->isEmpty()) {
        return;
    }
    try {
        TTicketsSaving::SaveContent(document, *path);
    } catch (const EClientError& Error) {
        ShowError(Error.message(), this);
    }
}

void TFrameTickets::ViewItem(QTreeWidgetItem* Item) {
    const IDocumentPtr document = Item ? FDocuments.value(Item->data(0, Qt::UserRole).toInt()) : nullptr;
    // Only an opened receipt can be shown, so a double click does nothing on a document that has
    // not reached that status.
    if (!document || document->GetStatus() != dsOpened || FInterfaceBlocked) {
        return;
    }
    ShowTicket(ViewedTicket(document, SystemClock()), this);
}
