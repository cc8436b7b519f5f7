// TMailMessage and TMailAttachment (MailMessage.h).
#include "client/services/mail/MailMessage.h"

#include "client/services/mail/MailDateParser.h"
#include "client/services/mail/MailGMime.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace {

// The decoder's limit of parts per letter.
constexpr int kMaxParts = 999;

// State handed to VisitPart through GMime's untyped pointer. The pointers lead to fields of the
// message under construction, so it must not outlive the walk. Parts counts the parts that were
// not blank.
struct TWalk {
    QString* BodyText;
    QString* BodyHTML;
    QList<IMailAttachmentPtr>* Attachments;
    int Parts = 0;
};

// Writing the wrapper to a stream undoes the transfer encoding (base64, quoted-printable), so the
// result is the file's own bytes. The wrapper still belongs to the part and is not released here;
// the memory stream is ours.
QByteArray DecodedContent(GMimePart* Part) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(Part);
    if (!wrapper) {
        return {};
    }
    TGObjectPtr<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(wrapper, stream.get());
    return GMimeStreamBytes(stream.get());
}

void VisitPart(GMimeObject*, GMimeObject* Object, gpointer Data) {
    auto* walk = static_cast<TWalk*>(Data);
    // Containers such as multiparts hold no content of their own and are passed over; their
    // children come in calls of their own.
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
    if (mimeType.compare(QStringLiteral("text/plain"), Qt::CaseInsensitive) == 0) {
        *walk->BodyText = DecodeMailText(content, charset).trimmed();
    } else if (mimeType.compare(QStringLiteral("text/html"), Qt::CaseInsensitive) == 0) {
        *walk->BodyHTML = DecodeMailText(content, charset);
    }
    // The file name decides what is an attachment, not the type. An empty file with a name gets
    // here too, and is kept with size 0.
    if (!fileName.isEmpty()) {
        walk->Attachments->append(std::make_shared<TMailAttachment>(fileName, content));
    }
}

QString AddressList(InternetAddressList* List) {
    // FALSE asks for readable text instead of encoded words. The list stays GMime's; only the
    // returned string is ours to free.
    return List ? TakeGString(internet_address_list_to_string(List, nullptr, FALSE)) : QString();
}

// Decodes a header's raw text word by word. GMime joins the payloads of adjacent encoded
// words before decoding them, which loses everything after a word that ends in base64
// padding ("...==?= =?UTF-8?B?..."), a form GMime itself writes. Each encoded word is
// therefore decoded on its own; blanks between two encoded words are dropped as RFC 2047
// says, other text is kept.
QString DecodeHeaderText(const char* Raw) {
    if (!Raw) {
        return {};
    }
    QString raw = QString::fromUtf8(Raw);
    // Unfolds the header: a line break and the blank after it become one blank. Line ends left
    // over are dropped next.
    raw.replace(QRegularExpression(QStringLiteral("\r?\n[ \t]")), QStringLiteral(" "));
    raw.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    static const QRegularExpression word(QStringLiteral("=\\?[^?\\s]+\\?[BbQq]\\?[^?\\s]*\\?="));
    QString out;
    int last = 0;
    bool previousWasEncoded = false;
    for (auto it = word.globalMatch(raw); it.hasNext();) {
        const auto m = it.next();
        const QString between = raw.mid(last, m.capturedStart() - last);
        // In "Re: =?UTF-8?B?0JA=?= =?UTF-8?B?0JE=?=" the text "Re: " is kept because no encoded
        // word precedes it, while the blank between the two words is dropped, giving "Re: АБ".
        // Ordinary text between two words is kept with its blanks.
        if (!(previousWasEncoded && between.trimmed().isEmpty())) {
            out += between;
        }
        out += TakeGString(g_mime_utils_header_decode_text(g_mime_parser_options_get_default(),
                                                           m.captured().toUtf8().constData()));
        last = m.capturedEnd();
        previousWasEncoded = true;
    }
    // The tail after the last encoded word, or the whole text when there was none.
    out += raw.mid(last);
    return out.trimmed();
}

// The subject: encoded words one by one; a subject without them (plain or 8-bit text)
// as GMime decodes it.
QString SubjectOf(GMimeMessage* Message) {
    GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(Message));
    GMimeHeader* header = list ? g_mime_header_list_get_header(list, "Subject") : nullptr;
    const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
    if (raw && std::strstr(raw, "=?")) {
        return DecodeHeaderText(raw);
    }
    // A letter without a subject gives null here, which fromUtf8 turns into an empty string.
    return QString::fromUtf8(g_mime_message_get_subject(Message));
}

} // namespace

QString BareAttachmentName(const QString& Name) {
    // Both separators count whatever the platform, as the sender may use another one.
    // "C:\tmp\a.txt" is cut after index 6 and leaves "a.txt"; with no separator both searches give
    // -1 and the whole name stays.
    const qsizetype cut = std::max(Name.lastIndexOf(QLatin1Char('/')), Name.lastIndexOf(QLatin1Char('\\')));
    QString bare;
    for (QChar ch : Name.mid(cut + 1)) {
        if (ch.unicode() >= 0x20 && ch.unicode() != 0x7F) {
            bare.append(ch);
        }
    }
    bare = bare.trimmed();
    // all_of holds for an empty range, so this also catches a name with nothing left.
    const bool onlyDots = std::all_of(bare.cbegin(), bare.cend(),
                                      [](QChar ch) { return ch == QLatin1Char('.'); });
    return onlyDots ? QStringLiteral("attachment") : bare;
}

QString MailHeaderLine(const QString& Text) {
    QString out;
    out.reserve(Text.size());
    for (const QChar c : Text) {
        // Format characters (zero-width marks, direction overrides) go as well as control
        // characters, since they could hide or reorder the text around them.
        out += (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                   ? QLatin1Char(' ')
                   : c;
    }
    out = out.simplified();
    constexpr int kLongest = 120;
    if (out.size() > kLongest) {
        // The length counts UTF-16 units. If the 120th is the first half of a surrogate pair, the
        // cut moves to 119 so that the pair isn't split.
        const int cut = out.at(kLongest - 1).isHighSurrogate() ? kLongest - 1 : kLongest;
        out = out.left(cut).trimmed() + QStringLiteral("...");
    }
    return out;
}

QString DecodeMailText(const QByteArray& Bytes, const QString& Charset) {
    // A charset the letter names wins when Qt knows it; an unknown name falls through to the guess
    // below.
    if (!Charset.trimmed().isEmpty()) {
        QStringDecoder decoder(Charset.trimmed().toLatin1().constData());
        if (decoder.isValid()) {
            return decoder.decode(Bytes);
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(Bytes);
    // UTF-8 has to be tried first because it can fail, while Windows-1251 accepts nearly any
    // bytes. CF F0 is invalid UTF-8, as F0 can't continue CF, and so becomes "Пр".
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
    // The fields keep their defaults: empty texts, date 0, no attachments.
    if (!message) {
        return;
    }
    FSubject = SubjectOf(message.get());
    FMailFrom = AddressList(g_mime_message_get_from(message.get()));
    FMailTo = AddressList(g_mime_message_get_to(message.get()));
    FSendDate = ParseMailDate(
        QString::fromUtf8(g_mime_object_get_header(GMIME_OBJECT(message.get()), "Date")));
    TWalk walk{&FBodyText, &FBodyHTML, &FAttachments};
    // The walk finishes before this call returns, so a local TWalk is enough.
    g_mime_message_foreach(message.get(), VisitPart, &walk);
}
