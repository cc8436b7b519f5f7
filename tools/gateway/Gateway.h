// The test gateway's round: every letter the test SMTP server took in (aiosmtpd's output
// folder, NNNN.eml) that was not answered yet is read; each report attached to it is opened
// with the gateway key of its recipient kind (and kept in <work>/opened/ as it came out, so
// a test can compare it with what the enterprise sent); each report is answered with two
// receipts (KVTNUM 1 and 2), one letter each, from the kind's gateway address to the
// sender, dropped into the Maildir the client fetches from. A letter whose sender has no
// address is read but not answered; every letter is read once, known by its Message-Id
// (or, without one, its content) whatever file name it comes under.
#pragma once

#include "GatewayProtection.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

namespace gateway {

struct TGatewaySettings {
    QString Outbox;  // aiosmtpd's output folder
    QString Maildir; // the Maildir of the user who receives the receipts
    QString Work;    // opened/, answered.txt (the letters read), the letter counter
    QMap<int, QString> Addresses; // the gateway address of each recipient kind
    QDateTime Moment;             // of the receipts; now when not set
};

class TGateway {
public:
    TGateway(IGatewayProtection& Protection, TGatewaySettings Settings);
    // Answers every letter not answered before. Returns the number of reports answered;
    // what happened goes to Log, one line a report or letter.
    int Run(QStringList& Log);

private:
    void AnswerLetter(const IMailMessagePtr& Letter, const QString& Sender, int& Reports, QStringList& Log);
    bool Answer(const QString& Name, const QByteArray& Bytes, const QString& Sender, QStringList& Log);
    void Drop(const QString& From, const QString& To, const QString& Subject, const QString& FileName,
              const QByteArray& Receipt);

    IGatewayProtection& FProtection;
    TGatewaySettings FSettings;
};

// What tells a letter (raw, as the SMTP server stored it) from every other: "Message-Id
// <id>" from its header, or "SHA-256 <hex>" of its bytes when it has no Message-Id.
QString LetterKey(const QByteArray& Letter);

// "Name <address>" or "address" -> address.
QString BareAddress(const QString& Text);

} // namespace gateway
