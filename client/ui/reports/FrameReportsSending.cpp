// The reports page's sending (TFrameReports::SendExecute) and its mail account link; the
// letters themselves are TReportSending's.
#include "client/ui/reports/FrameReports.h"

#include "client/services/core/Dialogs.h"
#include "client/services/data/EmailAccount.h"
#include "client/ui/editors/MailAccountEditForm.h"

#include <QAction>
#include <QApplication>
#include <QLabel>

#include <algorithm>

// Sends the page's documents and reports the result. The outcome flags are tested in order:
// nothing to send, no account, failure. Each returns, so the success message and the switch to
// ActionSave are reached only when none of them is set.
void TFrameReports::SendExecute() {
    if (FDocuments.isEmpty() || !FWorkspace) {
        return;
    }
    const int32_t profileId = FWorkspace->Profile().Id;
    // The sender is kept between calls and rebuilt only for another profile: two sends under
    // profile 3 share one object, a following send under profile 5 makes a new one.
    if (!FSending || FSending->ProfileId() != profileId) {
        FSending = std::make_unique<TReportSending>(profileId);
    }
    TSendOutcome outcome;
    {
        BlockGUI(QStringLiteral("Відправка звітів. Зачекайте..."));
        // Unblocks the page at the end of the scope, also if Send throws, and before the messages
        // below are shown.
        struct Section {
            TFrameReports* page;
            ~Section() { page->UnblockGUI(); }
        } section{this};
        outcome = FSending->Send(
            FDocuments, [] { QApplication::processEvents(); },
            [this](const IDocumentPtr& Document) { UpdateItem(Document); });
    }
    if (outcome.NothingToSend) {
        // Tells the two reasons for an empty send apart: one document with status dsSended is
        // enough for the "already sent" text, otherwise the user is told to sign first.
        const bool anySent = std::any_of(FDocuments.begin(), FDocuments.end(), [](const IDocumentPtr& Document) {
            return Document->GetStatus() == dsSended;
        });
        ShowWarning(anySent ? QStringLiteral("Немає звітів для відправки: усі підписані звіти вже відправлено.")
                            : QStringLiteral("Немає звітів для відправки: жоден звіт у списку не підписано. "
                                             "Спочатку підпишіть звіти кнопкою \"Підписати...\"."),
                    this);
        return;
    }
    if (outcome.NoAccount) {
        ShowError(QStringLiteral("Не знайдено основного облікового запису електронної пошти. Перевірте "
                                 "установки профілю."),
                  this);
        return;
    }
    // The link appears after a failed attempt and goes away after a successful one. The two early
    // returns above leave it as it was.
    LabelConfigMailAccount->setVisible(outcome.Failed);
    if (outcome.Failed) {
        ShowError(QStringLiteral("Помилка при надсиланні пошти: \r\n\r\n%1").arg(outcome.ErrorText), this);
        return;
    }
    ShowInfo(QStringLiteral("Звіти (%1) успішно відправлені.").arg(outcome.Sent), this);
    SetOkAction(ActionSave);
}

void TFrameReports::ConfigMailAccountExecute() {
    if (!FWorkspace) {
        return;
    }
    TEmailAccount account;
    if (!LoadDefaultEmailAccount(FWorkspace->Profile().Id, account)) {
        ShowWarning(QStringLiteral("Не знайдено поштового акаунту для даного профілю. Налаштуйте його в "
                                   "діалозі редагування підприємства."),
                    this);
        return;
    }
    // The dialog edits a local copy, so nothing is stored unless it returns true.
    if (EditEmailAccount(account, true, this)) {
        UpdateEmailAccount(account);
        // FSending is null until the first send on this page.
        if (FSending) {
            FSending->DropMailSend(); // the next letter goes with the new settings
        }
    }
}
