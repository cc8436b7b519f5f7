// TMaiReceive (MailReceive.h).
#include "client/services/mail/MailReceive.h"

#include "client/services/mail/MailMessage.h"
#include "client/services/mail/MailPop3Client.h"
#include "client/services/core/Utils.h"

TMaiReceive::TMaiReceive() = default;

TMaiReceive::~TMaiReceive() {
    FreePop3Client();
}

void TMaiReceive::CreatePop3Client() {
    FreePop3Client();
    FPop3Client = std::make_unique<TPop3Client>();
    TPop3Client& client = *FPop3Client;
    client.Line.OnDisplay = [this](const QString& Line) { AddToLog(Line); };
    client.OnHeaderEnd = [this] {
        FHeaderFrom = DecodeMailHeader(FPop3Client->HeaderFrom).toLower();
    };
    client.OnMessageBegin = [this] { FMessageBuffer.clear(); };
    client.OnMessageLine = [this](const QByteArray& Line) { FMessageBuffer += Line + "\r\n"; };
    client.OnMessageEnd = [this] {
        FHeaderFrom = DecodeMailHeader(FPop3Client->HeaderFrom).toLower();
        if (!FMessageBuffer.isEmpty()) {
            FMessage = std::make_shared<TMailMessage>(FMessageBuffer);
        }
    };
    client.Line.SetTimeOut(FTimeOut);
    FLine = &client.Line;
    FMessageBuffer.clear();
}

void TMaiReceive::FreePop3Client() {
    FLine = nullptr;
    FPop3Client.reset();
    FMessageBuffer.clear();
    FMessage.reset();
}

bool TMaiReceive::PreparePop3() {
    TPop3Client& client = *FPop3Client;
    const QString host = FHost.trimmed();
    const QString port = FPort.trimmed();
    client.Line.SetTimeOut(FTimeOut);
    client.Line.SetHost(host);
    client.Line.SetPort(port);
    client.Line.SetTls(TlsMode(FSecure));
    client.UserName = FUserLogin.trimmed();
    client.Password = FPassword.trimmed();
    AddToLog(QStringLiteral("Host: %1: %2 (%3), Login: %4, Timeout: %5")
                 .arg(host, port, SslTypeName(client.Line.Tls()), client.UserName,
                      QString::number(FTimeOut)));
    FErrorCode = 0;
    const struct {
        bool Missing;
        TMailErrorCode Code;
        const char* Text;
    } checks[] = {
        {host.isEmpty(), MAIL_ERR_NO_HOST, "Host not specified."},
        {port.isEmpty(), MAIL_ERR_NO_PORT, "Port not specified."},
        {client.UserName.isEmpty(), MAIL_ERR_NO_USER, "Username not specified."},
        {client.Password.isEmpty(), MAIL_ERR_NO_PASSWORD, "Password not specified."},
    };
    for (const auto& check : checks) {
        if (check.Missing) {
            FErrorCode = check.Code;
            FErrorMessage = QString::fromLatin1(check.Text);
        }
    }
    if (FErrorCode != 0) {
        AddToLog(QStringLiteral("Error: ") + FErrorMessage);
        return false;
    }
    return true;
}

void TMaiReceive::FailureStep() {
    FErrorCode = FPop3Client->ErrorCode();
    FErrorMessage = FPop3Client->ErrorMessage();
    AddToLog(QStringLiteral("Error (%1): %2").arg(FErrorCode).arg(FErrorMessage));
}

// The end of a connection: QUIT commits the deletions, unless the user aborted.
void TMaiReceive::Finish() {
    if (FTerminatedByUser) {
        return;
    }
    if (FPop3Client->Connected()) {
        AddToLog(QStringLiteral("Quit command"));
        FPop3Client->Quit();
    }
    FPop3Client->Line.Disconnect();
}

bool TMaiReceive::TestConnection() {
    FInProgress = true;
    CreatePop3Client();
    ResetState();
    if (PreparePop3()) {
        AddToLog(QStringLiteral("Open command"));
        if (!FPop3Client->Open()) {
            FailureStep();
        }
        Finish();
    }
    FInProgress = false;
    FreePop3Client();
    return FErrorCode == 0;
}

bool TMaiReceive::Receive(const QString& FromMask) {
    FInProgress = true;
    bool result = false;
    FFromMask = FromMask;
    CreatePop3Client();
    ResetState();
    FTerminatedByUser = false;
    if (PreparePop3()) {
        // Each step below either goes on or ends the walk; Finish() closes the connection.
        [&] {
            TPop3Client& client = *FPop3Client;
            AddToLog(QStringLiteral("Open command"));
            if (!client.Open()) {
                return FailureStep();
            }
            if (FTerminatedByUser) {
                return;
            }
            AddToLog(QStringLiteral("Stat command"));
            int count = 0;
            if (!client.Stat(count)) {
                return FailureStep();
            }
            if (count == 0) {
                return;
            }
            for (int n = 1; n <= count; ++n) {
                if (FTerminatedByUser) {
                    return;
                }
                AddToLog(QStringLiteral("Top command"));
                if (!client.Top(n, 0)) {
                    return FailureStep();
                }
                if (!MatchesMaskList(FHeaderFrom, FFromMask)) {
                    continue;
                }
                result = true;
                if (FTerminatedByUser) {
                    return;
                }
                AddToLog(QStringLiteral("Retr command"));
                if (!client.Retr(n)) {
                    return FailureStep();
                }
                if (FOnMessage) {
                    bool remove = false;
                    FOnMessage(FMessage, remove);
                    if (FTerminatedByUser) {
                        return;
                    }
                    if (remove) {
                        AddToLog(QStringLiteral("Del command"));
                        if (!client.Dele(n)) {
                            return FailureStep();
                        }
                    }
                }
            }
            AddToLog(QStringLiteral("Message from %1 not found.").arg(FFromMask));
        }();
        Finish();
    }
    FInProgress = false;
    FreePop3Client();
    return result;
}

QString TMaiReceive::ErrorText() {
    if (FTerminatedByUser || FErrorCode == 0) {
        return {};
    }
    FErrorMessage = FErrorMessage.toLower();
    const QString& m = FErrorMessage;
    if (m.contains(QStringLiteral("mailbox unknown"))) {
        return QStringLiteral("На сервері відсутня дана поштова скринька.");
    }
    if (m.contains(QStringLiteral("unable to lock mailbox")) ||
        m.contains(QStringLiteral("unable to lock maildrop"))) {
        return QStringLiteral("Поштова скринька заблокована іншим поштовим клієнтом.");
    }
    if (m.contains(QStringLiteral("invalid password")) || m.contains(QStringLiteral("invalid login"))) {
        return QStringLiteral("Помилка аутентифікації, неправильне ім'я або пароль.");
    }
    if (m.contains(QStringLiteral("no such message"))) {
        return QStringLiteral("Потрібне повідомлення не знайдене на сервері.");
    }
    if (FErrorCode <= 1000) {
        return QStringLiteral("Помилка POP3 протоколу (%1): %2").arg(FErrorCode).arg(FErrorMessage);
    }
    return SocketErrorMessage();
}
