// The receipts page: the receipt files of the current profile's working folder, fetched
// from the gateways' letters over POP3, added from files or dropped, removed; opening and
// saving them follow. The work itself is TTicketsWorkspace's; the page keeps the busy
// state, the receiver and the overlay.
#pragma once

#include "client/services/receipts/TicketsWorkspace.h"
#include "client/ui/main/PageFrames.h"

#include <memory>

class QAction;
class QLabel;
class QPushButton;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;

class TFrameTickets : public TPageFrame {
    Q_OBJECT
public:
    explicit TFrameTickets(QWidget* Parent);
    ~TFrameTickets() override;

    void SetProfileId(int32_t Value) override;
    bool CanClose() override { return !FInterfaceBlocked; }

    const QList<IDocumentPtr>& Documents() const { return FDocuments; }
    bool ReloadDocuments();
    void AddTicketFiles(const QStringList& Paths);
    void ReceiveExecute();
    void AbortReceive();
    // The receiver of the profile's default account, made on first use; null without one.
    IMailReceivePtr GetMailReceive();

    QTreeWidget* ListView = nullptr;
    QToolBar* ToolBar = nullptr;
    QToolButton* ToolButtonReceive = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QLabel* LabelCount = nullptr;
    QTimer* Timer = nullptr;
    QAction* ActionOpen = nullptr;
    QAction* ActionSave = nullptr;
    QAction* ActionReceive = nullptr;
    QAction* ActionFileAdd = nullptr;
    QAction* ActionFileDel = nullptr;
    QAction* ActionCloseForm = nullptr;
    QAction* ActionSaveUncryptedTicket = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    // Opening and saving receipts.
    virtual void OpenExecute();
    virtual void SaveExecute();
    virtual void SaveUncryptedTicketExecute();

    void ShowBusy(const QString& Text);
    void HideBusy();
    void SetToolsEnabled(bool On);
    void FillList();
    void UpdateListItem(const IDocumentPtr& Document);
    ISplashPtr Splash();

    std::unique_ptr<TTicketsWorkspace> FWorkspace;
    QList<IDocumentPtr> FDocuments;
    IMailReceivePtr FMailReceive;
    ISplashPtr FSplash;
    bool FInterfaceBlocked = false;

private:
    void CreateActions();
    void SelectionChanged();
    void FileAddExecute();
    void FileDelExecute();
    void TimerTimer();

    QString FLastChosenFile;
};
