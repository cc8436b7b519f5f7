// Error codes of the mail transports and the texts that go with them.
//
// The codes follow one numbering: 0 no error, 2-5 a missing setting, SMTP reply codes for a
// refused SMTP request, our own small codes for failures that have no reply code, and codes
// above 1000 for the connection (the Winsock numbering, 10004 ... 11004, plus our own
// 12001 ... for TLS).
//
// What the user reads is MailFailureText: the program's classic text of the case on a line
// of its own where the case has one (a refused login, a locked or unknown mailbox, a letter
// gone, SMTP 451 and 530, and every connection failure: server not found, DNS, dropped, or
// "Помилка сокету (code): words"), then a Ukrainian sentence that names the server and says
// what to do, then the server's reply or the network library's own words as a detail. The
// step of the session a failure happened in (MailStepOf) tells a refused sender from a
// refused recipient or a refused login when the reply code alone does not.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

enum TMailErrorCode : uint16_t {
    MAIL_ERR_NONE = 0,
    MAIL_ERR_NO_HOST = 2,
    MAIL_ERR_NO_PORT = 3,
    MAIL_ERR_NO_USER = 4,
    MAIL_ERR_NO_PASSWORD = 5,
    MAIL_ERR_ATTACHMENT = 6,     // a file to attach is missing or unreadable
    MAIL_ERR_POP3 = 900,         // the POP3 server answered "-ERR"
    MAIL_ERR_BAD_REPLY = 901,    // a reply that is no reply of the protocol
    MAIL_ERR_NO_AUTH = 902,      // no authentication method of ours offered by the server
    MAIL_ERR_LETTER_LEFT = 903,  // a letter over the size limit was left on the server
    MAIL_ERR_REPLY_TOO_LARGE = 904, // a reply grew past its limit; the connection was dropped
    MAIL_ERR_HANDLER = 905,      // the caller's letter handler failed
    MAIL_ERR_ABORTED = 10004,    // the request was stopped (abort by the user)
    MAIL_ERR_BAD_PORT = 10022,   // the port setting is no port number
    MAIL_ERR_TIMEOUT = 10060,
    MAIL_ERR_REFUSED = 10061,
    MAIL_ERR_DISCONNECTED = 10101,
    MAIL_ERR_HOST_NOT_FOUND = 11001,
    MAIL_ERR_TLS_CERTIFICATE = 12001, // the server's certificate failed verification
    MAIL_ERR_TLS_HANDSHAKE = 12002,   // TLS could not be set up for another reason
    MAIL_ERR_NO_STARTTLS = 12003,     // the server does not offer STARTTLS / STLS
};

enum class TMailProtocol : uint8_t { Smtp, Pop3 };

// The step of a session a request belongs to.
enum class TMailStep : uint8_t {
    Connect,   // the connection and the server's greeting
    Hello,     // SMTP EHLO / HELO
    Tls,       // STARTTLS / STLS
    Login,     // USER, PASS, AUTH and the exchange that follows it
    Sender,    // SMTP MAIL FROM
    Recipient, // SMTP RCPT TO
    Letter,    // SMTP DATA and the letter
    Mailbox,   // POP3 STAT, LIST, TOP, RETR, DELE
    Quit,
};

// The step a command line starts (its first word), or Current for a line that is no
// command of its own (the lines of an AUTH exchange).
TMailStep MailStepOf(const QByteArray& Command, TMailStep Current);

// English sentence for a Winsock-numbered (or our TLS) code; "Unknown socket error." else.
QString SocketErrorText(uint16_t Code);

// The user's text of a failure: the classic text of the case (when it has one), what
// failed and what to do, then "Подробиці: " and
// Message (the server's reply or the library's text) when Message is not empty and the
// code is not one of a missing setting. Empty for code 0 and for an abort by the user.
QString MailFailureText(TMailProtocol Protocol, uint16_t Code, TMailStep Step, const QString& Message);
