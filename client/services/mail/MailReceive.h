// TMaiReceive: walks one POP3 mailbox. It reads the header of every letter (TOP n 0),
// retrieves whole (RETR) only the letters whose sender matches the ";"-separated masks,
// hands each to the caller's handler as a parsed TMailMessage and deletes it on the server
// (DELE) when the handler says so. Deletions take effect with the QUIT at the end; after an
// abort by the user no QUIT is sent, so nothing of that connection is deleted.
#pragma once

#include "client/services/mail/MailBase.h"

#include <QByteArray>

#include <memory>

class TPop3Client;

class TMaiReceive final : public TMailTransport<IMailReceive> {
public:
    TMaiReceive();
    ~TMaiReceive() override;

    bool TestConnection() override;
    QString ErrorText() override;
    bool Receive(const QString& FromMask) override;
    void SetOnMessage(TMessageReceiveEvent Value) override { FOnMessage = std::move(Value); }
    TMessageReceiveEvent GetOnMessage() override { return FOnMessage; }

private:
    void CreatePop3Client();
    void FreePop3Client();
    bool PreparePop3();
    void FailureStep();
    void Finish();

    std::unique_ptr<TPop3Client> FPop3Client;
    QString FFromMask;
    QString FHeaderFrom;
    QByteArray FMessageBuffer;
    IMailMessagePtr FMessage;
    TMessageReceiveEvent FOnMessage;
};
