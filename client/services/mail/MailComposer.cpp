// Letter composition (MailComposer.h).
#include "client/services/mail/MailComposer.h"

#include "client/services/mail/MailGMime.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The memory stream takes its own copy of Bytes, so a temporary such as text.toUtf8() may be
// passed. GMIME_CONTENT_ENCODING_DEFAULT marks the stream as plain bytes; the base64 set on the
// part is applied when the letter is written.
TGObjectPtr<GMimeDataWrapper> Content(const QByteArray& Bytes) {
    TGObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(Bytes.constData(),
                                                                        static_cast<size_t>(Bytes.size())));
    return TGObjectPtr<GMimeDataWrapper>(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
}

// GMime would pick a "best" charset (iso-8859-5 for Cyrillic); the receivers expect UTF-8.
void ParamToUtf8(GMimeParamList* List, const char* Name) {
    if (GMimeParam* param = List ? g_mime_param_list_get_parameter(List, Name) : nullptr) {
        g_mime_param_set_charset(param, "utf-8");
    }
}

TGObjectPtr<GMimeObject> TextPart(const QString& Body) {
    QString text = Body;
    // Existing CR LF pairs are reduced to LF first, so the second step cannot double the CR:
    // "a\r\nb\nc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    TGObjectPtr<GMimeTextPart> part(g_mime_text_part_new_with_subtype("plain"));
    g_mime_part_set_content(GMIME_PART(part.get()), Content(text.toUtf8()).get());
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part.get()), "charset", "utf-8");
    g_mime_part_set_content_encoding(GMIME_PART(part.get()), GMIME_CONTENT_ENCODING_BASE64);
    return TGObjectPtr<GMimeObject>(GMIME_OBJECT(part.release()));
}

TGObjectPtr<GMimeObject> FilePart(const QString& FileName, const QByteArray& Bytes) {
    TGObjectPtr<GMimePart> part(g_mime_part_new_with_type("application", "octet-stream"));
    g_mime_part_set_content(part.get(), Content(Bytes).get());
    // Must come before the ParamToUtf8 calls: GMime stores the name both as "filename" of
    // Content-Disposition and as "name" of Content-Type, and until then neither parameter exists
    // to take a charset.
    g_mime_part_set_filename(part.get(), FileName.toUtf8().constData());
    GMimeObject* object = GMIME_OBJECT(part.get());
    ParamToUtf8(g_mime_content_disposition_get_parameters(g_mime_object_get_content_disposition(object)),
                "filename");
    ParamToUtf8(g_mime_content_type_get_parameters(g_mime_object_get_content_type(object)), "name");
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    return TGObjectPtr<GMimeObject>(GMIME_OBJECT(part.release()));
}

void AddMailbox(InternetAddressList* List, const QString& Name, const QString& Address) {
    // A null name, unlike an empty string, tells GMime that the mailbox has no display name.
    InternetAddress* address = internet_address_mailbox_new(
        Name.isEmpty() ? nullptr : Name.toUtf8().constData(), Address.toUtf8().constData());
    internet_address_set_charset(address, "utf-8");
    internet_address_list_add(List, address);
    // The list holds its own reference to the address, so the one from the constructor is dropped
    // here.
    g_object_unref(address);
}

} // namespace

// Out is assigned only after the letter has been written in full, so a false result leaves it as
// the caller passed it.
bool ComposeLetter(const TLetter& Letter, QByteArray& Out, QString& FailedFile) {
    EnsureGMime();
    // Files first: nothing is composed when one of them cannot be read.
    QList<QPair<QString, QByteArray>> files;
    for (const QString& path : Letter.Attachments) {
        QFile file(path);
        // open() alone is not enough: isFile() also turns away directories and paths that do not
        // exist.
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
            FailedFile = path;
            return false;
        }
        files.append({QFileInfo(path).fileName(), file.readAll()});
        // readAll() returns what it got before a read error and gives no other sign of it, so
        // without this check a truncated file would be attached.
        if (file.error() != QFileDevice::NoError) {
            FailedFile = path;
            return false;
        }
    }

    TGObjectPtr<GMimeMessage> message(g_mime_message_new(TRUE));
    AddMailbox(g_mime_message_get_from(message.get()), Letter.From, Letter.From);
    // A mailbox without a display name: GMime writes it as the bare address, which says the
    // same as "<address>" (RFC 5322 addr-spec and angle-addr).
    AddMailbox(g_mime_message_get_to(message.get()), QString(), Letter.To);
    g_mime_message_set_subject(message.get(), Letter.Subject.toUtf8().constData(), "utf-8");
    g_mime_object_set_header(GMIME_OBJECT(message.get()), "X-Mailer", "ZRB Client", nullptr);
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(message.get(), now);
    g_date_time_unref(now);
    // The fixed domain keeps the computer's own host name out of the Message-ID.
    char* id = g_mime_utils_generate_message_id("localhost");
    g_mime_message_set_message_id(message.get(), id);
    g_free(id);

    // Without files the text part is the whole body. With them it becomes the first part of a
    // multipart/mixed, followed by the files in the order of Letter.Attachments: two files make
    // three parts.
    if (files.isEmpty()) {
        g_mime_message_set_mime_part(message.get(), TextPart(Letter.Body).get());
    } else {
        TGObjectPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        g_mime_multipart_add(mixed.get(), TextPart(Letter.Body).get());
        for (const auto& [name, bytes] : files) {
            g_mime_multipart_add(mixed.get(), FilePart(name, bytes).get());
        }
        g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
    }

    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    TGObjectPtr<GMimeStream> stream(g_mime_stream_mem_new());
    const ssize_t written = g_mime_object_write_to_stream(GMIME_OBJECT(message.get()), options, stream.get());
    g_mime_format_options_free(options);
    // FailedFile is not touched here, which lets a caller that passed it empty tell a failed write
    // from an unreadable file.
    if (written < 0) {
        return false;
    }
    Out = GMimeStreamBytes(stream.get());
    return true;
}
