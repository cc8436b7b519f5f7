// The POP3 side of the line client: open (greeting, STLS in explicit mode, USER and PASS),
// STAT, LIST of one letter, TOP, RETR, DELE and QUIT. TOP and RETR hand the letter over
// line by line through the events (message begin, each line, header end once the header is
// read, message end); HeaderFrom holds the raw From header of the letter being read.
//
// A letter read by TOP or RETR is bounded by MaxMessageBytes (0: no bound): a reply that
// goes past it drops the connection (the rest of it cannot be skipped otherwise) and fails
// with MAIL_ERR_REPLY_TOO_LARGE; no line past the bound reaches the events.
#pragma once

#include "client/services/mail/MailLineClient.h"

class TPop3Client {
public:
    TMailLineClient Line;
    QString UserName;
    QString Password;
    QByteArray HeaderFrom;
    std::function<void()> OnHeaderEnd;
    std::function<void()> OnMessageBegin;
    std::function<void(const QByteArray& Line)> OnMessageLine;
    std::function<void()> OnMessageEnd;
    qint64 MaxMessageBytes = 0;
    // Bytes of the letter being read (or last read), line ends counted, dots unstuffed.
    qint64 MessageBytes = 0;

    bool Open();
    bool Stat(int& Count);
    // The size the server gives for letter Number ("LIST n"); Size is left as it is on a
    // failure. A -ERR answer fails with MAIL_ERR_POP3 and keeps the connection usable.
    bool List(int Number, qint64& Size);
    bool Top(int Number, int Lines);
    bool Retr(int Number);
    bool Dele(int Number);
    bool Quit();

    bool Connected() const { return Line.Connected(); }
    uint16_t ErrorCode() const { return Line.ErrorCode(); }
    QString ErrorMessage() const { return Line.ErrorMessage(); }

private:
    bool Command(const QByteArray& Text, QByteArray* Answer = nullptr);
    bool Expect(QByteArray* Answer = nullptr);
    bool ReadMessage();
};
