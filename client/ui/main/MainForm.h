// The main window (class TzrmMainForm, component name zrmMainForm): the profile list and
// the current profile, every action of the program in the main menu (mirrored by a tool
// bar), the three work pages as frames made anew each time a page opens, the update notice
// and an orderly close. While busy, its actions are off and its overlay is shown.
#pragma once

#include "client/services/core/Interfaces.h"
#include "client/services/forms/ReportCodeForms.h"

#include <QMainWindow>
#include <QPair>
#include <QPointer>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QThread;
class QTimer;
class QToolBar;
class TInstanceAnnouncer;
class TPageFrame;

class TzrmMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TzrmMainForm(QWidget* Parent = nullptr);
    ~TzrmMainForm() override;

    // Operations used by the window's handlers (public for tests).
    void SetPageIndex(int Value);
    void SetBlockGUI(bool Value);
    void SelectProfile(int32_t Id);
    void RebuildProfileMenu();
    void ReloadProfiles();
    void LoadProfileList();
    int ProfileIndexById(int32_t Id) const;
    ISplashPtr GetSplash();
    void ShowUpdateInfo();
    void ShowUpdateInfo(const TUpdateInfo& Info);
    // The update check started by the timer runs on its own thread until it has answered.
    bool UpdateCheckRunning() const;
    void ShowDownloadProgress(uint8_t Percent);
    void ShowReportsPage();
    void ShowTicketsPage();
    void ShowSavedTicketsPage();

    int PageIndex() const { return FPageIndex; }
    int32_t CurrentProfileId() const { return FCurrentProfileId; }
    bool BlockGUI() const { return FBlockGUI; }
    const QList<QPair<QString, int32_t>>& Profiles() const { return FProfiles; }
    TPageFrame* CurrentFrame() const;

    // Panels (one visible at a time) and the parts of the start page.
    QWidget* PanelMain = nullptr;
    QWidget* PanelReports = nullptr;
    QWidget* PanelTickets = nullptr;
    QWidget* PanelSavedTickets = nullptr;
    QWidget* PanelStub = nullptr;
    QWidget* PanelAction = nullptr;
    QWidget* PanelUpdateInfo = nullptr;
    QLabel* LabelProfileName = nullptr;
    QLabel* LabelUpdateCaption = nullptr;
    QLabel* LabelInstallUpdate = nullptr;
    QToolBar* ToolBar = nullptr;
    QTimer* Timer = nullptr;

    QMenu* MenuProfile = nullptr;
    QMenu* MenuReports = nullptr;
    QMenu* MenuCrypto = nullptr;
    QMenu* MenuData = nullptr;
    QMenu* MenuHelp = nullptr;

    QAction* ActionChangeProfile = nullptr;
    QAction* ActionEditProfile = nullptr;
    QAction* ActionNewProfile = nullptr;
    QAction* ActionDeleteProfile = nullptr;
    QAction* ActionSendReports = nullptr;
    QAction* ActionReceiveTickets = nullptr;
    QAction* ActionViewTickets = nullptr;
    QAction* ActionReportContractPerson = nullptr;
    QAction* ActionReportContractCompany = nullptr;
    QAction* ActionReportRegisterPerson = nullptr;
    QAction* ActionReportRegisterCompany = nullptr;
    QAction* ActionShowCertificates = nullptr;
    QAction* ActionShowCRLs = nullptr;
    QAction* ActionCryptoSettings = nullptr;
    QAction* ActionBackup = nullptr;
    QAction* ActionRestore = nullptr;
    QAction* ActionDatabase = nullptr;
    QAction* ActionInputFolder = nullptr;
    QAction* ActionPresentation = nullptr;
    QAction* ActionHelp = nullptr;
    QAction* ActionAbout = nullptr;
    QAction* ActionCertSearch = nullptr;
    QAction* ActionFeedback = nullptr;
    QAction* ActionInstallUpdate = nullptr;

    // Action handlers.
    void NewProfileExecute();
    void EditProfileExecute();
    void DeleteProfileExecute();
    void SendReportsExecute();
    void ReceiveTicketsExecute();
    void ViewTicketsExecute();
    void DatabaseExecute();
    void InputFolderExecute();
    void RestoreExecute();
    void InstallUpdateExecute();
    void TimerTimer();

protected:
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreatePanels();
    void AttachToolBar();
    QAction* MakeAction(const QString& Caption, const QKeySequence& Key = {});
    void OpenPage(QPointer<TPageFrame>& Slot, TPageFrame* Frame, QWidget* Panel, int Index,
                  bool ProfileBeforeIndex);
    // The frame slot of a page (1-3), null for the start page.
    QPointer<TPageFrame>* FrameSlot(int Index);
    // A page that is left is released: it is hidden at once and deleted when control
    // returns to the event loop.
    void ReleaseFrame(QPointer<TPageFrame>& Slot);
    void RunCheckDataIntegrity();
    // Caption, panels and open pages for FCurrentProfileId (no profile when the list is
    // empty or the id is below 0); the window stops being busy.
    void ShowCurrentProfile();
    void ReportCodeExecute(TReportCodeKind Kind, bool Individual);
    void AboutExecute();
    // Ends a running update check and waits for its thread.
    void StopUpdateCheck();

    QList<QPair<QString, int32_t>> FProfiles;
    int32_t FCurrentProfileId = -1;
    int FPageIndex = 0;
    bool FBlockGUI = false;
    QPointer<TPageFrame> FFrameReports;
    QPointer<TPageFrame> FFrameTickets;
    QPointer<TPageFrame> FFrameSavedTickets;
    ISplashPtr FSplash;
    QThread* FUpdateCheck = nullptr;
    IUpdaterPtr FUpdateCheckUpdater;
    TInstanceAnnouncer* FAnnouncer = nullptr;
};
