// The SMTP side of the line client: open (greeting, EHLO or HELO, STARTTLS in explicit
// mode, authentication when a password is set), mail (MAIL FROM, RCPT TO, DATA with a
// letter composed beforehand) and quit. Each of the three reports its outcome once through
// OnRequestDone (0 = success, else the reply code or the connection's code).
//
// One reply is bounded: at most kMaxReplyLines lines and kMaxReplyBytes bytes, read within
// one time-out in all; a server that goes past a bound is cut off.
#pragma once

#include "client/services/mail/MailLineClient.h"

#include <QStringList>

class TSmtpClient {
public:
    static constexpr int kMaxReplyLines = 512;
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;

    TSmtpClient();

    TMailLineClient Line;
    QString UserName;
    QString Password;
    bool Authenticate = false;
    std::function<void(uint16_t Code)> OnRequestDone;
    // The lines and bytes (line ends counted) of the last reply read.
    int ReplyLines = 0;
    qint64 ReplyBytes = 0;

    bool Open();
    // Letter: the whole message with CR LF line ends, not yet dot-stuffed.
    bool Mail(const QString& From, const QString& To, const QByteArray& Letter);
    bool Quit();

    bool Connected() const { return Line.Connected(); }
    uint16_t ErrorCode() const { return Line.ErrorCode(); }
    QString ErrorMessage() const { return Line.ErrorMessage(); }

private:
    bool Reply(int& Code, QStringList& Lines);
    bool Command(const QByteArray& Text, int ExpectedClass, QStringList* Lines = nullptr);
    bool Expect(int ExpectedClass, QStringList* Lines = nullptr);
    bool Hello(QStringList& Extensions);
    bool Login(const QStringList& Extensions);
    bool Finish(bool Ok);
};

// The letter as it goes after DATA: lines starting with "." doubled, ended by CRLF "." CRLF.
QByteArray DotStuff(const QByteArray& Letter);
