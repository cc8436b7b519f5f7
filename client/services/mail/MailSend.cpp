// TMailSend (MailSend.h).
#include "client/services/mail/MailSend.h"

#include "client/services/core/Log.h"
#include "client/services/mail/MailSmtpClient.h"

namespace {
// The start of the message for a file that cannot be attached; the path follows it, and
// ErrorText takes the path back from there.
const QString kAttachmentNotFound = QStringLiteral("Attached file not found on ");
} // namespace

TMailSend::TMailSend() = default;

// Defined here, where TSmtpClient is complete; the header only declares it.
TMailSend::~TMailSend() {
    FreeSmtpClient();
}

// Each operation starts with a new client whose callbacks lead back to this object. FLetter is
// reset here, so Send may fill it only after this call. FLetterAccepted must start as false, or
// RequestDone would treat the failures of the new operation as coming after an accepted letter.
void TMailSend::CreateSmtpClient() {
    FreeSmtpClient();
    FSmtpClient = std::make_unique<TSmtpClient>();
    FSmtpClient->Line.OnDisplay = [this](const QString& Line) { AddToLog(Line); };
    FSmtpClient->OnRequestDone = [this](uint16_t Code) { RequestDone(Code); };
    FLine = &FSmtpClient->Line;
    FLetter = TLetter();
    FComposed.clear();
    FLetterAccepted = false;
}

void TMailSend::FreeSmtpClient() {
    // Cleared first, because FLine points into the client that the next line destroys.
    FLine = nullptr;
    FSmtpClient.reset();
    FComposed.clear();
}

// The first failure of an operation is the one reported; later ones change nothing. Once
// the server has accepted the letter it is sent: a failing QUIT after that is only logged.
void TMailSend::RequestDone(uint16_t Code) {
    if (FLetterAccepted) {
        if (Code != 0) {
            const QString text =
                QStringLiteral("QUIT failed after the letter was accepted (%1): %2")
                    .arg(Code)
                    .arg(FSmtpClient->ErrorMessage());
            AddToLog(text);
            // FErrorCode stays 0 in this case, so the caller sees a success; the "mail" log keeps
            // the trace of what followed it.
            WriteLog(QStringLiteral("letter to %1 accepted by %2:%3, then %4")
                         .arg(FLetter.To, FHost.trimmed(), FPort.trimmed(), text),
                     QStringLiteral("mail"));
        }
        return;
    }
    // A zero Code changes nothing here. If the server refuses the letter and the QUIT after it
    // succeeds, the code of the refusal stays.
    if (FErrorCode == 0) {
        FErrorCode = Code;
        if (Code != 0) {
            FErrorMessage = FSmtpClient->ErrorMessage();
            FErrorStep = FSmtpClient->Line.Step();
        }
    }
}

bool TMailSend::PrepareClient(bool WithLetter) {
    TSmtpClient& client = *FSmtpClient;
    const QString host = FHost.trimmed();
    const QString port = FPort.trimmed();
    client.Line.SetTimeOutMs(TimeOutMs());
    client.Line.SetHost(host);
    client.Line.SetPort(port);
    client.UserName = FUserLogin.trimmed();
    // The test is on the untrimmed text: a password of blanks still authenticates.
    client.Authenticate = !FPassword.isEmpty();
    client.Password = client.Authenticate ? FPassword.trimmed() : QString();
    client.Line.SetTls(TlsMode(FSecure));
    AddToLog(QStringLiteral("Host: %1:%2, Login: %3, Timeout: %4")
                 .arg(host, port, client.UserName, QString::number(FTimeOut)));

    if (WithLetter) {
        QString failed;
        // The letter is composed before any connection is opened, so a file that cannot be
        // attached fails the operation without a word to the server. The early return also puts
        // this error ahead of a missing host or port.
        if (!ComposeLetter(FLetter, FComposed, failed)) {
            FErrorCode = MAIL_ERR_ATTACHMENT;
            FErrorMessage = kAttachmentNotFound + failed;
            AddToLog(QStringLiteral("Error ") + FErrorMessage);
            return false;
        }
    }
    if (host.isEmpty()) {
        FErrorCode = MAIL_ERR_NO_HOST;
        FErrorMessage = QStringLiteral("Host not specified.");
    }
    // The later check overwrites the earlier one: with both host and port empty the code is
    // MAIL_ERR_NO_PORT.
    if (port.isEmpty()) {
        FErrorCode = MAIL_ERR_NO_PORT;
        FErrorMessage = QStringLiteral("Port not specified.");
    }
    // This method does not clear FErrorCode itself, so a code left from before would fail it here;
    // both callers run ResetState first.
    if (FErrorCode != 0) {
        AddToLog(QStringLiteral("Error ") + FErrorMessage);
        return false;
    }
    return true;
}

void TMailSend::LogClientError() {
    // RequestDone may already have stored the message of the first failure, and that one is kept;
    // the client is asked only when there is none.
    if (FErrorMessage.isEmpty()) {
        FErrorMessage = FSmtpClient->ErrorMessage();
    }
    AddToLog(QStringLiteral("Error: %1").arg(FErrorMessage));
}

// The end of every operation that got past PrepareClient: QUIT while still connected (after
// an abort the connection is gone and nothing more goes to the server), then drop the line.
void TMailSend::CloseSession() {
    if (FSmtpClient->Connected()) {
        FSmtpClient->Quit();
    }
    FSmtpClient->Line.Disconnect();
}

bool TMailSend::TestConnection() {
    FInProgress = true;
    CreateSmtpClient();
    ResetState();
    if (PrepareClient(false)) {
        // A failure reaches FErrorCode through RequestDone; LogClientError only completes the
        // message and logs it. The return value below depends on that callback.
        if (!FSmtpClient->Connected() && !FSmtpClient->Open()) {
            LogClientError();
        }
        CloseSession();
    }
    FInProgress = false;
    FreeSmtpClient();
    return FErrorCode == 0;
}

void TMailSend::Send(const QString& MailTo, const QString& MailFrom, const QString& Body,
                     const QStringList* Attachments, const QString& Subject) {
    // Comes before the fields are filled, since it empties FLetter.
    CreateSmtpClient();
    FLetter.To = MailTo.trimmed();
    FLetter.From = MailFrom.trimmed();
    FLetter.Body = Body;
    if (Attachments) {
        for (const QString& path : *Attachments) {
            // Blank entries are skipped, but a path that is kept goes in untrimmed. A null
            // Attachments means a letter without files.
            if (!path.trimmed().isEmpty()) {
                FLetter.Attachments << path;
            }
        }
    }
    FLetter.Subject = Subject;
    FInProgress = true;
    ResetState();
    if (PrepareClient(true)) {
        // Mail is reached only over an open connection. Whichever branch runs, CloseSession
        // follows.
        if (!FSmtpClient->Connected() && !FSmtpClient->Open()) {
            LogClientError();
        } else if (!FSmtpClient->Mail(FLetter.From, FLetter.To, FComposed)) {
            LogClientError();
        } else {
            // Set before CloseSession, because the QUIT in it also reports to RequestDone, which
            // without this flag would record a failing QUIT as a failure to send.
            FLetterAccepted = true;
        }
        CloseSession();
    }
    FInProgress = false;
    FreeSmtpClient();
}

QString TMailSend::ErrorText() {
    // Nothing to tell after a cancel, nor after a success.
    if (FTerminatedByUser || FErrorCode == 0) {
        return {};
    }
    if (FErrorCode == MAIL_ERR_ATTACHMENT) {
        // PrepareClient stored the fixed English start followed by the path, so cutting off its
        // length leaves the path: "Attached file not found on report.txt" gives "report.txt".
        return QStringLiteral("Не знайдено файл для вкладення: %1")
            .arg(FErrorMessage.mid(kAttachmentNotFound.size()));
    }
    return FailureText(TMailProtocol::Smtp);
}

IMailSendPtr SendErrorReportMail(const QString& Host, const QString& Port, const QString& From,
                                 const QString& To, const QString& Subject, const QString& Body,
                                 const QString& FileName, IMailSendPtr Sender) {
    if (!Sender) {
        Sender = std::make_shared<TMailSend>();
    }
    Sender->SetHost(Host);
    Sender->SetPort(Port);
    // The empty password makes TMailSend turn authentication off. These settings replace whatever
    // the passed sender had and stay in it after the call.
    Sender->SetUserLogin(QString());
    Sender->SetPassword(QString());
    Sender->SetSecure(SECURE_STARTTLS);
    const QStringList files{FileName};
    Sender->Send(To, From, Body, &files, Subject);
    // A cancel by the user is not logged as a failure.
    if (Sender->GetErrorCode() != 0 && !Sender->GetTerminatedByUser()) {
        // The code fills %1 first; the two-argument arg() then fills %2 and %3 in one pass, so
        // percent signs in the error text are not taken for places.
        WriteLog(QStringLiteral("error report letter not sent (%1): %2\n%3")
                     .arg(Sender->GetErrorCode())
                     .arg(Sender->ErrorText(), Sender->GetSessionLog()),
                 QStringLiteral("mail"));
    }
    return Sender;
}
