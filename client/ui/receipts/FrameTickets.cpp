#include "client/ui/receipts/FrameTickets.h"

#include "client/services/core/Dialogs.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "client/services/core/Utils.h"
#include "client/services/data/EmailAccount.h"
#include "client/ui/main/NotYetAvailable.h"
#include "client/ui/startup/SplashImpl.h"

#include "platform/qt/Prompts.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kCategory = QStringLiteral("receive_tickets");

QLabel* PlainLabel(const QString& Text, QWidget* Parent) {
    auto* label = new QLabel(Text, Parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The busy section of a long operation: the page is unblocked again on every path.
struct TBusy {
    std::function<void()> end;
    ~TBusy() { end(); }
};

} // namespace

TFrameTickets::TFrameTickets(QWidget* Parent) : TPageFrame(Parent) {
    setObjectName(QStringLiteral("FrameTickets"));
    setAcceptDrops(true);
    CreateActions();

    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    auto* title = PlainLabel(QStringLiteral("Прийом та відкриття квитанцій"), header);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    title->setFont(bold);
    headerLayout->addWidget(title);
    headerLayout->addWidget(PlainLabel(QStringLiteral("Вкажіть файли з квитанціями, які необхідно відкрити"), header));

    ToolBar = new QToolBar(this);
    ToolBar->addAction(ActionFileAdd);
    ToolBar->addAction(ActionFileDel);

    ListView = new QTreeWidget(this);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setColumnCount(2);
    ListView->setHeaderLabels({QStringLiteral("Файл"), QStringLiteral("Стан")});
    ListView->setRootIsDecorated(false);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setContextMenuPolicy(Qt::ActionsContextMenu);
    ListView->header()->resizeSection(0, 400);
    ListView->header()->resizeSection(1, 200);
    connect(ListView, &QTreeWidget::itemSelectionChanged, this, &TFrameTickets::SelectionChanged);

    auto* help = new QPushButton(QStringLiteral("?"), this);
    help->setToolTip(QStringLiteral("Допомога"));
    help->setFixedWidth(32);
    LabelCount = PlainLabel(QStringLiteral("Всього квитанцій: 0"), this);
    LabelCount->setObjectName(QStringLiteral("LabelCount"));
    LabelCount->hide();
    ToolButtonReceive = new QToolButton(this);
    ToolButtonReceive->setObjectName(QStringLiteral("ToolButtonReceive"));
    ToolButtonReceive->setDefaultAction(ActionReceive);
    ToolButtonReceive->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ButtonOK = new QPushButton(ActionOpen->text(), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    connect(ButtonOK, &QPushButton::clicked, ActionOpen, &QAction::trigger);
    connect(ActionOpen, &QAction::changed, this, [this] { ButtonOK->setEnabled(ActionOpen->isEnabled()); });
    ButtonCancel = new QPushButton(ActionCloseForm->text(), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    connect(ButtonCancel, &QPushButton::clicked, ActionCloseForm, &QAction::trigger);
    connect(ActionCloseForm, &QAction::changed, this, [this] { ButtonCancel->setEnabled(ActionCloseForm->isEnabled()); });

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(help);
    bottom->addWidget(ToolButtonReceive);
    bottom->addWidget(LabelCount);
    bottom->addStretch();
    bottom->addWidget(ButtonOK);
    bottom->addWidget(ButtonCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(header);
    layout->addWidget(ToolBar);
    layout->addWidget(ListView, 1);
    layout->addLayout(bottom);

    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    Timer->setInterval(50);
    connect(Timer, &QTimer::timeout, this, &TFrameTickets::TimerTimer);
    ButtonOK->setEnabled(false);
    SetToolsEnabled(true);
}

TFrameTickets::~TFrameTickets() {
    try {
        if (FWorkspace) {
            GetConfiguration()->WriteSetting(QStringLiteral("reports_catalog"),
                                             FLastChosenFile.isEmpty() ? GetConfiguration()->ReadSetting(QStringLiteral("reports_catalog"))
                                                                       : QFileInfo(FLastChosenFile).absolutePath());
        }
    } catch (...) {
        // a setting that cannot be written is no reason to fail leaving the page
    }
    FDocuments.clear();
    if (FSplash) {
        FSplash->Hide();
    }
}

void TFrameTickets::CreateActions() {
    auto make = [this](const QString& Text, const char* Name) {
        auto* action = new QAction(Text, this);
        action->setObjectName(QLatin1String(Name));
        return action;
    };
    ActionOpen = make(QStringLiteral("Відкрити"), "ActionOpen");
    ActionSave = make(QStringLiteral("Завершити"), "ActionSave");
    ActionReceive = make(QStringLiteral("Прийняти квитанції"), "ActionReceive");
    ActionFileAdd = make(QStringLiteral("Додати файл..."), "ActionFileAdd");
    ActionFileDel = make(QStringLiteral("Видалити файл"), "ActionFileDel");
    ActionCloseForm = make(QStringLiteral("Скасувати"), "ActionCloseForm");
    ActionSaveUncryptedTicket = make(QStringLiteral("Зберегти файл..."), "ActionSaveUncryptedTicket");
    ActionFileDel->setEnabled(false);
    ActionOpen->setEnabled(false);
    ActionSaveUncryptedTicket->setEnabled(false);
    connect(ActionOpen, &QAction::triggered, this, &TFrameTickets::OpenExecute);
    connect(ActionSave, &QAction::triggered, this, &TFrameTickets::SaveExecute);
    connect(ActionReceive, &QAction::triggered, this, &TFrameTickets::ReceiveExecute);
    connect(ActionFileAdd, &QAction::triggered, this, &TFrameTickets::FileAddExecute);
    connect(ActionFileDel, &QAction::triggered, this, &TFrameTickets::FileDelExecute);
    connect(ActionSaveUncryptedTicket, &QAction::triggered, this, &TFrameTickets::SaveUncryptedTicketExecute);
    connect(ActionCloseForm, &QAction::triggered, this, [this] {
        if (QWidget* top = window()) {
            top->close(); // the main window goes back to its start page
        }
    });
}

void TFrameTickets::SetProfileId(int32_t Value) {
    TPageFrame::SetProfileId(Value);
    FWorkspace.reset();
    FMailReceive.reset();
    FDocuments.clear();
    FillList();
    if (Value < 0) {
        SetToolsEnabled(false);
        return;
    }
    TProfile profile;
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
    ToolButtonReceive->setVisible(profile.SignAfterAction == asSendWiaEmail);
    SetToolsEnabled(true);
    ReloadDocuments();
    Timer->start();
}

void TFrameTickets::TimerTimer() {
    Timer->stop();
    if (FWorkspace && FWorkspace->Profile().SignAfterAction == asSendWiaEmail && FDocuments.isEmpty() &&
        AskYesNo(QStringLiteral("Прийняти квитанції?"), this, kProductTitle) == prompts::IdYes) {
        ActionReceive->trigger();
    }
}

ISplashPtr TFrameTickets::Splash() {
    if (!FSplash) {
        FSplash = CreateSplash(nullptr);
        FSplash->SetOnCancel([this] { AbortReceive(); });
        FSplash->SetCancelVisible(false);
    }
    return FSplash;
}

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

void TFrameTickets::HideBusy() {
    if (FSplash && FSplash->GetVisible()) {
        FSplash->Hide();
    }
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

void TFrameTickets::SetToolsEnabled(bool On) {
    ToolBar->setVisible(On);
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
    ActionOpen->setEnabled(!FDocuments.isEmpty() && !FInterfaceBlocked);
    return true;
}

void TFrameTickets::FillList() {
    ListView->clear();
    for (int i = 0; i < FDocuments.size(); ++i) {
        const IDocumentPtr& document = FDocuments[i];
        auto* item = new QTreeWidgetItem(ListView, {QFileInfo(document->GetName()->GetOriginalFileName()).fileName(),
                                                    TTicketsWorkspace::StatusText(document)});
        item->setData(0, Qt::UserRole, i);
    }
    LabelCount->setText(QStringLiteral("Всього квитанцій: %1").arg(FDocuments.size()));
    LabelCount->setVisible(!FDocuments.isEmpty());
    SelectionChanged();
}

void TFrameTickets::UpdateListItem(const IDocumentPtr& Document) {
    static const QString kinds[] = {QStringLiteral("Невідома"), QStringLiteral("Норва"), QStringLiteral("Гарот"),
                                    QStringLiteral("УкрСтат")};
    const int index = int(FDocuments.indexOf(Document));
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = ListView->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toInt() == index) {
            item->setText(0, QFileInfo(Document->GetName()->GetOriginalFileName()).fileName());
            // The second column shows the recipient kind until the list is filled again.
            item->setText(1, kinds[Document->GetName()->GetAgency() & 3]);
            item->setText(2, TTicketsWorkspace::StatusText(Document));
        }
    }
}

IMailReceivePtr TFrameTickets::GetMailReceive() {
    if (FMailReceive || !FWorkspace) {
        return FMailReceive;
    }
    TEmailAccount account;
    if (!LoadDefaultEmailAccount(FWorkspace->Profile().Id, account)) {
        return nullptr;
    }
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
    TTicketsWorkspace* workspace = FWorkspace.get();
    receiver->SetOnMessage([this, workspace](const IMailMessagePtr& Message, bool& ADelete) {
        workspace->MailMessageReceived(Message, ADelete);
        ReloadDocuments();
    });
    FMailReceive = receiver;
    return FMailReceive;
}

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
        TBusy busy{[this] {
            if (FSplash) {
                FSplash->SetCancelVisible(false);
            }
            HideBusy();
        }};
        const bool found = receiver->Receive(masks);
        if (receiver->GetErrorCode() != 0) {
            WriteLog(QStringLiteral("помилка POP-компоненту: ") + receiver->GetSessionLog(), kCategory);
        }
        if (receiver->GetTerminatedByUser()) {
            WriteLog(QStringLiteral("отримання пошти перервано користувачем"), kCategory);
        } else if (!found && receiver->GetErrorCode() == 0) {
            WriteLog(QStringLiteral("повідомлення на сервері відсутні"), kCategory);
        }
    }
    if (receiver->GetErrorCode() != 0 && !receiver->GetTerminatedByUser()) {
        ShowError(QStringLiteral("Помилка при отриманні пошти: \r\n\r\n%1").arg(receiver->ErrorText()), this);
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
    ReloadDocuments();
}

void TFrameTickets::FileAddExecute() {
    prompts::FileDialogRequest request;
    request.title = ActionFileAdd->text();
    request.folder = FLastChosenFile.isEmpty() ? GetConfiguration()->ReadSetting(QStringLiteral("reports_catalog"))
                                               : QFileInfo(FLastChosenFile).absolutePath();
    request.filter = QStringLiteral("Файли квитанцій (*.RPL *.XML *.rpl *.xml)|*.RPL;*.XML;*.rpl;*.xml|Всі файли|*");
    const QStringList files = prompts::service().openFiles(request, this);
    if (files.isEmpty()) {
        return;
    }
    FLastChosenFile = files.first();
    AddTicketFiles(files);
}

void TFrameTickets::dragEnterEvent(QDragEnterEvent* Event) {
    if (Event->mimeData()->hasUrls() && !FInterfaceBlocked && FWorkspace) {
        Event->acceptProposedAction();
    }
}

void TFrameTickets::dropEvent(QDropEvent* Event) {
    QStringList paths;
    for (const QUrl& url : Event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    Event->acceptProposedAction();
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
    for (QTreeWidgetItem* item : ListView->selectedItems()) {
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
    ShowNotYetAvailable(ActionOpen->text(), this);
}

void TFrameTickets::SaveExecute() {
    ShowNotYetAvailable(ActionSave->text(), this);
}

void TFrameTickets::SaveUncryptedTicketExecute() {
    ShowNotYetAvailable(ActionSaveUncryptedTicket->text(), this);
}
