// TMaiReceive (MailReceive.h).
#include "client/services/mail/MailReceive.h"

#include "client/services/core/ExceptionText.h"
#include "client/services/core/Factories.h"
#include "client/services/core/UserLocale.h"
#include "client/services/core/Utils.h"
#include "client/services/mail/MailMessage.h"
#include "client/services/mail/MailPop3Client.h"

#include <algorithm>
#include <exception>

namespace {

// A size for the user: bytes, KB or MB, with a decimal comma.
QString SizeText(qint64 Bytes) {
    // The thresholds are inclusive: 1023 is shown in bytes, 1536 as "1,5 КБ", and the default
    // limit of 52428800 as "50,0 МБ".
    const QLocale ukrainian = UserLocale();
    if (Bytes >= 1024 * 1024) {
        return QStringLiteral("%1 МБ").arg(ukrainian.toString(double(Bytes) / (1024 * 1024), 'f', 1));
    }
    if (Bytes >= 1024) {
        return QStringLiteral("%1 КБ").arg(ukrainian.toString(double(Bytes) / 1024, 'f', 1));
    }
    return QStringLiteral("%1 байт").arg(Bytes);
}

} // namespace

qint64 Pop3MaxLetterSize() {
    bool ok = false;
    const qint64 value =
        GetConfiguration()->ReadSetting(QStringLiteral("pop3_max_letter_size")).trimmed().toLongLong(&ok);
    // An empty, non-numeric or overflowing setting leaves ok false and gives the default. Zero and
    // negative values must be replaced too, since TPop3Client takes MaxMessageBytes of 0 as no
    // bound at all.
    return ok && value > 0 ? value : kDefaultPop3MaxLetterSize;
}

// The constructor and destructor are defined here because the header only declares TPop3Client,
// and unique_ptr needs the complete type to delete it.
TMaiReceive::TMaiReceive() = default;

TMaiReceive::~TMaiReceive() {
    FreePop3Client();
}

// Both operations start here with a fresh client wired to this object. The callbacks capture this,
// which holds because the client is owned by FPop3Client and goes no later than this object.
// FLetter and FLeftLetters are cleared here and not in FreePop3Client, so that ErrorText can still
// name the letters after the client is gone.
void TMaiReceive::CreatePop3Client() {
    FreePop3Client();
    FPop3Client = std::make_unique<TPop3Client>();
    TPop3Client& client = *FPop3Client;
    client.Line.OnDisplay = [this](const QString& Line) { AddToLog(Line); };
    client.OnHeaderEnd = [this] {
        // Lower case, as the text that Receive matches against the masks.
        FHeaderFrom = DecodeMailHeader(FPop3Client->HeaderFrom).toLower();
    };
    client.OnMessageBegin = [this] { FMessageBuffer.clear(); };
    client.OnMessageLine = [this](const QByteArray& Line) {
        // The line arrives without its line end, so CRLF is put back for the parser. The buffer
        // restarts with each message, while the peak keeps the largest size over the whole
        // operation.
        FMessageBuffer += Line + "\r\n";
        FPeakLetterBytes = std::max<qint64>(FPeakLetterBytes, FMessageBuffer.size());
    };
    client.OnMessageEnd = [this] {
        // The sender is taken again at the end of the message, so FHeaderFrom belongs to this
        // letter even if no header end was reported for it.
        FHeaderFrom = DecodeMailHeader(FPop3Client->HeaderFrom).toLower();
        // An empty reply leaves the previous FMessage in place, which is why NoteLetter looks at
        // the buffer before it uses the message.
        if (!FMessageBuffer.isEmpty()) {
            FMessage = std::make_shared<TMailMessage>(FMessageBuffer);
        }
    };
    client.Line.SetTimeOutMs(TimeOutMs());
    FLine = &client.Line;
    FMessageBuffer.clear();
    FPeakLetterBytes = 0;
    FLetter = TLetterNote();
    FLeftLetters.clear();
}

void TMaiReceive::FreePop3Client() {
    // FLine points into the client, so it is cleared before the client is destroyed. FMessage is
    // only this object's share of the letter: a handler that kept its pointer still has the
    // message.
    FLine = nullptr;
    FPop3Client.reset();
    FMessageBuffer.clear();
    FMessage.reset();
}

bool TMaiReceive::PreparePop3() {
    TPop3Client& client = *FPop3Client;
    const QString host = FHost.trimmed();
    const QString port = FPort.trimmed();
    client.Line.SetTimeOutMs(TimeOutMs());
    client.Line.SetHost(host);
    client.Line.SetPort(port);
    client.Line.SetTls(TlsMode(FSecure));
    client.UserName = FUserLogin.trimmed();
    client.Password = FPassword.trimmed();
    AddToLog(QStringLiteral("Host: %1: %2 (%3), Login: %4, Timeout: %5")
                 .arg(host, port, SslTypeName(client.Line.Tls()), client.UserName,
                      QString::number(FTimeOut)));
    // Cleared first, so that the test after the loop sees only what these checks found.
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
    // The loop does not stop at the first hit, so the last missing setting in the table is the one
    // reported: with both host and password empty the code is MAIL_ERR_NO_PASSWORD.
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

// Copies the failure out of the client, so it has to run before FreePop3Client. It returns void,
// which lets the walk in Receive write "return FailureStep();" to record the error and stop in one
// statement.
void TMaiReceive::FailureStep() {
    FErrorCode = FPop3Client->ErrorCode();
    FErrorMessage = FPop3Client->ErrorMessage();
    FErrorStep = FPop3Client->Line.Step();
    AddToLog(QStringLiteral("Error (%1): %2").arg(FErrorCode).arg(FErrorMessage));
}

// The end of a connection: QUIT commits the deletions, unless the user aborted.
void TMaiReceive::Finish() {
    if (FTerminatedByUser) {
        return;
    }
    // A failure may already have dropped the connection, for example a reply past the bound; then
    // there is nobody to send QUIT to.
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
        // Runs after a failed Open as well, since the connection may still be up at that point.
        // The result below is read from FErrorCode, which belongs to this object and outlives the
        // client.
        Finish();
    }
    FInProgress = false;
    FreePop3Client();
    return FErrorCode == 0;
}

// Letter Number, with whom it is from and what it is about when TOP has read its header.
void TMaiReceive::NoteLetter(int Number, bool HeaderRead) {
    // Starting from an empty note keeps the sender, subject and size of the previous letter out of
    // this one; Size is back at -1, unknown.
    FLetter = TLetterNote();
    FLetter.Number = Number;
    if (HeaderRead && !FMessageBuffer.isEmpty() && FMessage) {
        FLetter.From = FMessage->GetMailFrom();
        FLetter.Subject = FMessage->GetSubject();
    }
}

bool TMaiReceive::Receive(const QString& FromMask) {
    FInProgress = true;
    bool result = false;
    FFromMask = FromMask;
    CreatePop3Client();
    ResetState();
    FTerminatedByUser = false;
    FMaxLetterBytes = Pop3MaxLetterSize();
    // The bound covers TOP as well as RETR, so an oversized header ends the session too.
    FPop3Client->MaxMessageBytes = FMaxLetterBytes;
    // What the handler (or anything else in the walk) threw; it goes on to the caller once
    // the session has ended in order.
    std::exception_ptr failure;
    if (PreparePop3()) {
        // Each step below either goes on or ends the walk; Finish() closes the connection.
        try {
            // The walk is a lambda called on the spot: each return inside it leaves only the walk,
            // and control still reaches the code below that ends the session and frees the client.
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
                // An empty mailbox is not an error: the result stays false and FErrorCode stays 0.
                if (count == 0) {
                    return;
                }
                // POP3 keeps letter numbers fixed for the whole session and DELE only marks a
                // letter until QUIT, so counting up to the first count stays right after
                // deletions.
                for (int n = 1; n <= count; ++n) {
                    if (FTerminatedByUser) {
                        return;
                    }
                    AddToLog(QStringLiteral("Top command"));
                    // The events fire before Top returns, so below this line FHeaderFrom and
                    // FMessage describe letter n, with the header only.
                    if (!client.Top(n, 0)) {
                        // Only the number is noted, so that ErrorText names this letter and not
                        // the one handled before it.
                        NoteLetter(n, false);
                        return FailureStep();
                    }
                    if (!MatchesMaskList(FHeaderFrom, FFromMask)) {
                        continue;
                    }
                    // Has to come before List, because it resets the note and with it the size,
                    // and before Retr, because it takes sender and subject from the message built
                    // by TOP.
                    NoteLetter(n, true);
                    // True means that a letter matched the masks, not that it was received: it
                    // stays true when the letter is then left for its size or the handler fails.
                    // The outcome of the session is in FErrorCode.
                    result = true;
                    if (FTerminatedByUser) {
                        return;
                    }
                    AddToLog(QStringLiteral("List command"));
                    if (!client.List(n, FLetter.Size)) {
                        // A server that merely refuses LIST leaves the connection usable and the
                        // walk goes on; only a lost connection ends it.
                        if (!client.Connected()) {
                            return FailureStep();
                        }
                        // No size from this server: the bound on the reply still holds.
                        FLetter.Size = -1;
                        AddToLog(QStringLiteral("No size for letter %1 (%2): %3")
                                     .arg(n)
                                     .arg(client.ErrorCode())
                                     .arg(client.ErrorMessage()));
                    }
                    // An unknown size of -1 passes this test, and so does a size equal to the
                    // limit: with the default, 52428800 bytes are retrieved and 52428801 are left.
                    if (FLetter.Size > FMaxLetterBytes) {
                        AddToLog(QStringLiteral("Letter %1 has %2 bytes, over the limit of %3: left on the server.")
                                     .arg(n)
                                     .arg(FLetter.Size)
                                     .arg(FMaxLetterBytes));
                        FLeftLetters << FLetter;
                        continue;
                    }
                    AddToLog(QStringLiteral("Retr command"));
                    // The events now rebuild the buffer and FMessage from the whole letter,
                    // replacing the header-only message from TOP.
                    if (!client.Retr(n)) {
                        return FailureStep();
                    }
                    if (FOnMessage) {
                        // Deletion has to be asked for: a handler that does not touch the flag
                        // leaves the letter on the server, and so does having no handler.
                        bool remove = false;
                        try {
                            FOnMessage(FMessage, remove);
                        } catch (...) {
                            // Caught here and not by the outer catch, which drops the connection.
                            // This way Finish still finds the client connected and its QUIT
                            // commits the deletions of the earlier letters.
                            failure = std::current_exception();
                            FErrorCode = MAIL_ERR_HANDLER;
                            FErrorMessage = ExceptionText(failure);
                            AddToLog(QStringLiteral("Error (%1): letter %2 not handled, left on the server: %3")
                                         .arg(FErrorCode)
                                         .arg(n)
                                         .arg(FErrorMessage));
                            return;
                        }
                        // Checked before the flag, so an abort made while the handler ran wins
                        // over its wish to delete the letter.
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
        } catch (...) {
            // Not the handler's: something of the walk itself (no memory for a letter, say).
            // The connection is dropped without QUIT, so nothing of it is deleted.
            failure = std::current_exception();
            // A code that is already recorded is kept, as the first failure; the exception itself
            // is rethrown in either case.
            if (FErrorCode == 0) {
                FErrorCode = MAIL_ERR_HANDLER;
                FErrorMessage = ExceptionText(failure);
            }
            AddToLog(QStringLiteral("Error: ") + ExceptionText(failure));
            // With the line down, Connected() is false in Finish, and that is what keeps QUIT from
            // being sent.
            FPop3Client->Line.Disconnect();
        }
        // Set only after the walk and only over a zero code, so that any other failure keeps its
        // own code.
        if (FErrorCode == 0 && !FLeftLetters.isEmpty()) {
            FErrorCode = MAIL_ERR_LETTER_LEFT;
            FErrorMessage = QStringLiteral("%1 letter(s) over the limit of %2 bytes left on the server.")
                                .arg(FLeftLetters.size())
                                .arg(FMaxLetterBytes);
        }
        Finish();
    }
    FInProgress = false;
    FreePop3Client();
    // Rethrown last, when the client is freed and FInProgress is false, so the object can be used
    // again by a caller that catches the exception.
    if (failure) {
        std::rethrow_exception(failure);
    }
    return result;
}

// "№2 (від: ..., тема: ...)", with what is known of the letter.
QString TMaiReceive::LetterText(const TLetterNote& Letter) {
    QStringList parts;
    const QString from = MailHeaderLine(Letter.From);
    const QString subject = MailHeaderLine(Letter.Subject);
    if (!from.isEmpty()) {
        parts << QStringLiteral("від: %1").arg(from);
    }
    if (!subject.isEmpty()) {
        parts << QStringLiteral("тема: %1").arg(subject);
    }
    QString text = QStringLiteral("№%1").arg(Letter.Number);
    // With neither sender nor subject known, as after a failed TOP, the text is just "№2".
    if (!parts.isEmpty()) {
        text += QStringLiteral(" (%1)").arg(parts.join(QStringLiteral(", ")));
    }
    return text;
}

QString TMaiReceive::LeftLettersText() const {
    QStringList lines;
    for (const TLetterNote& letter : FLeftLetters) {
        // The three-argument arg() fills all places in one pass, so a "%2" inside a letter's
        // subject stays plain text.
        lines << QStringLiteral("Лист %1 розміром %2 більший за допустимий розмір %3, тому його "
                                "залишено на сервері.")
                     .arg(LetterText(letter), SizeText(letter.Size), SizeText(FMaxLetterBytes));
    }
    // The advice is added once after all letters. With no letters left the result is an empty
    // string, which ErrorText tests for.
    if (!lines.isEmpty()) {
        lines << QStringLiteral("Отримайте такий лист іншим способом (наприклад, через веб-інтерфейс "
                                "поштової скриньки).");
    }
    return lines.join(QStringLiteral("\r\n"));
}

QString TMaiReceive::ErrorText() {
    if (FTerminatedByUser || FErrorCode == 0) {
        return {};
    }
    // The letters left for their size are named whatever else went wrong.
    const QString left = LeftLettersText();
    const auto withLeft = [&left](const QString& Text) {
        return left.isEmpty() ? Text : Text + QStringLiteral("\r\n\r\n") + left;
    };
    // Our own codes first: their messages may quote a letter's header, which the rules
    // below must not read as the server's words.
    switch (FErrorCode) {
    case MAIL_ERR_LETTER_LEFT:
        // Does not go through withLeft, which would list the same letters a second time.
        return left + QStringLiteral("\r\nРешту листів прийнято.");
    case MAIL_ERR_REPLY_TOO_LARGE:
        return withLeft(QStringLiteral("Лист %1 більший за допустимий розмір %2, тому прийом перервано, а лист "
                                       "залишено на сервері. Видаліть або отримайте цей лист іншим способом "
                                       "(наприклад, через веб-інтерфейс поштової скриньки) і повторіть прийом.")
                            .arg(LetterText(FLetter), SizeText(FMaxLetterBytes)));
    case MAIL_ERR_HANDLER:
        return withLeft(QStringLiteral("Не вдалося обробити лист %1: %2\r\nЛист залишено на сервері; усуньте "
                                       "причину і повторіть прийом.")
                            .arg(LetterText(FLetter), FErrorMessage));
    default:
        break;
    }
    return withLeft(FailureText(TMailProtocol::Pop3));
}

