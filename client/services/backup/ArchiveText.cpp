/*
 * Converts text entries between bytes and lists of lines. ArchiveTextLines decodes the whole entry
 * before splitting it, so line breaks are matched as characters and not as halves of UTF-16 units.
 * Both writers build on JoinCrLf, and the mark written by Utf8BomText is what makes Decode choose
 * UTF-8 when the entry is read back.
 */
#include "client/services/backup/ArchiveText.h"

#include "platform/Cp1251.h"

#include <QStringDecoder>

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);

QString Decode(const QByteArray& bytes) {
    if (bytes.startsWith(kUtf8Bom)) {
        return QString::fromUtf8(bytes.mid(3));
    }
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                            : QStringConverter::Utf16BE);
        return decoder.decode(bytes.mid(2));
    }
    const std::u16string text = platform::cp1251ToUtf16(std::string_view(bytes.constData(),
                                                                         size_t(bytes.size())));
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

} // namespace

QStringList ArchiveTextLines(const QByteArray& Bytes) {
    const QString text = Decode(Bytes);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            continue;
        }
        lines << text.mid(start, i - start);
        // CR LF counts as one break, or each such pair would add an empty line. "a\r\n\r\nb" gives
        // "a", "" and "b": real empty lines are kept.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            ++i;
        }
        start = i + 1;
    }
    if (start < text.size()) {
        lines << text.mid(start);
    }
    return lines;
}

QString JoinCrLf(const QStringList& Lines) {
    QString text;
    for (const QString& line : Lines) {
        text += line + QStringLiteral("\r\n");
    }
    return text;
}

QByteArray Utf8BomText(const QStringList& Lines) {
    return kUtf8Bom + JoinCrLf(Lines).toUtf8();
}

QByteArray AnsiOrUtf8Text(const QStringList& Lines) {
    const QString text = JoinCrLf(Lines);
    const std::u16string_view utf16(reinterpret_cast<const char16_t*>(text.utf16()),
                                    size_t(text.size()));
    const std::string ansi = platform::utf16ToCp1251(utf16);
    const std::u16string back = platform::cp1251ToUtf16(ansi);
    // The round trip is the test for loss: only text that comes back identical is stored in
    // Windows-1251.
    if (back == utf16) {
        return QByteArray::fromStdString(ansi);
    }
    return Utf8BomText(Lines);
}
