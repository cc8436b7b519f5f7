// The SMTP client (MailSmtpClient.h).
#include "client/services/mail/MailSmtpClient.h"

#include "client/services/mail/MailErrors.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace {

// The name we greet with: the machine's name when it is a plain host name.
QByteArray HelloName() {
    // Only a name that the pattern accepts is sent: "PC-7.lan" goes out as it is, while "my_pc"
    // (underscore), a name with non-Latin letters or an empty one becomes "localhost". What passes
    // is plain ASCII, so toLatin1 loses nothing.
    const QString name = QSysInfo::machineHostName();
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9.-]*$"));
    return plain.match(name).hasMatch() ? name.toLatin1() : QByteArray("localhost");
}

// The SASL mechanisms named by the EHLO answer ("AUTH PLAIN LOGIN" or the old "AUTH=...").
QStringList Mechanisms(const QStringList& Extensions) {
    QStringList out;
    for (const QString& e : Extensions) {
        const QString upper = e.toUpper();
        if (upper.startsWith(QStringLiteral("AUTH ")) || upper.startsWith(QStringLiteral("AUTH="))) {
            // Both prefixes are five characters long, so mid(5) serves either form: "AUTH PLAIN
            // LOGIN" adds PLAIN and LOGIN. The names come out in upper case, which the
            // case-sensitive contains() in Login relies on.
            out += upper.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
    }
    return out;
}

} // namespace

QByteArray DotStuff(const QByteArray& Letter) {
    QByteArray out;
    out.reserve(Letter.size() + Letter.size() / 50 + 8);
    // The start of the letter counts as a line start, so a dot in the very first byte is doubled
    // too: ".a" becomes "..a".
    bool lineStart = true;
    for (char c : Letter) {
        if (lineStart && c == '.') {
            out += '.';
        }
        out += c;
        lineStart = c == '\n';
    }
    // The closing dot must stand on a line of its own, so a letter without a final CR LF gets one
    // first. An empty letter gives CR LF "." CR LF.
    if (!out.endsWith("\r\n")) {
        out += "\r\n";
    }
    out += ".\r\n";
    return out;
}

TSmtpClient::TSmtpClient() {
    Line.SetMaxLineBytes(kMaxReplyBytes);
}

// Collects lines until the one that ends the reply: "250-A" then "250 B" gives Code 250 and two
// Lines. Code comes from the last line alone and is left untouched on failure.
bool TSmtpClient::Reply(int& Code, QStringList& Lines) {
    Lines.clear();
    ReplyLines = 0;
    ReplyBytes = 0;
    // The time-out holds for the reply as a whole, not for each of its lines.
    const QDeadlineTimer until(Line.TimeOutMs());
    for (;;) {
        if (until.hasExpired()) {
            Line.Disconnect();
            Line.SetError(MAIL_ERR_TIMEOUT, SocketErrorText(MAIL_ERR_TIMEOUT));
            return false;
        }
        QByteArray line;
        if (!Line.ReadLine(line, true, until)) {
            return false;
        }
        if (ReplyLines + 1 > kMaxReplyLines || ReplyBytes + line.size() + 2 > kMaxReplyBytes) {
            Line.Disconnect();
            Line.SetError(MAIL_ERR_REPLY_TOO_LARGE,
                          QStringLiteral("The server's reply goes on past %1 lines or %2 bytes.")
                              .arg(kMaxReplyLines)
                              .arg(kMaxReplyBytes));
            return false;
        }
        ++ReplyLines;
        ReplyBytes += line.size() + 2;
        bool ok = false;
        const int code = line.left(3).toInt(&ok);
        // The size test is needed besides ok, because a short line such as "25" also parses as a
        // number. The connection is dropped, since later replies could no longer be matched to
        // commands.
        if (!ok || line.size() < 3 || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
            Line.Disconnect();
            Line.SetError(MAIL_ERR_BAD_REPLY, QStringLiteral("Unexpected reply: %1")
                                                  .arg(QString::fromUtf8(line.left(200))));
            return false;
        }
        Lines << QString::fromUtf8(line);
        // A space or nothing after the code marks the last line; a "-" means that more follow.
        if (line.size() == 3 || line[3] == ' ') {
            Code = code;
            return true;
        }
    }
}

bool TSmtpClient::Expect(int ExpectedClass, QStringList* Lines) {
    int code = 0;
    QStringList lines;
    if (!Reply(code, lines)) {
        return false;
    }
    if (Lines) {
        *Lines = lines;
    }
    // Only the first digit counts: 354 / 100 is 3. A refusal leaves the connection open and stores
    // the reply code as the error, which Hello reads to choose its fallback.
    if (code / 100 != ExpectedClass) {
        Line.SetError(static_cast<uint16_t>(code), lines.join(QLatin1Char(' ')));
        return false;
    }
    return true;
}

bool TSmtpClient::Command(const QByteArray& Text, int ExpectedClass, QStringList* Lines) {
    return Line.WriteLine(Text) && Expect(ExpectedClass, Lines);
}

bool TSmtpClient::Hello(QStringList& Extensions) {
    QStringList lines;
    if (!Command("EHLO " + HelloName(), 2, &lines)) {
        // An old server without ESMTP refuses EHLO with a 5xx: greet the old way.
        if (Line.ErrorCode() < 500 || Line.ErrorCode() > 599) {
            return false;
        }
        // After HELO there are no extensions, so Open then fails in explicit TLS mode, and Login
        // finds no mechanism.
        Extensions.clear();
        return Command("HELO " + HelloName(), 2);
    }
    Extensions.clear();
    for (int i = 1; i < lines.size(); ++i) {
        Extensions << lines[i].mid(4).trimmed();
    }
    return true;
}

bool TSmtpClient::Login(const QStringList& Extensions) {
    const QStringList mechanisms = Mechanisms(Extensions);
    const QByteArray user = UserName.toUtf8();
    const QByteArray password = Password.toUtf8();
    if (mechanisms.contains(QStringLiteral("PLAIN"))) {
        // PLAIN sends an empty authorization identity, the user and the password, parted by NULs:
        // "ann" and "pw" make 7 bytes, or 12 characters in Base64.
        const QByteArray token = (QByteArray(1, '\0') + user + QByteArray(1, '\0') + password).toBase64();
        return Command("AUTH PLAIN " + token, 2);
    }
    if (mechanisms.contains(QStringLiteral("LOGIN"))) {
        // LOGIN is a dialogue: a 3xx prompt must come before the user name and again before the
        // password, and only the last reply is a 2xx.
        return Command("AUTH LOGIN", 3) && Command(user.toBase64(), 3) &&
               Command(password.toBase64(), 2);
    }
    Line.SetError(MAIL_ERR_NO_AUTH,
                  QStringLiteral("The server offers no supported authentication method."));
    return false;
}

bool TSmtpClient::Finish(bool Ok) {
    if (OnRequestDone) {
        OnRequestDone(Ok ? 0 : Line.ErrorCode());
    }
    return Ok;
}

bool TSmtpClient::Open() {
    QStringList extensions;
    bool ok = Line.Connect() && Expect(2) && Hello(extensions);
    if (ok && Line.Tls() == TMailTls::Explicit) {
        // Without STARTTLS the session ends here, before Login, so the password does not go out
        // over the unencrypted line.
        if (!extensions.contains(QStringLiteral("STARTTLS"), Qt::CaseInsensitive)) {
            Line.SetError(MAIL_ERR_NO_STARTTLS, SocketErrorText(MAIL_ERR_NO_STARTTLS));
            ok = false;
        } else {
            // The second Hello replaces the extensions learned before encryption, so Login chooses
            // from what the server announces over TLS.
            ok = Command("STARTTLS", 2) && Line.StartTls() && Hello(extensions);
        }
    }
    if (ok && Authenticate) {
        ok = Login(extensions);
    }
    return Finish(ok);
}

bool TSmtpClient::Mail(const QString& From, const QString& To, const QByteArray& Letter) {
    // Each command waits for the previous one to be accepted; the letter is sent only after the
    // 3xx answer to DATA.
    bool ok = Command("MAIL FROM:<" + From.toUtf8() + ">", 2) &&
              Command("RCPT TO:<" + To.toUtf8() + ">", 2) && Command("DATA", 3);
    if (ok) {
        if (Line.OnDisplay) {
            Line.OnDisplay(QStringLiteral("> (letter, %1 bytes)").arg(Letter.size()));
        }
        // DotStuff has already added the closing dot, so the reply awaited here is the server's
        // verdict on the whole letter.
        ok = Line.WriteData(DotStuff(Letter)) && Expect(2);
    }
    return Finish(ok);
}

bool TSmtpClient::Quit() {
    return Finish(Command("QUIT", 2));
}
