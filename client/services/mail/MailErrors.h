// Error codes of the mail transports and the texts that go with them.
//
// The codes follow one numbering: 0 no error, 2-5 a missing setting, SMTP reply codes for a
// refused SMTP request, our own small codes for failures that have no reply code, and codes
// above 1000 for the connection (the Winsock numbering, 10004 ... 11004, plus our own
// 12001 ... for TLS).
#pragma once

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
    MAIL_ERR_TIMEOUT = 10060,
    MAIL_ERR_DISCONNECTED = 10101,
    MAIL_ERR_TLS_CERTIFICATE = 12001, // the server's certificate failed verification
    MAIL_ERR_TLS_HANDSHAKE = 12002,   // TLS could not be set up for another reason
    MAIL_ERR_NO_STARTTLS = 12003,     // the server does not offer STARTTLS / STLS
};

// English sentence for a Winsock-numbered (or our TLS) code; "Unknown socket error." else.
QString SocketErrorText(uint16_t Code);
// The user's text for a connection failure (code above 1000); the terminated-by-user case
// is the caller's.
QString SocketErrorUserText(uint16_t Code);
