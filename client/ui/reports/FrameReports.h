// The reports page: the documents of the current profile's working folder with their
// status, and the actions that add, remove, save and (with the protection steps) protect,
// send and finish them. The work itself is TReportsWorkspace's; the page shows its
// documents, keeps the busy state and asks the user.
#pragma once

#include "client/services/reports/ReportProtection.h"
#include "client/services/reports/ReportSending.h"
#include "client/services/reports/ReportsWorkspace.h"
#include "client/ui/main/PageFrames.h"

#include <memory>

class QAction;
class QLabel;
class QPushButton;
class QTimer;

class TFrameReports : public TPageFrame {
    Q_OBJECT
public:
    explicit TFrameReports(QWidget* Parent);
    ~TFrameReports() override;

    // Loads the profile (raises "Профіль з id "%d" не знайдено."), imports from the other
    // program's send folder and lists the working folder.
    void SetProfileId(int32_t Value) override;
    bool CanClose() override { return FBlockCount == 0; }

    const QList<IDocumentPtr>& Documents() const { return FDocuments; }
    TReportsWorkspace* Workspace() const { return FWorkspace.get(); }

    void ReloadReports();
    void AddReportFiles(const QStringList& Paths);
    void RemoveSelected();
    void SaveAllReportsTo(const QString& Folder);
    void UpdateItem(const IDocumentPtr& Document);
    void BlockGUI(const QString& Text = QString());
    void UnblockGUI();
    // The crypto manager of the protection runs instead of GetCryptoManager (tests).
    void SetCryptoManager(const ICryptoManagerPtr& Crypto);
    TReportProtection* Protection() const { return FProtection.get(); }

    QPushButton* ButtonSaveAll = nullptr;
    QLabel* LabelConfigMailAccount = nullptr;
    QLabel* LabelCaption = nullptr;  // the header's second line; the key dialog's caption while protecting
    QTimer* CompletionTimer = nullptr; // asks what to do once protection has completed
    QAction* ActionProtect = nullptr;
    QAction* ActionSend = nullptr;
    QAction* ActionSaveReport = nullptr;
    QAction* ActionSaveAllReports = nullptr;
    QAction* ActionConfigMailAccount = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

    // The protection steps, sending and finishing; the page's OK button runs one of them.
    // Protecting lives in FrameReportsProtection.cpp, sending and the mail account link in
    // FrameReportsSending.cpp.
    virtual void ProtectExecute();
    // The question after a completed protection run (the completion timer's shot).
    void CompletionQuestion();
    virtual void SendExecute();
    void SaveExecute();
    // "Налаштувати поштовий акаунт": the profile's main account in the detailed editor.
    void ConfigMailAccountExecute();

    std::unique_ptr<TReportsWorkspace> FWorkspace;
    std::unique_ptr<TReportSending> FSending; // made at the first send, kept for the page's life
    std::unique_ptr<TReportProtection> FProtection; // with the workspace: keys read since the last reload
    ICryptoManagerPtr FCrypto;
    QList<IDocumentPtr> FDocuments;
    int FBlockCount = 0;

private:
    void CreateActions();
    void RefreshList();
    void SetEditToolsVisible(bool Visible);
    void SelectionChanged();
    void FileAddExecute();
    void SaveReportExecute();
    void SaveAllReportsExecute();
    void SetWorkspace(std::unique_ptr<TReportsWorkspace> Workspace);
    ISplashPtr Splash();
    QString RowText(const IDocumentPtr& Document) const;

    ISplashPtr FSplash;
};
