// The reports page's protection run ("Підписати...") and the question after it; the chain
// itself is TReportProtection's.
#include "client/ui/reports/FrameReports.h"

#include "client/services/core/Dialogs.h"

#include "platform/qt/Prompts.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTimer>

// Runs the protection chain over the page's documents on the calling thread, then acts on its
// outcome. Failed discards the run by reloading, NothingProtected gives the edit tools back,
// Completed picks the next main action, and SeparateStop offers to save the signed reports.
void TFrameReports::ProtectExecute() {
    if (!FProtection || FDocuments.isEmpty()) {
        return;
    }
    const QString caption = LabelCaption->text();
    SetEditToolsVisible(false);
    TProtectOutcome outcome;
    QString error;
    {
        BlockGUI();
        // The destructor unblocks the page on every way out of the scope, also when Run throws.
        // The scope ends before the warning and the save question below, so those come up over an
        // unblocked page.
        struct Section {
            TFrameReports* page;
            ~Section() { page->UnblockGUI(); }
        } section{this};
        TProtectionHooks hooks;
        hooks.Pump = [] { QApplication::processEvents(); };
        hooks.Changed = [this](const IDocumentPtr& Document) { UpdateItem(Document); };
        hooks.Caption = [this](const QString& Text) { LabelCaption->setText(Text); };
        hooks.BeginBusy = [this](const QString& Text) { BlockGUI(Text); };
        hooks.EndBusy = [this] { UnblockGUI(); };
        outcome = FProtection->Run(FDocuments, hooks, error);
        // The Caption hook has been overwriting this label during the run, so the text saved at
        // the start goes back.
        LabelCaption->setText(caption);
        if (outcome == TProtectOutcome::Failed) {
            // The working folder was never changed: the reload drops this run's work.
            ShowError(error, this);
            ReloadReports();
        } else if (outcome == TProtectOutcome::NothingProtected) {
            // Nothing changed; the edit tools come back so that the reports can be mended.
            SetEditToolsVisible(true);
        } else if (outcome == TProtectOutcome::Completed) {
            // The same test as in CompletionQuestion, so the main button and the question lead to
            // the same action: asSendWiaEmail gives ActionSend, any other value ActionSave.
            SetOkAction(FWorkspace->Profile().SignAfterAction == asSendWiaEmail ? ActionSend : ActionSave);
        }
    }
    if (outcome == TProtectOutcome::NothingProtected) {
        ShowWarning(error, this);
    }
    if (outcome == TProtectOutcome::SeparateStop &&
        AskYesNo(QStringLiteral("Зберегти підписані звіти для подальшого захисту на іншому компьютері?"), this,
                 kProductTitle) == prompts::IdYes) {
        SaveAllReportsExecute();
    }
    if (outcome == TProtectOutcome::Completed) {
        CompletionTimer->start();
    }
}

void TFrameReports::CompletionQuestion() {
    // Stopped before asking: the message box runs its own event loop, in which a timer still
    // running could fire and open a second question.
    CompletionTimer->stop();
    if (!FProtection || !FWorkspace) {
        return;
    }
    const bool send = FWorkspace->Profile().SignAfterAction == asSendWiaEmail;
    if (AskYesNo(FProtection->CompletionQuestion(int(FDocuments.size())), this, kProductTitle) == prompts::IdYes) {
        (send ? ActionSend : ActionSave)->trigger();
    }
}
