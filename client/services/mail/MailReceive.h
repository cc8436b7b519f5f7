// TMaiReceive: walks one POP3 mailbox. It reads the header of every letter (TOP n 0),
// retrieves whole (RETR) only the letters whose sender matches the ";"-separated masks,
// hands each to the caller's handler as a parsed TMailMessage and deletes it on the server
// (DELE) when the handler says so. Deletions take effect with the QUIT at the end; after an
// abort by the user no QUIT is sent, so nothing of that connection is deleted.
//
// Letters are bounded by the setting "pop3_max_letter_size" (Pop3MaxLetterSize). A letter
// the server announces (LIST n) as larger is not retrieved: it stays on the server, the
// walk goes on, and the receive ends with MAIL_ERR_LETTER_LEFT naming it (unless a later
// failure has a code of its own; ErrorText names the letters left in either case). A reply
// that grows past the bound anyway ends the session with MAIL_ERR_REPLY_TOO_LARGE.
//
// When the handler throws, the session still ends in order (QUIT, so the deletions of the
// letters handled before stand; the failed letter is not deleted), the error is recorded as
// MAIL_ERR_HANDLER and the exception goes on to the caller.
#pragma once

#include "client/services/mail/MailBase.h"

#include <QByteArray>
#include <QList>

#include <memory>

class TPop3Client;

constexpr qint64 kDefaultPop3MaxLetterSize = 50LL * 1024 * 1024;
// The setting "pop3_max_letter_size" (bytes); kDefaultPop3MaxLetterSize when it is missing
// or not a positive number.
qint64 Pop3MaxLetterSize();

class TMaiReceive final : public TMailTransport<IMailReceive> {
public:
    TMaiReceive();
    ~TMaiReceive() override;

    bool TestConnection() override;
    QString ErrorText() override;
    bool Receive(const QString& FromMask) override;
    void SetOnMessage(TMessageReceiveEvent Value) override { FOnMessage = std::move(Value); }
    TMessageReceiveEvent GetOnMessage() override { return FOnMessage; }

    // The largest letter buffer of the last operation, in bytes.
    qint64 PeakLetterBytes() const { return FPeakLetterBytes; }

private:
    // A letter as the user's message names it.
    struct TLetterNote {
        int Number = 0;
        QString From;
        QString Subject;
        qint64 Size = -1; // as announced; -1 when unknown
    };

    void CreatePop3Client();
    void FreePop3Client();
    bool PreparePop3();
    void FailureStep();
    void Finish();
    void NoteLetter(int Number, bool HeaderRead);
    static QString LetterText(const TLetterNote& Letter);
    QString LeftLettersText() const;

    std::unique_ptr<TPop3Client> FPop3Client;
    QString FFromMask;
    QString FHeaderFrom;
    QByteArray FMessageBuffer;
    IMailMessagePtr FMessage;
    TMessageReceiveEvent FOnMessage;
    qint64 FMaxLetterBytes = kDefaultPop3MaxLetterSize;
    qint64 FPeakLetterBytes = 0;
    TLetterNote FLetter;            // the letter being handled
    QList<TLetterNote> FLeftLetters; // left on the server for their size
};
