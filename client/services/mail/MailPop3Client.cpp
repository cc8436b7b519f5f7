// The POP3 client (MailPop3Client.h).
#include "client/services/mail/MailPop3Client.h"

#include "client/services/mail/MailErrors.h"

// Speaks POP3 over the line client, one command and one answer at a time. Command writes a line
// and Expect reads the status line; Top and Retr then have ReadMessage take in the letter and pass
// it on line by line through the callbacks, without storing it. Open must succeed before the other
// commands, as it also logs in. Methods return false on failure, and the reason is left in the
// line client's error code and message.
bool TPop3Client::Expect(QByteArray* Answer) {
    QByteArray line;
    if (!Line.ReadLine(line)) {
        return false;
    }
    if (Answer) {
        *Answer = line;
    }
    if (line.startsWith("+OK")) {
        return true;
    }
    // A refusal by the server is told apart from an answer that isn't POP3. The text is cut at 500
    // bytes because a line may be megabytes long.
    Line.SetError(line.startsWith("-ERR") ? MAIL_ERR_POP3 : MAIL_ERR_BAD_REPLY,
                  QString::fromUtf8(line.left(500)));
    return false;
}

bool TPop3Client::Command(const QByteArray& Text, QByteArray* Answer) {
    return Line.WriteLine(Text) && Expect(Answer);
}

bool TPop3Client::Open() {
    if (!Line.Connect() || !Expect()) {
        return false;
    }
    if (Line.Tls() == TMailTls::Explicit) {
        // With explicit TLS the switch comes before USER and PASS, so that the login travels
        // encrypted.
        if (!Command("STLS")) {
            // Only a refusal means that STLS is not offered; a time-out or dropped connection
            // keeps its own code.
            if (Line.ErrorCode() == MAIL_ERR_POP3) {
                Line.SetError(MAIL_ERR_NO_STARTTLS, Line.ErrorMessage());
            }
            return false;
        }
        if (!Line.StartTls()) {
            return false;
        }
    }
    return Command("USER " + UserName.toUtf8()) && Command("PASS " + Password.toUtf8());
}

bool TPop3Client::Stat(int& Count) {
    QByteArray answer;
    if (!Command("STAT", &answer)) {
        return false;
    }
    const QList<QByteArray> words = answer.simplified().split(' ');
    bool ok = false;
    // For "+OK 3 4500" the second word gives a count of 3. A missing or non-numeric word leaves ok
    // false and fails below.
    Count = words.size() > 1 ? words[1].toInt(&ok) : 0;
    if (!ok || Count < 0) {
        Line.SetError(MAIL_ERR_BAD_REPLY, QString::fromUtf8(answer.left(500)));
        return false;
    }
    return true;
}

bool TPop3Client::List(int Number, qint64& Size) {
    QByteArray answer;
    if (!Command("LIST " + QByteArray::number(Number), &answer)) {
        return false;
    }
    // "+OK n size"
    const QList<QByteArray> words = answer.simplified().split(' ');
    bool ok = false;
    // "+OK 2 1500" gives 1500. Size is written only after the checks, so the caller's value
    // survives a failure.
    const qint64 size = words.size() > 2 ? words[2].toLongLong(&ok) : -1;
    if (!ok || size < 0) {
        Line.SetError(MAIL_ERR_BAD_REPLY, QString::fromUtf8(answer.left(500)));
        return false;
    }
    Size = size;
    return true;
}

bool TPop3Client::Top(int Number, int Lines) {
    return Command("TOP " + QByteArray::number(Number) + ' ' + QByteArray::number(Lines)) &&
           ReadMessage();
}

bool TPop3Client::Retr(int Number) {
    return Command("RETR " + QByteArray::number(Number)) && ReadMessage();
}

bool TPop3Client::Dele(int Number) {
    return Command("DELE " + QByteArray::number(Number));
}

bool TPop3Client::Quit() {
    return Command("QUIT");
}

// Reads a multi-line answer up to the lone ".", undoing the dot-stuffing, and picks the
// From header (with its continuation lines) out of the header block.
bool TPop3Client::ReadMessage() {
    HeaderFrom.clear();
    MessageBytes = 0;
    // A read that fails later returns without OnMessageEnd, so a receiver may take the letter as
    // complete only once that is called.
    if (OnMessageBegin) {
        OnMessageBegin();
    }
    bool inHeader = true;
    bool inFrom = false;
    for (;;) {
        QByteArray line;
        if (!Line.ReadLine(line, false)) {
            return false;
        }
        // Must precede the unstuffing: a text line "." is sent as ".." and becomes "." only below,
        // so it isn't taken for the end.
        if (line == ".") {
            break;
        }
        if (line.startsWith('.')) {
            line.remove(0, 1);
        }
        // The 2 stands for the CR LF that ReadLine removed. With a limit of 1000 and 990 bytes
        // counted, a line of 8 still fits exactly, while one of 9 makes 1001 and stops before it
        // is delivered. A limit of 0 means none.
        if (MaxMessageBytes > 0 && MessageBytes + line.size() + 2 > MaxMessageBytes) {
            // The rest of the letter is still on its way and would be read as the answer to the
            // next command, so the connection can't be used further.
            Line.Disconnect();
            Line.SetError(MAIL_ERR_REPLY_TOO_LARGE,
                          QStringLiteral("The letter goes on past %1 bytes.").arg(MaxMessageBytes));
            return false;
        }
        MessageBytes += line.size() + 2;
        if (inHeader) {
            if (line.isEmpty()) {
                inHeader = false;
                if (OnHeaderEnd) {
                    OnHeaderEnd();
                }
            } else if (inFrom && (line.startsWith(' ') || line.startsWith('\t'))) {
                // A folded address continues on lines that begin with a blank; they are joined
                // with one blank.
                HeaderFrom += ' ' + line.trimmed();
            } else {
                // The first From with a value wins, in any letter case. Another header sets inFrom
                // to false, so its continuation lines aren't added to the sender.
                inFrom = HeaderFrom.isEmpty() && line.toLower().startsWith("from:");
                if (inFrom) {
                    HeaderFrom = line.mid(5).trimmed();
                }
            }
        }
        if (OnMessageLine) {
            OnMessageLine(line);
        }
    }
    // A letter that ends without a blank line after its headers still gets its OnHeaderEnd, so a
    // completed read reports it exactly once.
    if (inHeader && OnHeaderEnd) {
        OnHeaderEnd();
    }
    if (OnMessageEnd) {
        OnMessageEnd();
    }
    return true;
}
