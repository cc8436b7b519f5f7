// TMailBase: what every mail operation needs, shared by the SMTP sender and the POP3
// receiver: the server settings, the error of the last operation, the session log and the
// in-progress and aborted-by-user flags. TMailTransport<I> adds the accessors of
// IMailTransport on top of it for one concrete interface.
//
// The session log never holds a credential: a "PASS" line is masked, and so is every line
// the client sends from an AUTH command until the server's final answer to it.
#pragma once

#include "client/services/core/Interfaces.h"
#include "client/services/mail/MailErrors.h"
#include "client/services/mail/MailLineClient.h"

#include <QStringList>

class TMailBase {
public:
    TMailBase() = default;
    virtual ~TMailBase() = default;
    TMailBase(const TMailBase&) = delete;
    TMailBase& operator=(const TMailBase&) = delete;

    void AddToLog(const QString& Line);
    // Empties the log and the error. Also clears the aborted-by-user flag, so an abort of
    // an earlier operation does not hide the failure of a later one.
    void ResetState();
    void Terminate();
    // The user's text of the failure of the last operation (MailFailureText); empty after
    // a success and after an abort by the user.
    QString FailureText(TMailProtocol Protocol) const;

    static TMailTls TlsMode(TSecureOptions Secure);

    // The wait of each request in milliseconds instead of the time-out's seconds (a test's
    // short wait); 0 goes back to the seconds.
    void SetTimeOutMs(int Ms) { FTimeOutMs = Ms; }
    int TimeOutMs() const { return FTimeOutMs > 0 ? FTimeOutMs : FTimeOut * 1000; }

protected:
    QString FHost;
    QString FPort;
    QString FUserLogin;
    QString FPassword;
    uint16_t FTimeOut = 30;
    int FTimeOutMs = 0;
    TSecureOptions FSecure = SECURE_NONE;
    uint16_t FErrorCode = 0;
    QString FErrorMessage;
    TMailStep FErrorStep = TMailStep::Connect; // the step FErrorCode was met in
    bool FInProgress = false;
    bool FTerminatedByUser = false;
    QStringList FSession;
    // The line client of the running operation; null between operations.
    TMailLineClient* FLine = nullptr;

private:
    bool FMaskingAuth = false;

    template <typename I> friend class TMailTransport;
};

// The accessors of IMailTransport over TMailBase's fields; the transport's own operations
// (TestConnection, ErrorText) stay abstract.
template <typename I> class TMailTransport : public I, public TMailBase {
public:
    void SetHost(const QString& Value) override { FHost = Value; }
    QString GetHost() override { return FHost; }
    void SetPort(const QString& Value) override { FPort = Value; }
    QString GetPort() override { return FPort; }
    void SetUserLogin(const QString& Value) override { FUserLogin = Value; }
    QString GetUserLogin() override { return FUserLogin; }
    void SetPassword(const QString& Value) override { FPassword = Value; }
    QString GetPassword() override { return FPassword; }
    void SetSecure(TSecureOptions Value) override { FSecure = Value; }
    TSecureOptions GetSecure() override { return FSecure; }
    void SetTimeOut(uint16_t Value) override { FTimeOut = Value; }
    uint16_t GetTimeOut() override { return FTimeOut; }
    uint16_t GetErrorCode() override { return FErrorCode; }
    QString GetSessionLog() override {
        QString text;
        for (const QString& line : FSession) {
            text += line + QStringLiteral("\r\n");
        }
        return text;
    }
    bool GetInProgress() override { return FInProgress; }
    void Abort() override {
        Terminate();
        if (FLine) {
            FLine->Abort();
        }
    }
    bool GetTerminatedByUser() override { return FTerminatedByUser; }
};
