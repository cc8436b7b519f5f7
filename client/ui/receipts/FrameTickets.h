// The receipts page: the receipt files of the current profile's working folder, fetched
// from the gateways' letters over POP3, added from files or dropped, removed, opened with
// the enterprise's key and saved into the output catalogs and the database. The work itself
// is TTicketsWorkspace's, TTicketsOpening's and TTicketsSaving's; the page keeps the busy
// state, the receiver and the overlay.
#pragma once

#include "client/services/receipts/TicketsWorkspace.h"
#include "client/ui/main/PageFrames.h"

#include <QHash>

#include <memory>

class QAction;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeWidgetItem;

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
    // The receiver to fetch with instead of one made from the default account (a stand-in
    // server that hands over letters); set before the first fetch.
    void SetMailReceive(IMailReceivePtr Value) { FReceiver = std::move(Value); }
    // How many receipt files the page has read into documents (its workspace's count).
    int DocumentsRead() const;
    // The crypto manager that opens the receipts (the program's own when none is set).
    void SetCryptoManager(ICryptoManagerPtr Value) { FCrypto = std::move(Value); }
    // True once the receipts were opened: the button then saves them.
    bool Opened() const { return FOpened; }
    // Shows the opened receipt of the row in the viewer; other rows do nothing.
    void ViewItem(QTreeWidgetItem* Item);

    QToolButton* ToolButtonReceive = nullptr;
    QLabel* LabelCount = nullptr;
    QTimer* Timer = nullptr;
    QAction* ActionOpen = nullptr;
    QAction* ActionReceive = nullptr;
    QAction* ActionSaveUncryptedTicket = nullptr;

protected:
    // A page that is hidden (left, released) no longer asks to fetch.
    void hideEvent(QHideEvent* Event) override;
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
    // The row of FDocuments[Index] at the end of the list.
    void AppendRow(int Index);
    // The count label and the help context for the documents listed.
    void ShowCount();
    // The receipts a letter brought into this profile's folder: read one by one and
    // appended, the folder is not read again.
    void AddReceived(const QStringList& Paths);
    ISplashPtr Splash();

    std::unique_ptr<TTicketsWorkspace> FWorkspace;
    QList<IDocumentPtr> FDocuments;
    // The row of each listed document (row i shows FDocuments[i]).
    QHash<const IDocument*, int> FRowOf;
    IMailReceivePtr FMailReceive;
    IMailReceivePtr FReceiver;
    ISplashPtr FSplash;
    bool FInterfaceBlocked = false;
    ICryptoManagerPtr FCrypto;
    bool FOpened = false;

private:
    IMailReceivePtr AccountReceiver();

    void CreateActions();
    void SelectionChanged();
    void FileAddExecute();
    void FileDelExecute();
    void TimerTimer();

};
