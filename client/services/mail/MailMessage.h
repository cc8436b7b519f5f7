// A received letter taken apart with GMime (TMailMessage) and its attached files
// (TMailAttachment). Both are fixed once made; an attachment owns a copy of its bytes, so it
// outlives the receive that produced it for as long as someone holds it.
#pragma once

#include "client/services/core/Interfaces.h"

#include <QByteArray>

// The file name a letter gives a part, reduced to a bare name that cannot leave a folder:
// cut after the last "/" or "\\", control characters dropped, blanks trimmed; a name that
// is then empty or only dots ("." and "..") becomes "attachment".
QString BareAttachmentName(const QString& Name);

class TMailAttachment final : public IMailAttachment {
public:
    // FileName is kept as its bare name (BareAttachmentName): every page that saves an
    // attachment joins it to a folder of its own.
    TMailAttachment(const QString& FileName, const QByteArray& Bytes)
        : FFileName(BareAttachmentName(FileName)), FStream(Bytes) {}
    QString GetFileName() override { return FFileName; }
    int64_t GetSize() override { return FStream.size(); }
    // Replaces Dest's content with the attachment's bytes; an empty attachment leaves Dest
    // as it is.
    void SaveToStream(const IStreamPtr& Dest) override;

private:
    QString FFileName;
    QByteArray FStream;
};

class TMailMessage final : public IMailMessage {
public:
    // Parses the whole letter (headers and body, CR LF or LF line ends). A text GMime cannot
    // read as a letter gives a message with empty fields.
    explicit TMailMessage(const QByteArray& Raw);

    QString GetMailFrom() override { return FMailFrom; }
    QString GetMailTo() override { return FMailTo; }
    QString GetSubject() override { return FSubject; }
    TDateTime GetSendDate() override { return FSendDate; }
    QString GetBodyText() override { return FBodyText; }
    QString GetBodyHTML() override { return FBodyHTML; }
    QList<IMailAttachmentPtr> GetAttachments() override { return FAttachments; }

private:
    QString FMailFrom;
    QString FMailTo;
    QString FSubject;
    TDateTime FSendDate = 0;
    QString FBodyText;
    QString FBodyHTML;
    QList<IMailAttachmentPtr> FAttachments;
};

// Text of a part's bytes in its charset; without a usable charset, UTF-8 when the bytes
// are valid UTF-8, else Windows-1251.
QString DecodeMailText(const QByteArray& Bytes, const QString& Charset);
// A header text from a letter (a sender, a subject), fit for one line of a message to the
// user: control characters become blanks, runs of blanks one, and a long text is cut.
QString MailHeaderLine(const QString& Text);
// A header value with its RFC 2047 encoded words decoded.
QString DecodeMailHeader(const QByteArray& Raw);
