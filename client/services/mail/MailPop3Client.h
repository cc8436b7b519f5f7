// The POP3 side of the line client: open (greeting, STLS in explicit mode, USER and PASS),
// STAT, TOP, RETR, DELE and QUIT. TOP and RETR hand the letter over line by line through
// the events (message begin, each line, header end once the header is read, message end);
// HeaderFrom holds the raw From header of the letter being read.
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

    bool Open();
    bool Stat(int& Count);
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
