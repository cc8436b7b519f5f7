// TMailSend: sends one letter over SMTP per call, or tests the SMTP settings without
// sending. Every operation makes a fresh client, runs to its end and frees the client; the
// settings stay between calls. Outcome: GetErrorCode (0 = success), ErrorText and the
// session log.
#pragma once

#include "client/services/mail/MailBase.h"
#include "client/services/mail/MailComposer.h"

#include <memory>

class TSmtpClient;

class TMailSend final : public TMailTransport<IMailSend> {
public:
    TMailSend();
    ~TMailSend() override;

    bool TestConnection() override;
    QString ErrorText() override;
    void Send(const QString& MailTo, const QString& MailFrom, const QString& Body,
              const QStringList* Attachments, const QString& Subject) override;

private:
    void CreateSmtpClient();
    void FreeSmtpClient();
    bool PrepareClient(bool WithLetter);
    void RequestDone(uint16_t Code);
    void LogClientError();
    void CloseSession();

    std::unique_ptr<TSmtpClient> FSmtpClient;
    TLetter FLetter;
    QByteArray FComposed;
    // The server answered the letter's data with success: whatever follows, it was sent.
    bool FLetterAccepted = false;
};

// For the error-report window: sends Body with one attached file to To over STARTTLS (the
// server's certificate and name checked), without authentication. Returns the sender that
// did it: GetErrorCode() is 0 when the letter was accepted, ErrorText() and GetSessionLog()
// tell why not (the masked session log is also written to the "mail" log on failure).
// Pass a sender made by CreateMailSend() to be able to Abort() it from a cancel button.
IMailSendPtr SendErrorReportMail(const QString& Host, const QString& Port, const QString& From,
                                 const QString& To, const QString& Subject, const QString& Body,
                                 const QString& FileName, IMailSendPtr Sender = nullptr);
