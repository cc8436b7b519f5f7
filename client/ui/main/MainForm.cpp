/*
 * Runs the program's main window: a start page with the current profile, and three work pages that
 * take its place one at a time. FPageIndex tells which page is open and FCurrentProfileId which
 * profile everything works on; commands check both before they act. A change of profile goes
 * through SelectProfile and ShowCurrentProfile, which store the choice, pass it to the open page
 * and recompute the enabled actions. Pages are created when opened and released when closed. The
 * update check runs on its own thread and hands its outcome back to the window's thread; the
 * destructor waits for it.
 */
#include "client/ui/main/MainForm.h"

#include "client/services/core/CorePath.h"
#include "client/ui/backup/BackupForm.h"
#include "client/ui/backup/RestoreForm.h"
#include "client/services/data/DataRevision.h"
#include "client/services/core/Dialogs.h"
#include "client/services/core/ErrorsFile.h"
#include "client/services/core/ExceptionText.h"
#include "client/services/core/Factories.h"
#include "client/services/data/Profile.h"
#include "client/services/core/Utils.h"
#include "client/ui/editors/ProfileEditForm.h"
#include "client/ui/startup/FormDatabaseSelect.h"
#include "client/ui/startup/FormInputFolder.h"
#include "client/ui/main/HelpLinks.h"
#include "client/ui/main/NotYetAvailable.h"
#include "client/ui/forms/ReportCodeWindows.h"
#include "client/ui/update/AboutForm.h"
#include "client/ui/main/PageFrames.h"
#include "client/ui/receipts/FrameSavedTickets.h"
#include "client/ui/receipts/FrameTickets.h"
#include "client/ui/reports/FrameReports.h"
#include "client/ui/startup/SingleInstance.h"
#include "client/ui/startup/SplashImpl.h"

#include "platform/qt/PlainText.h"
#include "platform/qt/Prompts.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Runs a step with the window busy; the busy state ends on every path.
template <typename F> void Busy(TzrmMainForm* form, F step) {
    // The busy state is a flag, not a count. A step that calls SetBlockGUI(false) itself, as
    // ReloadProfiles does through ShowCurrentProfile, ends it from that point on.
    form->SetBlockGUI(true);
    try {
        step();
    } catch (...) {
        form->SetBlockGUI(false);
        throw;
    }
    form->SetBlockGUI(false);
}

} // namespace

// The order of the steps matters. Menus are filled with the actions, the tool bar made in
// CreatePanels copies the finished menu bar, and SetBlockGUI, reached through Busy, needs all of
// them. The page index is set before the profiles load because ShowCurrentProfile looks for an
// open page by it.
TzrmMainForm::TzrmMainForm(QWidget* Parent) : QMainWindow(Parent) {
    setObjectName(QStringLiteral("zrmMainForm"));
    setWindowTitle(kProductTitle);
    resize(696, 453);
    setMinimumSize(690, 480);
    // Centres the window in the usable part of the screen. The minimum height has already raised
    // 453 to 480, so on a free area of 1920 by 1040 at the origin the centres are (959, 519) and
    // (347, 239), and the window goes to (612, 280).
    if (QScreen* screen = QApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    QFont menuFont(QStringLiteral("Courier New"));
    menuFont.setPointSize(9);
    menuBar()->setFont(menuFont);

    CreateActions();
    CreateMenus();
    CreatePanels();

    // The timeout is delivered by the event loop, so the update check cannot start before the
    // constructor has finished.
    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    Timer->setInterval(100);
    connect(Timer, &QTimer::timeout, this, &TzrmMainForm::TimerTimer);
    Timer->start();

    SetPageIndex(0);
    Busy(this, [this] { ReloadProfiles(); });

    // Last: another copy may ask for this window only once it is whole.
    FAnnouncer = new TInstanceAnnouncer(this, QStringLiteral("TzrmMainForm"));
}

// The update thread is stopped first, while the window and the updater it uses still exist. The
// pages and the overlay then go before the base class destroys the panels they were built on.
TzrmMainForm::~TzrmMainForm() {
    StopUpdateCheck();
    delete FFrameTickets.data();
    delete FFrameReports.data();
    delete FFrameSavedTickets.data();
    FSplash.reset();
}

QAction* TzrmMainForm::MakeAction(const QString& Caption, const QKeySequence& Key) {
    auto* action = new QAction(Caption, this);
    if (!Key.isEmpty()) {
        action->setShortcut(Key);
    }
    addAction(action); // short-cuts work without the menu open
    return action;
}

// Creates each command once; menus, tool bar and buttons share these objects, so one setEnabled
// reaches all places. The short-cuts stay live while a work page covers the start page, which is
// why many handlers test FPageIndex themselves.
void TzrmMainForm::CreateActions() {
    ActionChangeProfile = MakeAction(QStringLiteral("Змінити підприємство"));
    ActionEditProfile = MakeAction(QStringLiteral("Редагувати підприємство..."));
    ActionNewProfile = MakeAction(QStringLiteral("Нове підприємство"));
    ActionDeleteProfile = MakeAction(QStringLiteral("Видалити підприємство"));
    ActionSendReports = MakeAction(QStringLiteral("Відправити звіти"), Qt::Key_F5);
    ActionReceiveTickets = MakeAction(QStringLiteral("Прийняти квитанції"), Qt::Key_F4);
    ActionViewTickets = MakeAction(QStringLiteral("Переглянути квитанції"), Qt::Key_F3);
    ActionReportContractPerson = MakeAction(QStringLiteral("Договір про визнання ел. докум. для фіз. осіб"));
    ActionReportContractCompany = MakeAction(QStringLiteral("Договір про визнання ел. докум. для юрид. осіб"));
    ActionReportRegisterPerson = MakeAction(QStringLiteral("Заява про реєстрацію ел. циф. підпису для фіз. осіб"));
    ActionReportRegisterCompany = MakeAction(QStringLiteral("Заява про реєстрацію ел. циф. підпису для юр. осіб"));
    ActionShowCertificates = MakeAction(QStringLiteral("Переглянути сертифікати"), Qt::Key_F8);
    ActionShowCRLs = MakeAction(QStringLiteral("Переглянути СВС"), Qt::Key_F9);
    ActionCryptoSettings = MakeAction(QStringLiteral("Налаштування"), Qt::Key_F10);
    ActionCryptoSettings->setObjectName(QStringLiteral("Налаштування криптобібліотеки"));
    ActionBackup = MakeAction(QStringLiteral("Створити резервну копію даних"));
    ActionRestore = MakeAction(QStringLiteral("Відновити дані з резервної копії"));
    ActionDatabase = MakeAction(QStringLiteral("База даних"));
    ActionInputFolder = MakeAction(QStringLiteral("Каталог програми \"Мелтіра\""));
    ActionPresentation = MakeAction(QStringLiteral("Знайомство з програмою"));
    ActionPresentation->setVisible(false);
    ActionHelp = MakeAction(QStringLiteral("Документація"));
    ActionAbout = MakeAction(QStringLiteral("Про програму"), Qt::Key_F2);
    ActionCertSearch = MakeAction(QStringLiteral("Пошук сертифікату на сайті центру сертифікації"));
    ActionFeedback = MakeAction(QStringLiteral("Надіслати відгук"));
    ActionInstallUpdate = MakeAction(QStringLiteral("Встановити..."));

    connect(ActionNewProfile, &QAction::triggered, this, &TzrmMainForm::NewProfileExecute);
    connect(ActionEditProfile, &QAction::triggered, this, &TzrmMainForm::EditProfileExecute);
    connect(ActionDeleteProfile, &QAction::triggered, this, &TzrmMainForm::DeleteProfileExecute);
    connect(ActionSendReports, &QAction::triggered, this, &TzrmMainForm::SendReportsExecute);
    connect(ActionReceiveTickets, &QAction::triggered, this, &TzrmMainForm::ReceiveTicketsExecute);
    connect(ActionViewTickets, &QAction::triggered, this, &TzrmMainForm::ViewTicketsExecute);
    connect(ActionReportContractPerson, &QAction::triggered, this,
            [this] { ReportCodeExecute(TReportCodeKind::Contract1391001, true); });
    connect(ActionReportContractCompany, &QAction::triggered, this,
            [this] { ReportCodeExecute(TReportCodeKind::Contract1391001, false); });
    connect(ActionReportRegisterPerson, &QAction::triggered, this,
            [this] { ReportCodeExecute(TReportCodeKind::Application1391101, true); });
    connect(ActionReportRegisterCompany, &QAction::triggered, this,
            [this] { ReportCodeExecute(TReportCodeKind::Application1391101, false); });
    // The certificate and CRL storage windows and the work-parameters dialog are the
    // protection library's own: it shows them (or says itself why it cannot).
    const std::pair<QAction*, void (ICryptoManager::*)()> cryptoActions[] = {
        {ActionShowCertificates, &ICryptoManager::ShowCertificates},
        {ActionShowCRLs, &ICryptoManager::ShowCRLs},
        {ActionCryptoSettings, &ICryptoManager::SetSettings}};
    for (const auto& [action, operation] : cryptoActions) {
        // The init-capture copies the member pointer: before C++20 a lambda cannot capture a
        // structured binding by its name alone.
        connect(action, &QAction::triggered, this, [this, operation = operation] {
            if (FPageIndex != 0) {
                return;
            }
            try {
                (GetCryptoManager().get()->*operation)();
            } catch (...) {
                // The library could not be started: its reason, and a later try starts anew.
                ShowError(ExceptionText(std::current_exception()), this);
            }
        });
    }
    connect(ActionBackup, &QAction::triggered, this, [this] {
        if (FPageIndex == 0) {
            ShowBackupForm(this);
        }
    });
    connect(ActionRestore, &QAction::triggered, this, &TzrmMainForm::RestoreExecute);
    connect(ActionDatabase, &QAction::triggered, this, &TzrmMainForm::DatabaseExecute);
    connect(ActionInputFolder, &QAction::triggered, this, &TzrmMainForm::InputFolderExecute);
    connect(ActionPresentation, &QAction::triggered, this, [] { RunPresentation(); });
    connect(ActionHelp, &QAction::triggered, this, [this] { ShowHelp(1000, this); });
    connect(ActionAbout, &QAction::triggered, this, &TzrmMainForm::AboutExecute);
    connect(ActionCertSearch, &QAction::triggered, this, [this] { OpenCertificateSearch(this); });
    connect(ActionFeedback, &QAction::triggered, this, [this] { OpenFeedback(this); });
    connect(ActionInstallUpdate, &QAction::triggered, this, &TzrmMainForm::InstallUpdateExecute);
}

// The profile menu gets just a caption here; RebuildProfileMenu fills it once the profiles are
// known. The other menus are fixed from here on, and their actions change only in enabled state.
void TzrmMainForm::CreateMenus() {
    MenuProfile = menuBar()->addMenu(ActionNewProfile->text());
    MenuReports = menuBar()->addMenu(QStringLiteral("  Звіти та квитанції"));
    MenuReports->addAction(ActionSendReports);
    MenuReports->addAction(ActionReceiveTickets);
    MenuReports->addAction(ActionViewTickets);
    MenuReports->addSeparator();
    MenuReports->addAction(ActionReportContractPerson);
    MenuReports->addAction(ActionReportContractCompany);
    MenuReports->addAction(ActionReportRegisterPerson);
    MenuReports->addAction(ActionReportRegisterCompany);
    MenuCrypto = menuBar()->addMenu(QStringLiteral("  Криптобібліотека"));
    MenuCrypto->addAction(ActionShowCertificates);
    MenuCrypto->addAction(ActionShowCRLs);
    MenuCrypto->addAction(ActionCryptoSettings);
    MenuData = menuBar()->addMenu(QStringLiteral("  Робота з даними"));
    MenuData->addAction(ActionBackup);
    MenuData->addAction(ActionRestore);
    MenuData->addSeparator();
    MenuData->addAction(ActionDatabase);
    MenuData->addAction(ActionInputFolder);
    MenuHelp = menuBar()->addMenu(QStringLiteral("  Допомога"));
    MenuHelp->addAction(ActionPresentation);
    MenuHelp->addAction(ActionHelp);
    MenuHelp->addAction(ActionAbout);
    MenuHelp->addSeparator();
    MenuHelp->addAction(ActionCertSearch);
    MenuHelp->addAction(ActionFeedback);
}

// Places the four page panels in one layout, where SetPageIndex shows one of them at a time. The
// start page is filled here in full; the other three stay empty until OpenPage adds a frame.
void TzrmMainForm::CreatePanels() {
    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central);

    PanelMain = new QWidget(central);
    PanelMain->setObjectName(QStringLiteral("PanelMain"));
    PanelReports = new QWidget(central);
    PanelReports->setObjectName(QStringLiteral("PanelReports"));
    PanelTickets = new QWidget(central);
    PanelTickets->setObjectName(QStringLiteral("PanelTickets"));
    PanelSavedTickets = new QWidget(central);
    PanelSavedTickets->setObjectName(QStringLiteral("PanelSavedTickets"));
    for (QWidget* panel : {PanelMain, PanelReports, PanelTickets, PanelSavedTickets}) {
        centralLayout->addWidget(panel);
        // Work panels get a bare layout for OpenPage to add the frame to. PanelMain is left out
        // because it receives its own layout below, and a widget can have just one.
        if (panel != PanelMain) {
            auto* layout = new QVBoxLayout(panel);
            layout->setContentsMargins(0, 0, 0, 0);
        }
    }

    auto* mainLayout = new QVBoxLayout(PanelMain);
    auto* header = new QLabel(
        QStringLiteral("<b>Тарнея</b><br>Обмін захищеними електронними документами з державними "
                       "органами: відправлення підготовлених звітів, прийом і розшифрування "
                       "квитанцій."),
        PanelMain);
    header->setWordWrap(true);
    header->setObjectName(QStringLiteral("PanelHeader"));
    mainLayout->addWidget(header);

    ToolBar = new QToolBar(PanelMain);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    mainLayout->addWidget(ToolBar);

    auto* stub = new QLabel(QStringLiteral("Для продовження роботи додайте профіль, натиснувши кнопку "
                                           "\"Нове підприємство\" на панелі інструментів"),
                            PanelMain);
    stub->setWordWrap(true);
    stub->setAlignment(Qt::AlignCenter);
    PanelStub = stub;
    PanelStub->setObjectName(QStringLiteral("PanelStub"));
    mainLayout->addWidget(PanelStub, 1);

    PanelAction = new QWidget(PanelMain);
    PanelAction->setObjectName(QStringLiteral("PanelAction"));
    auto* actionLayout = new QVBoxLayout(PanelAction);
    // The name is typed by the user, so the label goes through plaintext::plain, unlike the header
    // above, whose bold markup is intended.
    LabelProfileName = plaintext::plain(new QLabel(PanelAction));
    LabelProfileName->setObjectName(QStringLiteral("LabelProfileName"));
    LabelProfileName->setAlignment(Qt::AlignCenter);
    QFont big = LabelProfileName->font();
    big.setPointSize(big.pointSize() + 3);
    big.setBold(true);
    LabelProfileName->setFont(big);
    auto* buttons = new QHBoxLayout;
    // A button with a default action takes its caption, enabled state and click from that action,
    // so SetBlockGUI governs these two large buttons without knowing them.
    for (QAction* action : {ActionSendReports, ActionReceiveTickets}) {
        auto* button = new QToolButton(PanelAction);
        button->setDefaultAction(action);
        button->setMinimumSize(200, 60);
        buttons->addWidget(button);
    }
    actionLayout->addWidget(LabelProfileName);
    actionLayout->addLayout(buttons);
    mainLayout->addWidget(PanelAction, 1);

    PanelUpdateInfo = new QWidget(PanelMain);
    PanelUpdateInfo->setObjectName(QStringLiteral("PanelUpdateInfo"));
    auto* updateLayout = new QHBoxLayout(PanelUpdateInfo);
    LabelUpdateCaption = plaintext::plain(new QLabel(PanelUpdateInfo));
    LabelInstallUpdate = new QLabel(QStringLiteral("<a href=\"#\">Встановити...</a>"), PanelUpdateInfo);
    LabelInstallUpdate->setCursor(Qt::PointingHandCursor);
    // The link can be clicked whatever state the action is in, so the state is checked here; a
    // blocked window then ignores the link as well.
    connect(LabelInstallUpdate, &QLabel::linkActivated, this, [this] {
        if (ActionInstallUpdate->isEnabled()) {
            ActionInstallUpdate->trigger();
        }
    });
    updateLayout->addWidget(LabelUpdateCaption, 1);
    updateLayout->addWidget(LabelInstallUpdate);
    PanelUpdateInfo->hide();
    mainLayout->addWidget(PanelUpdateInfo);
    AttachToolBar();
}

// Has to run after CreateMenus, since it copies the entries that the menu bar has at that moment.
void TzrmMainForm::AttachToolBar() {
    // The tool bar shows the main menu's own top-level actions, so it follows every change
    // of their menus, captions and enabled states by itself.
    for (QAction* top : menuBar()->actions()) {
        if (top->menu()) {
            ToolBar->addAction(top);
            // A click anywhere on the button opens the menu. That is the whole use of these
            // buttons, as the top-level actions have no handler of their own.
            if (auto* button = qobject_cast<QToolButton*>(ToolBar->widgetForAction(top))) {
                button->setPopupMode(QToolButton::InstantPopup);
            }
        }
    }
}

// Gives the frame of the open page, or null on the start page. The page numbers 1, 2 and 3 here
// must agree with FrameSlot, with the order of the panels in SetPageIndex and with the calls to
// OpenPage.
TPageFrame* TzrmMainForm::CurrentFrame() const {
    switch (FPageIndex) {
    case 1: return FFrameReports;
    case 2: return FFrameTickets;
    case 3: return FFrameSavedTickets;
    default: return nullptr;
    }
}

// Same numbering as CurrentFrame, but returns the slot itself, so that closeEvent can have
// ReleaseFrame empty it.
QPointer<TPageFrame>* TzrmMainForm::FrameSlot(int Index) {
    switch (Index) {
    case 1: return &FFrameReports;
    case 2: return &FFrameTickets;
    case 3: return &FFrameSavedTickets;
    default: return nullptr;
    }
}

// The slot is emptied before the frame is destroyed. From then on neither CurrentFrame nor a newly
// opened page sees the old frame, which merely waits, hidden, for the event loop to delete it.
void TzrmMainForm::ReleaseFrame(QPointer<TPageFrame>& Slot) {
    TPageFrame* frame = Slot.data();
    Slot = nullptr;
    if (frame) {
        frame->hide();
        // Later: the close may come from a handler of the page itself.
        frame->deleteLater();
    }
}

void TzrmMainForm::SetPageIndex(int Value) {
    FPageIndex = Value;
    const QList<QWidget*> panels{PanelMain, PanelReports, PanelTickets, PanelSavedTickets};
    if (Value < 0 || Value >= panels.size()) {
        return;
    }
    // The list order gives the page numbers: 0 start, 1 reports, 2 tickets, 3 saved tickets. This
    // loop just shows and hides; creating and releasing frames is left to OpenPage and closeEvent.
    for (int i = 0; i < panels.size(); ++i) {
        panels[i]->setVisible(i == Value);
    }
}

// Recomputes the enabled states from Value and the current profile, not from their former values.
// It must therefore run after every change of FCurrentProfileId, which ShowCurrentProfile takes
// care of.
void TzrmMainForm::SetBlockGUI(bool Value) {
    FBlockGUI = Value;
    MenuProfile->setEnabled(!Value);
    MenuProfile->menuAction()->setEnabled(!Value);
    // These commands need a profile to work on. Unblocked with profile 5 they are on; unblocked
    // with -1, the mark for an empty list, they are off; blocked they are off for any profile.
    const bool withProfile = !Value && FCurrentProfileId > 0;
    for (QAction* a : {ActionSendReports, ActionReceiveTickets, ActionViewTickets,
                       ActionReportContractPerson, ActionReportContractCompany,
                       ActionReportRegisterPerson, ActionReportRegisterCompany, ActionBackup}) {
        a->setEnabled(withProfile);
    }
    for (QAction* a : {ActionShowCertificates, ActionShowCRLs, ActionCryptoSettings, ActionRestore,
                       ActionHelp, ActionAbout, ActionInstallUpdate, ActionNewProfile,
                       ActionEditProfile, ActionDeleteProfile, ActionChangeProfile}) {
        a->setEnabled(!Value);
    }
    // Depends on the file alone, so it is looked up again at each call and Value plays no part.
    ActionPresentation->setEnabled(QFileInfo::exists(PresentationPath()));
}

// Gives the position in FProfiles, or -1 when the id is not there; callers use -1 to detect a
// profile that has gone.
int TzrmMainForm::ProfileIndexById(int32_t Id) const {
    for (int i = 0; i < FProfiles.size(); ++i) {
        if (FProfiles[i].second == Id) {
            return i;
        }
    }
    return -1;
}

// Reads the list and settles the current profile without storing it. With profiles 3 and 9, a
// stored "9" is kept, while a stored "7", an empty setting or text that is no number falls back to
// 3, the first in the list. An empty list gives -1.
void TzrmMainForm::LoadProfileList() {
    FProfiles.clear();
    TProfiles profiles;
    LoadProfiles(profiles);
    for (const TProfile& p : profiles) {
        FProfiles.append({p.Name, p.Id});
    }
    bool ok = false;
    FCurrentProfileId = GetConfiguration()->ReadSetting(QStringLiteral("profile_current")).toInt(&ok);
    if (!ok) {
        FCurrentProfileId = 0;
    }
    if (FProfiles.isEmpty()) {
        FCurrentProfileId = -1;
    } else if (ProfileIndexById(FCurrentProfileId) < 0) {
        FCurrentProfileId = FProfiles.first().second;
    }
}

void TzrmMainForm::ReloadProfiles() {
    try {
        LoadProfileList();
    } catch (...) {
        // The database cannot be read. The data check that runs before every reload (start,
        // database choice, restore) has shown why; the window shows no profile, so that
        // another database can be chosen, and leaves the stored current profile alone, so
        // that the right database brings it back.
        LogExceptionToErrorsFile(std::current_exception());
        // The load may have failed after the list was already filled, for example while the
        // setting was read, so the list is emptied again here.
        FProfiles.clear();
        FCurrentProfileId = -1;
        ShowCurrentProfile();
        RebuildProfileMenu();
        return;
    }
    // The selection comes before the menu, because the check mark is set by comparing each entry
    // with FCurrentProfileId.
    SelectProfile(FCurrentProfileId);
    RebuildProfileMenu();
}

// Makes Id current, remembers it for the next start and refreshes the window. An Id of -1 stands
// for "no profile" and is stored like any other. The profile menu is not rebuilt here; callers
// that changed the list or a name do that afterwards.
void TzrmMainForm::SelectProfile(int32_t Id) {
    FCurrentProfileId = Id;
    GetConfiguration()->WriteSetting(QStringLiteral("profile_current"), QString::number(Id));
    ShowCurrentProfile();
}

void TzrmMainForm::ShowCurrentProfile() {
    const int32_t Id = FCurrentProfileId;
    TProfile profile;
    // A profile that is in the list but can no longer be loaded is treated like an empty list: the
    // stub panel appears and the title goes back to the product name.
    if (!FProfiles.isEmpty() && Id >= 0 && LoadProfile(Id, profile)) {
        setWindowTitle(QStringLiteral("Тарнея - %1 (ЄДРПОУ - %2)").arg(profile.Name, profile.Code));
        LabelProfileName->setText(QStringLiteral("%1 (ЄДРПОУ - %2)").arg(profile.Name, profile.Code));
        PanelStub->hide();
        PanelAction->show();
    } else {
        PanelAction->hide();
        PanelStub->show();
        setWindowTitle(kProductTitle);
    }
    // The open page follows the current profile at once. A closed page was released: no
    // page that is not shown acts (asks to fetch, fetches, reads its list).
    if (TPageFrame* frame = CurrentFrame()) {
        frame->SetProfileId(FCurrentProfileId);
    }
    // Called for its side effect on the actions, which depend on the profile just set. It also
    // ends a busy state begun by the caller.
    SetBlockGUI(false);
}

// Rebuilds the menu from FProfiles and FCurrentProfileId. With profiles it is titled as a change
// of profile and lists them above the edit, new and delete commands; without any, both title and
// content shrink to the "new" command.
void TzrmMainForm::RebuildProfileMenu() {
    MenuProfile->clear();
    if (!FProfiles.isEmpty()) {
        MenuProfile->menuAction()->setText(ActionChangeProfile->text());
        LabelProfileName->show();
        // The separator goes in first, because it is the entry that the profile items are inserted
        // above.
        MenuProfile->addSeparator();
        MenuProfile->addAction(ActionEditProfile);
        MenuProfile->addAction(ActionNewProfile);
        MenuProfile->addAction(ActionDeleteProfile);
        auto* group = new QActionGroup(MenuProfile);
        // Starts at the separator and moves up with each insertion. Profiles A, B, C go in as A
        // above the separator, B above A, C above B, so the menu reads C, B, A.
        QAction* top = MenuProfile->actions().value(0);
        // Each new item goes above the previous one: the menu shows the list reversed.
        for (const auto& entry : FProfiles) {
            auto* item = new QAction(entry.first, group);
            item->setCheckable(true);
            item->setData(entry.second);
            item->setChecked(entry.second == FCurrentProfileId);
            const int32_t id = entry.second;
            // The group moves the check mark, so choosing a profile needs no rebuild and the item
            // whose handler is running stays in the menu. Choosing the current profile again does
            // nothing, which spares an open page a reload.
            connect(item, &QAction::triggered, this, [this, item, id] {
                item->setChecked(true);
                if (id != FCurrentProfileId) {
                    SelectProfile(id);
                }
            });
            MenuProfile->insertAction(top, item);
            top = item;
        }
    } else {
        MenuProfile->menuAction()->setText(ActionNewProfile->text());
        MenuProfile->addAction(ActionNewProfile);
        LabelProfileName->hide();
    }
}

// Creates the overlay at first use and keeps it for later steps. Its cancel button is hidden
// unless a caller has something to cancel, as InstallUpdateExecute does during a download.
ISplashPtr TzrmMainForm::GetSplash() {
    if (!FSplash) {
        FSplash = CreateSplash(this);
        FSplash->SetCancelVisible(false);
    }
    return FSplash;
}

// Replaces what is left in the slot with the new frame and shows its panel. ProfileBeforeIndex
// decides whether the frame receives the profile while its panel is still hidden, as the saved
// tickets do, or once the panel is showing, as the reports and tickets do.
void TzrmMainForm::OpenPage(QPointer<TPageFrame>& Slot, TPageFrame* Frame, QWidget* Panel,
                            int Index, bool ProfileBeforeIndex) {
    delete Slot.data();
    Slot = Frame;
    Panel->layout()->addWidget(Frame);
    if (ProfileBeforeIndex) {
        Frame->SetProfileId(FCurrentProfileId);
        SetPageIndex(Index);
    } else {
        SetPageIndex(Index);
        Frame->SetProfileId(FCurrentProfileId);
    }
}

void TzrmMainForm::ShowReportsPage() {
    OpenPage(FFrameReports, new TFrameReports(PanelReports), PanelReports, 1, false);
}

void TzrmMainForm::ShowTicketsPage() {
    OpenPage(FFrameTickets, new TFrameTickets(PanelTickets), PanelTickets, 2, false);
}

void TzrmMainForm::ShowSavedTicketsPage() {
    OpenPage(FFrameSavedTickets, new TFrameSavedTickets(PanelSavedTickets), PanelSavedTickets, 3, true);
}

void TzrmMainForm::SendReportsExecute() {
    // F5 also works while a page is open. Without the index test it would reach OpenPage, which
    // deletes the frame in the slot without asking its CanClose. The two handlers below have the
    // same guard for F4 and F3.
    if (FPageIndex == 0 && FCurrentProfileId >= 0 && !FProfiles.isEmpty()) {
        ShowReportsPage();
    }
}

void TzrmMainForm::ReceiveTicketsExecute() {
    if (FPageIndex == 0 && FCurrentProfileId >= 0 && !FProfiles.isEmpty()) {
        ShowTicketsPage();
    }
}

void TzrmMainForm::ViewTicketsExecute() {
    if (FPageIndex == 0 && FCurrentProfileId >= 0 && !FProfiles.isEmpty()) {
        ShowSavedTicketsPage();
    }
}

// Opens one of the two application documents for the current profile. Profile and kind of person
// are set before exec, since the window loads its stored values when first shown. A profile that
// no longer exists raises an error, which is shown here, and the window does not open.
void TzrmMainForm::ReportCodeExecute(TReportCodeKind Kind, bool Individual) {
    if (FPageIndex != 0 || FCurrentProfileId < 0 || FProfiles.isEmpty()) {
        return;
    }
    std::unique_ptr<TFormReportBase> form;
    if (Kind == TReportCodeKind::Contract1391001) {
        form = std::make_unique<TFormReport1391001>(this);
    } else {
        form = std::make_unique<TFormReport1391101>(this);
    }
    try {
        form->SetProfileId(FCurrentProfileId);
    } catch (const EClientError& Error) {
        ShowError(Error.message(), this);
        return;
    }
    form->SetIndividualPerson(Individual);
    // Accepted means that the document was written, so the reports page is opened next. Going
    // through the action applies the same checks as a click on it.
    if (form->exec() == QDialog::Accepted) {
        ActionSendReports->trigger();
    }
}

void TzrmMainForm::AboutExecute() {
    if (FBlockGUI) {
        return;
    }
    TAboutForm about(this);
    // Accepted from the about window is taken as a request to install. It runs after that window
    // has closed, through the same action as the link on the start page.
    if (about.exec() == QDialog::Accepted) {
        ActionInstallUpdate->trigger();
    }
}

void TzrmMainForm::NewProfileExecute() {
    if (FPageIndex != 0) {
        return;
    }
    int32_t id = 0;
    // The id goes in as 0 and afterwards holds that of the saved profile. A cancelled dialog
    // leaves the list, the menu and the current profile as they were.
    if (!EditProfile(id, this)) {
        return;
    }
    TProfile profile;
    if (LoadProfile(id, profile)) {
        // Added at the end of the list, so it appears at the top of the profile menu until the
        // list is loaded again.
        FProfiles.append({profile.Name, profile.Id});
    }
    SelectProfile(id);
    RebuildProfileMenu();
}

void TzrmMainForm::EditProfileExecute() {
    if (FPageIndex != 0 || FCurrentProfileId <= 0) {
        return;
    }
    // The dialog works on a copy, as the id may come back changed; FCurrentProfileId is not
    // touched until SelectProfile.
    int32_t id = FCurrentProfileId;
    if (!EditProfile(id, this)) {
        return;
    }
    TProfile profile;
    if (LoadProfile(id, profile)) {
        // A profile deleted meanwhile by another copy of the program comes back as a new one.
        const int index = ProfileIndexById(id);
        if (index >= 0) {
            FProfiles[index].first = profile.Name;
        } else {
            FProfiles.append({profile.Name, profile.Id});
        }
    }
    SelectProfile(id);
    RebuildProfileMenu();
}

void TzrmMainForm::DeleteProfileExecute() {
    const int index = ProfileIndexById(FCurrentProfileId);
    if (index < 0) {
        return;
    }
    const QString text = QStringLiteral("При видаленні профілю підприємства будуть видалені всі "
                                        "збережені квитанції для цього підприємства.\r\n\r\nВи "
                                        "дійсно хочете видалити \"%1\" ? ")
                             .arg(FProfiles[index].first);
    // Any answer but yes, including a closed question, keeps the profile.
    if (AskYesNo(text, this, kProductTitle) != prompts::IdYes) {
        return;
    }
    // The stored profile goes first: if that throws, the list and the current profile are
    // unchanged. Afterwards the first remaining one becomes current, so with 3, 5 and 9 and 5
    // deleted it is 3; when none remains it is -1.
    DeleteProfile(FCurrentProfileId);
    FProfiles.removeAt(index);
    SelectProfile(FProfiles.isEmpty() ? -1 : FProfiles.first().second);
    RebuildProfileMenu();
}

// Shows a failed check and returns normally, so that the reload which follows it still runs and
// the window ends in a defined state.
void TzrmMainForm::RunCheckDataIntegrity() {
    try {
        CheckDataIntegrity();
    } catch (...) {
        // The overlay is taken away first, so that it does not stay up behind the error message.
        if (FSplash) {
            FSplash->Hide();
        }
        ShowError(QStringLiteral("Помилка перевірки цілісності даних: %1")
                      .arg(ExceptionText(std::current_exception())));
    }
}

void TzrmMainForm::DatabaseExecute() {
    TFormDatabaseSelect dialog(this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // The check comes before the reload: it is the step that tells the user what is wrong, while
    // ReloadProfiles merely records its failure in the errors file.
    RunCheckDataIntegrity();
    ReloadProfiles();
}

void TzrmMainForm::InputFolderExecute() {
    TFormInputFolder dialog(this);
    dialog.exec();
}

void TzrmMainForm::RestoreExecute() {
    if (FPageIndex != 0) {
        return;
    }
    prompts::FileDialogRequest request;
    request.title = ActionRestore->text();
    request.folder = DataDir();
    request.filter = QStringLiteral("Файл резервної копії (*.backup)|*.backup|Всі файли|*");
    const std::optional<QString> chosen = prompts::service().openFile(request, this);
    // Ends here when no file is chosen or the restore window returns false; the data are then
    // neither checked nor reloaded.
    if (!chosen || chosen->isEmpty() || !ShowRestoreForm(this, *chosen)) {
        return;
    }
    // After every restore attempt the data are checked and the profiles reloaded.
    ISplashPtr splash = GetSplash();
    try {
        Busy(this, [&] {
            splash->ShowMessage(QStringLiteral("Перевірка цілісності даних. Зачекайте..."));
            RunCheckDataIntegrity();
            ReloadProfiles();
            splash->Hide();
        });
    } catch (...) {
        splash->Hide();
        throw;
    }
}

// Starts the update check in the background. Whatever fails here or on the thread is dropped
// without a message, because the user did not ask for this check.
void TzrmMainForm::TimerTimer() {
    Timer->stop();
    if (FUpdateCheck) {
        return; // one check at a time
    }
    IUpdaterPtr updater;
    try {
        updater = GetUpdater();
        GetConfiguration(); // made here, on the window's thread, before the check reads it
    } catch (...) {
        return; // a failing update check at start is silent
    }
    // The check fetches and reads the description on a thread of its own: neither a slow
    // server nor a heavy description holds the window. The window shows the outcome.
    struct TOutcome {
        bool Available = false;
        TUpdateInfo Info;
    };
    // Shared by the thread, which fills it, and the finished handler, which reads it after the
    // thread has ended. The two never use it at the same time, so it needs no lock, and the shared
    // pointer keeps it alive for whichever is last.
    auto outcome = std::make_shared<TOutcome>();
    // Kept so that StopUpdateCheck can reach the same updater that the thread is using.
    FUpdateCheckUpdater = updater;
    FUpdateCheck = QThread::create([updater, outcome] {
        try {
            if (updater->CheckUpdate()) {
                outcome->Info = updater->GetUpdateInfo();
                outcome->Available = true;
            }
        } catch (...) {
            // a failing update check at start is silent
        }
    });
    FUpdateCheck->setParent(this);
    // With the window as its context object, the handler runs on the window's thread and may touch
    // the widgets. Clearing FUpdateCheck marks the check as over and allows another.
    connect(FUpdateCheck, &QThread::finished, this, [this, outcome] {
        FUpdateCheck->deleteLater();
        FUpdateCheck = nullptr;
        FUpdateCheckUpdater.reset();
        if (outcome->Available) {
            ShowUpdateInfo(outcome->Info);
        }
    });
    FUpdateCheck->start();
}

bool TzrmMainForm::UpdateCheckRunning() const {
    return FUpdateCheck != nullptr;
}

// Waits for the thread in turns of 50 ms and returns once it has ended, without limit. The updater
// pointer is valid throughout: the finished handler, which clears it, needs the event loop and
// cannot run during this wait.
void TzrmMainForm::StopUpdateCheck() {
    if (!FUpdateCheck) {
        return;
    }
    // Terminate again at every turn: the check may not have reached its fetch yet.
    while (!FUpdateCheck->wait(50)) {
        FUpdateCheckUpdater->Terminate();
    }
}

void TzrmMainForm::ShowUpdateInfo() {
    ShowUpdateInfo(GetUpdater()->GetUpdateInfo());
}

void TzrmMainForm::ShowUpdateInfo(const TUpdateInfo& Info) {
    // Hidden first, so that an earlier offer disappears when the new information has no positive
    // revision.
    PanelUpdateInfo->hide();
    if (Info.Revision <= 0) {
        return;
    }
    LabelUpdateCaption->setText(QStringLiteral("Доступне оновлення: \"%1\"").arg(Info.name));
    // Name and description come from the downloaded information, so they are shown as plain text,
    // here and in the second tooltip.
    LabelUpdateCaption->setToolTip(plaintext::toolTip(Info.Description));
    LabelInstallUpdate->setToolTip(plaintext::toolTip(Info.Description));
    PanelUpdateInfo->show();
}

// Called by the updater for each progress step while InstallUpdateExecute is inside Download.
// Processing events here lets the overlay repaint and a click on its cancel button arrive.
void TzrmMainForm::ShowDownloadProgress(uint8_t Percent) {
    GetSplash()->ShowMessage(QStringLiteral("Завантаження оновлення: %1 %. Зачекайте...").arg(Percent));
    QApplication::processEvents();
}

// Offers the update, downloads it with a cancellable overlay and starts the installation; the
// window stays blocked for the whole step. Each early return leaves through Busy, which unblocks
// the window.
void TzrmMainForm::InstallUpdateExecute() {
    Busy(this, [this] {
        auto updater = GetUpdater();
        if (updater->IsBusy()) {
            // The check at start still runs on its own thread.
            ShowInfo(QStringLiteral("Триває перевірка оновлення. Зачекайте кілька секунд і "
                                    "спробуйте ще раз."),
                     this);
            return;
        }
        const TUpdateInfo info = updater->GetUpdateInfo();
        if (info.Revision < 0) {
            ShowWarning(QStringLiteral("Неможливо прочитати інформацію про апдейт."));
            return;
        }
        // The other branch is taken in a single case: no file to download, but a page to read
        // about the update. As soon as there is a file address, the download is offered, with or
        // without a page.
        if (!info.FileURL.isEmpty() || info.InfoURL.isEmpty()) {
            // The three texts are filled in by one arg call, so a "%2" inside the name or
            // description is not mistaken for a placeholder.
            const QString question = QStringLiteral("Назва оновлення: \"%1\".\r\n\r\n%2\r\n\r\nРозмір "
                                                    "оновлення: %3. Завантажити зараз?")
                                         .arg(info.name, info.Description, info.Size);
            if (AskYesNo(question, this, QStringLiteral("Оновлення")) == prompts::IdNo) {
                return;
            }
            GetSplash()->ShowMessage(QStringLiteral("Початок завантаження оновлення..."));
            updater->SetOnProgress([this](uint8_t percent) { ShowDownloadProgress(percent); });
            // The overlay's cancel button stops the download at the updater's next turn.
            GetSplash()->SetOnCancel([updater] { updater->Terminate(); });
            GetSplash()->SetCancelVisible(true);
            // Its destructor puts the overlay back on every way out, an exception from Download
            // included. Without it the cancel button and its handler, which holds the updater,
            // would turn up again at the next use of the shared overlay, such as a restore.
            struct Restore {
                ISplashPtr splash;
                ~Restore() {
                    splash->SetCancelVisible(false);
                    splash->SetOnCancel(nullptr);
                    splash->Hide();
                }
            } restore{GetSplash()};
            updater->Download();
            // A download that was stopped or is incomplete does not count as ready, and the step
            // then ends without a message.
            if (updater->IsUpdateReady()) {
                ShowInfo(QStringLiteral("Для застосування оновлення необхідно закрити програму."));
                updater->Install();
            }
        } else {
            ShowInfo(QStringLiteral("Оновлення а автоматичному режимі неможливе. Для оновлення "
                                    "програми перейдіть, будь-ласка, на сайт виробника."),
                     this);
            // The address comes from the downloaded description: only web addresses open.
            if (IsWebAddress(info.InfoURL)) {
                ShellOpen(info.InfoURL);
            }
        }
    });
}

// Runs the introduction at the first start. The event comes at every showing of the window, so the
// setting stops repeats; it is written just when the presentation really ran, and otherwise the
// next showing tries again.
void TzrmMainForm::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    try {
        auto config = GetConfiguration();
        if (config->ReadSetting(QStringLiteral("not_first_running")).isEmpty() && RunPresentation()) {
            config->WriteSetting(QStringLiteral("not_first_running"), QStringLiteral("true"));
        }
    } catch (...) {
        // the introduction is a courtesy; it never stops the window
    }
}

// On a work page the window's close button means "back": the page closes and the program goes on.
// A second close, from the start page, ends it, unless a step is running.
void TzrmMainForm::closeEvent(QCloseEvent* Event) {
    if (FPageIndex != 0) {
        // Closing from a page returns to the start page if the page agrees.
        TPageFrame* frame = CurrentFrame();
        if (!frame || frame->CanClose()) {
            // The slot is looked up before the index changes, since it is found by the page
            // number. The index is 0 by the time the frame is released, so nothing takes the page
            // for open any more.
            QPointer<TPageFrame>* slot = FrameSlot(FPageIndex);
            SetPageIndex(0);
            if (slot) {
                ReleaseFrame(*slot);
            }
        }
        Event->ignore();
        return;
    }
    // A running step handles events, so a close can arrive in the middle of it; it is refused
    // until the step has ended.
    if (FBlockGUI) {
        Event->ignore();
        return;
    }
    try {
        auto updater = GetUpdater();
        // Asks a running check or download to stop now, which shortens the wait for the update
        // thread in the destructor.
        if (updater->IsBusy()) {
            updater->Terminate();
        }
    } catch (...) {
        // no updater: nothing to stop
    }
    Event->accept();
}
