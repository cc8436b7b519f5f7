// A small synchronous line client for the mail protocols (SMTP, POP3) over QSslSocket.
//
// Every request waits in a local event loop, so the window stays alive while it waits and a
// button handler may call Abort(): the socket is closed at once and the waiting request
// returns false. Each wait has its own time-out. TLS is either started on connect (implicit)
// or later on the open connection (explicit, after the protocol's STARTTLS/STLS); the
// server's certificate is checked against the system's trusted roots (plus the files given
// to AddTrustedCaFile, TlsRoots.h) and against the host name.
//
// Failures carry a numeric code: socket failures in the Winsock numbering the mail objects
// report to the user (10004 ... 11004), TLS failures in codes of their own (MailErrors.h).
#pragma once

#include "client/services/mail/MailErrors.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QEventLoop;
class QSslSocket;

enum class TMailTls { None, Explicit, Implicit };

// Name of a TLS mode for the logs: "SECURE_NONE", "SECURE_SSLTLS", "SECURE_STARTTLS".
QString SslTypeName(TMailTls Mode);

class TMailLineClient final : public QObject {
    Q_OBJECT
public:
    TMailLineClient();
    ~TMailLineClient() override;

    void SetHost(const QString& Value) { FHost = Value; }
    void SetPort(const QString& Value) { FPort = Value; }
    void SetTls(TMailTls Value) { FTls = Value; }
    void SetTimeOut(int Seconds) { FTimeOutMs = Seconds * 1000; }
    // The same in milliseconds (a test's short wait).
    void SetTimeOutMs(int Ms) { FTimeOutMs = Ms; }
    int TimeOutMs() const { return FTimeOutMs > 0 ? FTimeOutMs : 30000; }
    // The longest line ReadLine takes; a longer one drops the connection. 8 MB by default.
    void SetMaxLineBytes(qint64 Value) { FMaxLineBytes = Value; }
    TMailTls Tls() const { return FTls; }

    // Every line sent ("> ...") and received ("< ..."), unmasked: the receiver masks.
    std::function<void(const QString&)> OnDisplay;

    // TCP connection, and the TLS handshake when the mode is implicit.
    bool Connect();
    // TLS handshake on the open connection (after the server agreed to STARTTLS/STLS).
    bool StartTls();
    // Sends one line (CR LF is added) and shows it in the transcript.
    bool WriteLine(const QByteArray& Line);
    // Sends bytes as they are, without a transcript line (a letter's body).
    bool WriteData(const QByteArray& Data);
    // Waits for one line; Line gets it without its CR LF. Shown in the transcript when Show.
    // The wait ends at the time-out or at Until, whichever comes first.
    bool ReadLine(QByteArray& Line, bool Show = true,
                  QDeadlineTimer Until = QDeadlineTimer(QDeadlineTimer::Forever));

    // Closes the connection at once; a waiting request returns false. Safe to call from a
    // handler that runs while a request waits.
    void Abort();
    // Closes the connection without a failure (the end of an operation).
    void Disconnect();
    bool Connected() const;
    bool Aborted() const { return FAborted; }

    // The step of the session the last request belongs to: Connect from Connect() on, then
    // the step of each command line written (MailStepOf).
    TMailStep Step() const { return FStep; }

    uint16_t ErrorCode() const { return FErrorCode; }
    QString ErrorMessage() const { return FErrorMessage; }
    // Records a failure found by the protocol layer (a refused command).
    void SetError(uint16_t Code, const QString& Message);

private:
    bool Wait(const std::function<bool()>& Done,
              QDeadlineTimer Until = QDeadlineTimer(QDeadlineTimer::Forever));
    bool Fail(uint16_t Code, const QString& Message);
    void Wake();
    void Display(const QString& Line);
    void OnSocketError();
    void OnSslErrors();

    QSslSocket* FSocket = nullptr;
    QEventLoop* FLoop = nullptr;
    QString FHost;
    QString FPort;
    TMailTls FTls = TMailTls::None;
    int FTimeOutMs = 30000;
    qint64 FMaxLineBytes = 8 * 1024 * 1024;
    bool FAborted = false;
    bool FSocketFailed = false;
    uint16_t FSocketError = 0;
    QString FSocketErrorText;
    QString FCertificateErrors;
    TMailStep FStep = TMailStep::Connect;
    uint16_t FErrorCode = 0;
    QString FErrorMessage;
};
