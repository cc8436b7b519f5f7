// Sending protected reports by mail, below the reports page: one gateway address per
// recipient kind (the parameters "email_tavir", "email_dks", "email_norva"), up to ten
// reports a letter for the tax offices and the statistics committee, one for the pension
// fund, every letter through the SMTP sender with the profile's main mail account.
//
// Only reports in the protected state leave: a report that is not (or no longer) protected
// is never mailed. The attachments are copies of the reports' bytes in a private folder
// (mkdtemp, mode 0700) that is removed when the send ends, whatever happened. A report is
// marked sent only when its own letter was accepted; a failed letter stops the send and
// leaves its reports, and every later one, as they were.
#pragma once

#include "client/services/reports/ReportsWorkspace.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct TSendOutcome {
    bool NothingToSend = false; // no report is protected and unsent: nothing was tried
    bool NoAccount = false; // the profile has no main mail account: nothing was tried
    int Sent = 0;           // reports whose letters were accepted
    bool Failed = false;    // a letter failed; ErrorText says why
    QString ErrorText;
};

class TReportSending {
public:
    explicit TReportSending(int32_t ProfileId);
    int32_t ProfileId() const { return FProfileId; }

    // The sender with the settings of the profile's main account, made on first use; null
    // when the profile has none.
    IMailSendPtr GetMailSend();
    // Forgets the sender (after the account was edited), so that the next letter uses the
    // stored settings again.
    void DropMailSend();
    QString MailFrom() const { return FMailFrom; }

    // Sends every protected report of Documents in list order; OnSent runs for each report
    // once its letter was accepted; with none to send, nothing is tried (NothingToSend).
    // Raises EClientError "Невідома установа." for a protected report of no known recipient
    // kind (what went before it stays sent).
    TSendOutcome Send(const QList<IDocumentPtr>& Documents, const TPump& Pump,
                      const std::function<void(const IDocumentPtr&)>& OnSent);

private:
    struct TBatch {
        QString MailTo;
        QStringList Paths;
        QList<IDocumentPtr> Documents;
    };
    bool SendLetter(TBatch& Batch, TSendOutcome& Outcome,
                    const std::function<void(const IDocumentPtr&)>& OnSent);

    int32_t FProfileId = 0;
    IMailSendPtr FMailSend;
    QString FMailFrom;
    QString FPassword; // only to keep it out of the log
};
