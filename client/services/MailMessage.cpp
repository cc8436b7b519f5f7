// TMailMessage and TMailAttachment (MailMessage.h).
#include "client/services/MailMessage.h"

#include "client/services/MailDateParser.h"
#include "client/services/MailGMime.h"

#include <QBuffer>
#include <QStringDecoder>

namespace {

// The decoder's limit of parts per letter.
constexpr int kMaxParts = 999;

// Carries the fields being filled through the untyped data pointer of g_mime_message_foreach. The
// pointers are borrowed from the message under construction, so a walk must not outlive that
// constructor call.
struct TWalk {
    QString* BodyText;
    QString* BodyHTML;
    QList<IMailAttachmentPtr>* Attachments;
    int Parts = 0;
};

// Writing the wrapper to a stream undoes the transfer encoding (base64, quoted-printable), so the
// result is the content itself. A part without content gives an empty array.
QByteArray DecodedContent(GMimePart* Part) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(Part);
    if (!wrapper) {
        return {};
    }
    TGObjectPtr<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(wrapper, stream.get());
    return GMimeStreamBytes(stream.get());
}

// Called once for each object of the letter's tree. Multipart containers are not GMimePart and are
// passed over here, while the walk still reaches their children. Once kMaxParts parts have been
// counted the rest are ignored; blank parts do not count.
void VisitPart(GMimeObject*, GMimeObject* Object, gpointer Data) {
    auto* walk = static_cast<TWalk*>(Data);
    if (!GMIME_IS_PART(Object) || walk->Parts >= kMaxParts) {
        return;
    }
    GMimePart* part = GMIME_PART(Object);
    const QByteArray content = DecodedContent(part);
    const QString fileName = QString::fromUtf8(g_mime_part_get_filename(part));
    if (content.isEmpty() && fileName.isEmpty()) {
        return; // blank parts are skipped
    }
    ++walk->Parts;
    const QString mimeType = TakeGString(
        g_mime_content_type_get_mime_type(g_mime_object_get_content_type(Object)));
    const QString charset =
        QString::fromUtf8(g_mime_object_get_content_type_parameter(Object, "charset"));
    // A later part of the same type replaces the earlier body. The test below is separate from
    // this one, so a text part with a file name becomes both the body and an attachment.
    if (mimeType.compare(QStringLiteral("text/plain"), Qt::CaseInsensitive) == 0) {
        *walk->BodyText = DecodeMailText(content, charset).trimmed();
    } else if (mimeType.compare(QStringLiteral("text/html"), Qt::CaseInsensitive) == 0) {
        *walk->BodyHTML = DecodeMailText(content, charset);
    }
    if (!fileName.isEmpty()) {
        walk->Attachments->append(std::make_shared<TMailAttachment>(fileName, content));
    }
}

QString AddressList(InternetAddressList* List) {
    return List ? TakeGString(internet_address_list_to_string(List, nullptr, FALSE)) : QString();
}

} // namespace

// A recognised declared charset decides alone, even if the bytes do not fit it. Otherwise strict
// UTF-8 is tried before Windows-1251, because almost any bytes pass as the latter. Unlabelled CF
// F0 is invalid UTF-8 (F0 cannot follow CF), so it is read as "Пр".
QString DecodeMailText(const QByteArray& Bytes, const QString& Charset) {
    if (!Charset.trimmed().isEmpty()) {
        QStringDecoder decoder(Charset.trimmed().toLatin1().constData());
        if (decoder.isValid()) {
            return decoder.decode(Bytes);
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    // decode returns a lazy object, and the conversion runs when it becomes a QString. The
    // explicit type therefore matters: hasError means nothing before that.
    const QString text = utf8.decode(Bytes);
    if (!utf8.hasError()) {
        return text;
    }
    return QStringDecoder("windows-1251").decode(Bytes);
}

QString DecodeMailHeader(const QByteArray& Raw) {
    EnsureGMime();
    return TakeGString(g_mime_utils_header_decode_text(nullptr, Raw.constData()));
}

void TMailAttachment::SaveToStream(const IStreamPtr& Dest) {
    if (FStream.isEmpty() || !Dest) {
        return;
    }
    QBuffer buffer(&FStream);
    buffer.open(QIODevice::ReadOnly);
    Dest->LoadFromStream(&buffer, 0);
}

TMailMessage::TMailMessage(const QByteArray& Raw) {
    EnsureGMime();
    TGObjectPtr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(Raw.constData(), static_cast<size_t>(Raw.size())));
    TGObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    TGObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message) {
        return;
    }
    // The subject belongs to the message and is copied, whereas the address strings in AddressList
    // are newly allocated and go through TakeGString.
    FSubject = QString::fromUtf8(g_mime_message_get_subject(message.get()));
    FMailFrom = AddressList(g_mime_message_get_from(message.get()));
    FMailTo = AddressList(g_mime_message_get_to(message.get()));
    FSendDate = ParseMailDate(
        QString::fromUtf8(g_mime_object_get_header(GMIME_OBJECT(message.get()), "Date")));
    TWalk walk{&FBodyText, &FBodyHTML, &FAttachments};
    g_mime_message_foreach(message.get(), VisitPart, &walk);
}
