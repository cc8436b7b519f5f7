// The test gateway's round (Gateway.h).
#include "Gateway.h"

#include "client/services/core/Factories.h"
#include "client/services/core/Stream.h"
#include "client/services/mail/MailComposer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

namespace gateway {

namespace {

// Reads stored letters once, opens the reports attached to them and drops two receipts for each
// into a Maildir. Run picks the letters whose key is not yet in answered.txt, AnswerLetter hands
// over their attachments, and Answer goes through UseKey, OpenReport and MakeReceipt before Drop
// composes and delivers each receipt. UseKey has to come first, since opening the report and
// protecting the receipts both work with the key it selected. What outlives a run lies in the work
// folder: the list of letters read and the counter behind the letter names. A report that fails is
// logged and the round goes on.
QByteArray ReadFile(const QString& Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& Path, const QByteArray& Bytes) {
    QSaveFile file(Path);
    // QSaveFile replaces the target only in commit, so a failed or short write leaves the former
    // contents in place.
    return file.open(QIODevice::WriteOnly) && file.write(Bytes) == Bytes.size() && file.commit();
}

// The bare name of an attachment, whatever separator it came with.
QString BareName(const QString& Name) {
    // An absent separator gives -1, so a plain name is kept whole from 0. In "a/b\c.xml" the later
    // separator, at 3, wins and "c.xml" remains.
    return Name.mid(std::max(Name.lastIndexOf(QLatin1Char('/')), Name.lastIndexOf(QLatin1Char('\\'))) + 1);
}

} // namespace

QString LetterKey(const QByteArray& Letter) {
    // The header ends at the first empty line; a field may go on in lines that begin with
    // a blank.
    QList<QByteArray> fields;
    for (QByteArray line : Letter.split('\n')) {
        // Letters may come with CRLF or LF. With the CR left on, the empty line after the header
        // would not be seen as empty and the body would be read as fields.
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (line.isEmpty()) {
            break;
        }
        // A folded "Message-ID:" followed by " <1@x>" becomes "Message-ID: <1@x>". The check for
        // an empty list keeps last() from being called when the very first line begins with a
        // blank.
        if ((line.startsWith(' ') || line.startsWith('\t')) && !fields.isEmpty()) {
            fields.last() += ' ' + line.trimmed();
        } else {
            fields << line;
        }
    }
    for (const QByteArray& field : fields) {
        const qsizetype colon = field.indexOf(':');
        if (colon > 0 && field.left(colon).trimmed().compare("Message-ID", Qt::CaseInsensitive) == 0) {
            const QByteArray id = field.mid(colon + 1).trimmed();
            // An empty identifier would be shared by unrelated letters, so such a letter falls
            // through to the hash.
            if (!id.isEmpty()) {
                return QStringLiteral("Message-Id ") + QString::fromLatin1(id);
            }
        }
    }
    return QStringLiteral("SHA-256 ") +
           QString::fromLatin1(QCryptographicHash::hash(Letter, QCryptographicHash::Sha256).toHex());
}

QString BareAddress(const QString& Text) {
    // "Office <a@b>" gives "a@b"; text without brackets is taken whole. "<>" gives an empty
    // address, which Run then turns down for its missing "@".
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("<([^>]*)>")).match(Text);
    return (match.hasMatch() ? match.captured(1) : Text).trimmed();
}

TGateway::TGateway(IGatewayProtection& Protection, TGatewaySettings Settings)
    : FProtection(Protection), FSettings(std::move(Settings)) {
    // Fixed once here, so all receipts of this object carry the same moment.
    if (!FSettings.Moment.isValid()) {
        FSettings.Moment = QDateTime::currentDateTime();
    }
}

int TGateway::Run(QStringList& Log) {
    QDir().mkpath(FSettings.Work + QStringLiteral("/opened"));
    const QString answeredFile = FSettings.Work + QStringLiteral("/answered.txt");
    QStringList answered = QString::fromUtf8(ReadFile(answeredFile)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int reports = 0;
    for (const QString& name : QDir(FSettings.Outbox).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
        QFile file(FSettings.Outbox + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly)) {
            // The key is not recorded here, so the next run tries this file again.
            Log << QStringLiteral("%1: cannot be read").arg(name);
            continue;
        }
        // A letter is known by what it is, not by its file name: the mail server may give
        // a new letter an old name, or an old letter a new one.
        const QString key = LetterKey(file.readAll());
        // The list also holds the keys added during this run, so two files with the same
        // Message-Id are answered once.
        if (answered.contains(key)) {
            continue;
        }
        // Computing the key read the file to its end; the message has to be parsed from the start.
        file.seek(0);
        const IMailMessagePtr letter = CreateMailMessage(&file);
        const QString sender = BareAddress(letter->GetMailFrom());
        // The receipts of a letter from no address would go nowhere.
        if (!sender.contains(QLatin1Char('@'))) {
            Log << QStringLiteral("%1: no sender's address, not answered").arg(name);
        } else {
            AnswerLetter(letter, sender, reports, Log);
        }
        // Recorded whatever came of the letter, also when it had no sender's address or a report
        // in it failed.
        answered << key;
        // Written after each letter and not at the end, so a run that breaks off later does not
        // answer this one again.
        WriteFile(answeredFile, answered.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    return reports;
}

void TGateway::AnswerLetter(const IMailMessagePtr& Letter, const QString& Sender, int& Reports, QStringList& Log) {
    for (const IMailAttachmentPtr& attachment : Letter->GetAttachments()) {
        const IStreamPtr stream = CreateMemoryStream();
        attachment->SaveToStream(stream);
        if (Answer(BareName(attachment->GetFileName()), StreamBytes(stream), Sender, Log)) {
            ++Reports;
        }
    }
}

bool TGateway::Answer(const QString& Name, const QByteArray& Bytes, const QString& Sender, QStringList& Log) {
    // The recipient kind comes from the file name alone, before the bytes are touched, because it
    // decides which key opens them.
    const TDocumentAgency agency = CreateDocumentName(Name)->GetAgency();
    const QString entity = GatewayEntity(agency);
    if (entity.isEmpty()) {
        Log << QStringLiteral("%1: no report name, not answered").arg(Name);
        return false;
    }
    QString error;
    TSigner gateway;
    TOpenedReport opened;
    // The order of the two calls matters: OpenReport decrypts with the key that UseKey has just
    // put in use.
    if (!FProtection.UseKey(entity, gateway, error) || !OpenReport(FProtection, agency, Bytes, opened, error)) {
        Log << QStringLiteral("%1: %2").arg(Name, error);
        return false;
    }
    WriteFile(FSettings.Work + QStringLiteral("/opened/") + Name, opened.Report);

    TReceiptFields fields;
    fields.FileName = Name;
    fields.GatewayCode = gateway.Code;
    fields.GatewayName = gateway.Organisation;
    fields.GatewayAddress = FSettings.Addresses.value(agency);
    fields.Moment = FSettings.Moment;
    // Receipt 1 is dropped before receipt 2 is made, so a failure at the second leaves the first
    // one delivered and the report uncounted.
    for (int number = 1; number <= 2; ++number) {
        QByteArray receipt;
        if (!MakeReceipt(FProtection, agency, ReceiptText(number, Name, FSettings.Moment), number,
                         opened.Sender.Certificate, fields, receipt, error)) {
            Log << QStringLiteral("%1: receipt %2: %3").arg(Name).arg(number).arg(error);
            return false;
        }
        Drop(fields.GatewayAddress, Sender, QStringLiteral("Квитанція %1 до звіту %2").arg(number).arg(Name), Name,
             receipt);
    }
    QStringList signers;
    for (const TSigner& signer : opened.Inner) {
        signers << signer.Name;
    }
    Log << QStringLiteral("%1: opened (%2 bytes; signed by %3; outer signature by %4), answered to %5")
               .arg(Name)
               .arg(opened.Report.size())
               .arg(signers.join(QStringLiteral("; ")), opened.Sender.Name, Sender);
    return true;
}

void TGateway::Drop(const QString& From, const QString& To, const QString& Subject, const QString& FileName,
                    const QByteArray& Receipt) {
    QTemporaryDir files;
    // The letter takes its attachments as paths, so the receipt needs a real file under the
    // report's name. The folder is deleted when this method returns, after ComposeLetter is done
    // with it.
    const QString attachment = files.filePath(FileName);
    WriteFile(attachment, Receipt);
    TLetter letter;
    letter.From = From;
    letter.To = To;
    letter.Subject = Subject;
    letter.Body = Subject;
    letter.Attachments = {attachment};
    QByteArray bytes;
    QString failed;
    if (!ComposeLetter(letter, bytes, failed)) {
        return;
    }
    // The mail server numbers new letters by the first field of their names: it grows with
    // every letter the gateway ever dropped there.
    const QString counterFile = FSettings.Work + QStringLiteral("/letters");
    // A missing or unreadable counter reads as 0, so the first letter gets number 1.
    const int counter = ReadFile(counterFile).trimmed().toInt() + 1;
    WriteFile(counterFile, QByteArray::number(counter));
    // Counter 7 gives "1500000007.M7P1.gateway".
    const QString name = QStringLiteral("%1.M%2P1.gateway").arg(1500000000 + counter).arg(counter);
    QDir().mkpath(FSettings.Maildir + QStringLiteral("/tmp"));
    QDir().mkpath(FSettings.Maildir + QStringLiteral("/new"));
    const QString temporary = FSettings.Maildir + QStringLiteral("/tmp/") + name;
    // Maildir delivery: the letter is written in full under tmp and then renamed into new, so a
    // reader of new does not meet half a letter.
    if (WriteFile(temporary, bytes)) {
        QFile::rename(temporary, FSettings.Maildir + QStringLiteral("/new/") + name);
    }
}

} // namespace gateway
