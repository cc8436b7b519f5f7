// Sending protected reports (ReportSending.h).
#include "client/services/reports/ReportSending.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "client/services/core/Utils.h"
#include "client/services/data/EmailAccount.h"
#include "client/services/editors/MailAccountEditing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>

namespace {

const QString kCategory = QStringLiteral("send_reports");

// The folder of one send's attachment copies: made by mkdtemp (mode 0700, a name nobody
// can guess or take first) and removed with everything in it when the send ends.
class TPrivateFolder {
public:
    TPrivateFolder() {
        // mkdtemp writes the final name over the X characters, so it needs this modifiable byte
        // copy. The name is joined to TempDir() directly, which therefore has to end with a
        // separator.
        QByteArray path = QFile::encodeName(TempDir() + QStringLiteral("tarneya-send-XXXXXX"));
        if (!::mkdtemp(path.data())) {
            throw EClientError(QStringLiteral("Не вдалося створити тимчасовий каталог для вкладень у %1.")
                                   .arg(TempDir()));
        }
        // The trailing slash lets Send append a bare file name.
        FPath = QFile::decodeName(path) + QLatin1Char('/');
    }
    ~TPrivateFolder() { QDir(FPath).removeRecursively(); }
    // A copy would remove the folder in its own destructor while the other object still uses it.
    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;
    const QString& Path() const { return FPath; }

private:
    QString FPath;
};

// The most reports one letter carries. Reports of daNORVA travel alone; 23 reports of another
// agency leave as letters of 10, 10 and 3.
int BatchLimit(TDocumentAgency Agency) {
    return Agency == daNORVA ? 1 : 10;
}

} // namespace

TReportSending::TReportSending(int32_t ProfileId) : FProfileId(ProfileId) {}

// Null when the profile has no default account. Otherwise the sender is built once and reused, so
// changed account settings take effect only after DropMailSend.
IMailSendPtr TReportSending::GetMailSend() {
    if (FMailSend) {
        return FMailSend;
    }
    TEmailAccount account;
    if (!LoadDefaultEmailAccount(FProfileId, account)) {
        return nullptr;
    }
    IMailSendPtr sender = CreateMailSend();
    sender->SetHost(account.SMTPHost);
    sender->SetPort(account.SMTPPort);
    sender->SetSecure(account.SMTPSecure);
    sender->SetUserLogin(account.SMTPUser);
    sender->SetPassword(account.SMTPPassword);
    // The members are set only once the sender is fully configured. The address and the password
    // are kept beside it for the letter's From and for cleaning the session log.
    FMailSend = sender;
    FMailFrom = account.Email;
    FPassword = account.SMTPPassword;
    return FMailSend;
}

void TReportSending::DropMailSend() {
    FMailSend.reset();
    FPassword.clear();
}

// Sends one batch and empties it whatever the result, keeping MailTo so that the batch can be
// filled again. Needs FMailSend to be set, which Send ensures through GetMailSend.
bool TReportSending::SendLetter(TBatch& Batch, TSendOutcome& Outcome,
                                const std::function<void(const IDocumentPtr&)>& OnSent) {
    IMailSend& sender = *FMailSend;
    WriteLog(QStringLiteral("спроба відправки листа від %1 до %2 smtp=(%3:%4 %5, user=%6), кількість атачів %7")
                 .arg(FMailFrom, Batch.MailTo, sender.GetHost(), sender.GetPort())
                 .arg(int(sender.GetSecure()))
                 .arg(sender.GetUserLogin())
                 .arg(Batch.Paths.size()),
             kCategory);
    sender.Send(Batch.MailTo, FMailFrom, QString(), &Batch.Paths, QString());
    // The error code is the only sign of failure looked at; Send's own return is not used.
    const bool sent = sender.GetErrorCode() == 0;
    if (!sent) {
        WriteLog(QStringLiteral("помилка SMTP компоненту: ") +
                     mailaccount::WithoutPassword(sender.GetSessionLog(), sender.GetUserLogin(), FPassword),
                 kCategory);
        Outcome.Failed = true;
        Outcome.ErrorText = sender.ErrorText();
    } else {
        // Reports become dsSended only after their letter has gone. After a failure they stay
        // dsProtected, and a later Send picks them up again.
        for (const IDocumentPtr& document : Batch.Documents) {
            document->SetStatus(dsSended);
            if (OnSent) {
                OnSent(document);
            }
        }
        Outcome.Sent += int(Batch.Documents.size());
        WriteLog(QStringLiteral("листа успішно відправлено до %1, вкладенно (%2): %3")
                     .arg(Batch.MailTo)
                     .arg(Batch.Paths.size())
                     .arg(Batch.Paths.join(QStringLiteral(", "))),
                 kCategory);
    }
    // The temporary copies are deleted after success and failure alike, but only once the log line
    // above has listed their paths.
    for (const QString& path : Batch.Paths) {
        ForceDeleteFile(path);
    }
    Batch.Paths.clear();
    Batch.Documents.clear();
    return sent;
}

// Sorts the protected reports into one batch per agency, sends a batch as soon as it is full and
// the remainders at the end. The first failed letter stops everything; Sent still counts the
// reports that left before it.
TSendOutcome TReportSending::Send(const QList<IDocumentPtr>& Documents, const TPump& Pump,
                                  const std::function<void(const IDocumentPtr&)>& OnSent) {
    TSendOutcome outcome;
    WriteLog(QStringLiteral("----відправка"), kCategory);
    const bool anyToSend = std::any_of(Documents.begin(), Documents.end(), [](const IDocumentPtr& Document) {
        return Document->GetStatus() == dsProtected;
    });
    if (!anyToSend) {
        WriteLog(QStringLiteral("немає підписаних звітів для відправки"), kCategory);
        outcome.NothingToSend = true;
        return outcome;
    }
    if (!GetMailSend()) {
        WriteLog(QStringLiteral("не знайдено поштового акаунту. відправка неможлива"), kCategory);
        outcome.NoAccount = true;
        return outcome;
    }
    auto config = GetConfiguration();
    // Tax offices, statistics committee, pension fund: the order the rest leaves in.
    TBatch tavir{config->GetParam(QStringLiteral("email_tavir"), QString()), {}, {}};
    TBatch dks{config->GetParam(QStringLiteral("email_dks"), QString()), {}, {}};
    TBatch norva{config->GetParam(QStringLiteral("email_norva"), QString()), {}, {}};
    // Lives until Send returns, so the attachments exist for every letter and are removed on every
    // way out, exceptions included.
    const TPrivateFolder folder;

    for (const IDocumentPtr& document : Documents) {
        if (Pump) {
            Pump();
        }
        if (document->GetStatus() != dsProtected) {
            continue; // never an unprotected report, and a sent one only once
        }
        const TDocumentAgency agency = document->GetName()->GetAgency();
        TBatch* batch = agency == daTAVIR ? &tavir : agency == daDKS ? &dks : agency == daNORVA ? &norva : nullptr;
        if (!batch) {
            // Leaves Send as an exception, not as an outcome; letters sent before it stay sent and
            // their reports stay dsSended.
            throw EClientError(QStringLiteral("Невідома установа."));
        }
        QString path = folder.Path() + QFileInfo(document->GetName()->GetOriginalFileName()).fileName();
        // Only the attachment's name changes; the document keeps its own.
        if (agency == daNORVA) {
            path = ReplaceLastNameChar(path, QLatin1Char('C'));
        }
        document->GetStream()->SaveToFile(path);
        WriteLog(QStringLiteral("вкладений файл збережено до тимчасової директорії: %1 (%2 bytes)")
                     .arg(path)
                     .arg(FileSizeByName(path)),
                 kCategory);
        batch->Paths << path;
        batch->Documents << document;
        // SendLetter is reached only when the batch is full. With a limit of 1 each daNORVA report
        // is sent right here.
        if (batch->Paths.size() >= BatchLimit(agency) && !SendLetter(*batch, outcome, OnSent)) {
            return outcome;
        }
    }
    // Partly filled batches go out in this order. The one for daNORVA is already empty here, since
    // its limit sends every report inside the loop above.
    for (TBatch* batch : {&tavir, &dks, &norva}) {
        if (!batch->Paths.isEmpty() && !SendLetter(*batch, outcome, OnSent)) {
            break;
        }
    }
    return outcome;
}
