// Header formats, byte for byte:
//   "ZRM_CRYPT\0"     u32 payload length                            14 bytes
//   "ZRM_SIGN\0"      0x02, u32 payload length                       14 bytes
//   "ZRB_PROTECTED\0" u8 SignType, u32 payload length                19 bytes
//   "JXT_STAMP\0"     36 bytes not interpreted                       46 bytes
//   "TRANSPORTABLE\0" u32 t, t bytes of text ending in NUL           18 + t bytes
// The stored payload lengths and the 0x02 are written but never trusted on reading: the
// payload is always the rest of the data. Only the transport header's t decides where the
// payload begins, so it alone is checked against the size.
#include "client/services/documents/TransportHeaders.h"

#include "client/services/core/Interfaces.h"

#include "platform/Cp1251.h"

#include <QByteArrayView>

#include <limits>

namespace transport {
namespace {

struct THeaderFormat {
    QByteArrayView magic; // with its NUL
    qsizetype detectMinimum; // bytes needed before the magic counts at all
    qsizetype fixedSize; // bytes needed before the header can be removed
    const char16_t* tooShort;
    const char16_t* wrongMagic;
};

constexpr qsizetype kTransportFixed = 18;
constexpr qsizetype kTransportLengthAt = 14;
constexpr qsizetype kProtectedSignTypeAt = 14;

const THeaderFormat kCrypt{QByteArrayView("ZRM_CRYPT\0", 10), 14, 14,
                           u"Помилка виявлення заголовку зашифрованих даних. Буфер замалий.",
                           u"Помилка виявлення сигнатури зашифрованих даних."};
const THeaderFormat kSign{QByteArrayView("ZRM_SIGN\0", 9), 14, 14,
                          u"Помилка виявлення заголовку підписаних даних. Буфер замалий.",
                          u"Помилка виявлення сигнатури підписаних даних."};
const THeaderFormat kProtected{QByteArrayView("ZRB_PROTECTED\0", 14), 14, 19,
                               u"Помилка виявлення заголовку захищених даних. Буфер замалий.",
                               u"Помилка виявлення сигнатури захищених даних."};
const THeaderFormat kStamp{
    QByteArrayView("JXT_STAMP\0", 10), 10, 46,
    u"Помилка виявлення заголовку даних з позначкою часу. Буфер замалий.",
    u"Помилка виявлення сигнатури даних з позначкою часу."};
const THeaderFormat kTransport{QByteArrayView("TRANSPORTABLE\0", 14), 14, kTransportFixed,
                               u"Помилка виявлення транспортного заголовку. Буфер замалий.",
                               u"Помилка виявлення сигнатури транспортного заголовку."};

const THeaderFormat& FormatOf(TSignatureType kind) {
    switch (kind) {
    case SIGNATURE_CRYPT: return kCrypt;
    case SIGNATURE_SIGN: return kSign;
    case SIGNATURE_PROTECTED: return kProtected;
    case SIGNATURE_STAMP: return kStamp;
    case SIGNATURE_TRASPORTABLE: return kTransport;
    case SIGNATURE_NO: break;
    }
    throw EClientError(QStringLiteral("Невідомий вид заголовку: %1").arg(int(kind)));
}

[[noreturn]] void Fail(const char16_t* text) {
    throw EClientError(QString::fromUtf16(text));
}

bool HasMagic(QByteArrayView data, const THeaderFormat& format) {
    return data.size() >= format.detectMinimum && data.startsWith(format.magic);
}

uint32_t ReadU32(QByteArrayView data, qsizetype at) {
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData() + at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void AppendU32(QByteArray& out, uint64_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.append(char((value >> shift) & 0xFF));
    }
}

// The 32-bit length fields cannot describe 4 GiB or more.
uint32_t CheckedLength(qsizetype size) {
    if (uint64_t(size) > std::numeric_limits<uint32_t>::max()) {
        throw EClientError(QStringLiteral("Дані завеликі для заголовку: %1 байт").arg(size));
    }
    return uint32_t(size);
}

// Checks size, magic and (for the transport header) its text length; returns the header's
// whole size. The order of the checks gives the texts their meaning: too short before
// wrong magic.
qsizetype HeaderSize(QByteArrayView data, const THeaderFormat& format) {
    if (data.size() < format.fixedSize) {
        Fail(format.tooShort);
    }
    if (!data.startsWith(format.magic)) {
        Fail(format.wrongMagic);
    }
    if (&format != &kTransport) {
        return format.fixedSize;
    }
    // In 64 bits: t is up to 4 GiB - 1 and must not wrap around the addition.
    const uint64_t end = uint64_t(kTransportFixed) + ReadU32(data, kTransportLengthAt);
    if (end > uint64_t(data.size())) {
        Fail(format.tooShort);
    }
    return qsizetype(end);
}

QByteArray ToCp1251(const QString& text) {
    return QByteArray::fromStdString(platform::utf16ToCp1251(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size())));
}

QString FromCp1251(QByteArrayView bytes) {
    const std::u16string wide =
        platform::cp1251ToUtf16(std::string_view(bytes.data(), size_t(bytes.size())));
    return QString::fromUtf16(wide.data(), qsizetype(wide.size()));
}

// A control character would end a line early or cut the block at a NUL.
QString OneLine(QString value) {
    for (QChar& c : value) {
        if (c.category() == QChar::Other_Control) {
            c = QLatin1Char(' ');
        }
    }
    return value;
}

QByteArray WithHeader(const THeaderFormat& format, QByteArrayView fields,
                      const QByteArray& payload) {
    const uint32_t length = CheckedLength(payload.size());
    QByteArray out;
    out.reserve(format.fixedSize + payload.size());
    out.append(format.magic);
    out.append(fields);
    AppendU32(out, length);
    out.append(payload);
    return out;
}

TSignatureType Detect(QByteArrayView data) {
    // The order matters only in principle (the magics differ in their first bytes); it is
    // the order the files' readers have always used.
    for (TSignatureType kind : {SIGNATURE_CRYPT, SIGNATURE_SIGN, SIGNATURE_STAMP,
                                SIGNATURE_TRASPORTABLE, SIGNATURE_PROTECTED}) {
        if (HasMagic(data, FormatOf(kind))) {
            return kind;
        }
    }
    return SIGNATURE_NO;
}

} // namespace

TSignatureType DetectSignature(const QByteArray& Data) {
    return Detect(Data);
}

qsizetype PayloadOffset(const QByteArray& Data, TSignatureType Kind) {
    return HeaderSize(Data, FormatOf(Kind));
}

QByteArray StripHeader(const QByteArray& Data, TSignatureType Kind) {
    return Data.mid(PayloadOffset(Data, Kind));
}

uint8_t ProtectedSignType(const QByteArray& Data) {
    HeaderSize(Data, kProtected);
    return uint8_t(Data[kProtectedSignTypeAt]);
}

QByteArray StripAll(const QByteArray& Data) {
    // The headers are walked over in place and the payload copied once at the end: a copy
    // of the rest per header would make a file of many small headers take quadratic time.
    qsizetype at = 0;
    for (;;) {
        const QByteArrayView rest = QByteArrayView(Data).sliced(at);
        const TSignatureType kind = Detect(rest);
        if (kind == SIGNATURE_NO || kind == SIGNATURE_PROTECTED) {
            return at == 0 ? Data : Data.sliced(at);
        }
        // Every header is at least 14 bytes, so the loop ends.
        at += HeaderSize(rest, FormatOf(kind));
    }
}

QStringList TransportLines(const QByteArray& Data) {
    const qsizetype end = HeaderSize(Data, kTransport);
    QByteArrayView text(Data.constData() + kTransportFixed, end - kTransportFixed);
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0) {
        text = text.first(nul);
    }
    const QString decoded = FromCp1251(text);
    // As a string list takes a text: a line break after the last line adds no empty line,
    // an empty line between two others is kept.
    QStringList lines;
    qsizetype at = 0;
    while (at < decoded.size()) {
        qsizetype stop = at;
        while (stop < decoded.size() && decoded[stop] != u'\r' && decoded[stop] != u'\n') {
            ++stop;
        }
        lines << decoded.mid(at, stop - at);
        at = stop;
        if (at < decoded.size() && decoded[at] == u'\r') {
            ++at;
        }
        if (at < decoded.size() && decoded[at] == u'\n') {
            ++at;
        }
    }
    return lines;
}

QString LineValue(const QStringList& Lines, const QString& Name) {
    for (const QString& line : Lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.left(eq).compare(Name, Qt::CaseInsensitive) == 0) {
            return line.mid(eq + 1);
        }
    }
    return {};
}

QByteArray CryptHeader(const QByteArray& Payload) {
    return WithHeader(kCrypt, {}, Payload);
}

QByteArray SignHeader(const QByteArray& Payload) {
    return WithHeader(kSign, QByteArrayView("\x02", 1), Payload);
}

QByteArray ProtectedHeader(const QByteArray& Payload, uint8_t SignType) {
    const char type = char(SignType);
    return WithHeader(kProtected, QByteArrayView(&type, 1), Payload);
}

QByteArray TransportableHeader(const QByteArray& Payload, const TTransportFields& Fields,
                               const QDateTime& Moment, const QStringList& ExtraLines) {
    QString text =
        QStringLiteral("CERTYPE=ZRM\r\nRCV_NAME=%1\r\nEDRPOU=%2\r\nFILENAME=%3\r\n"
                       "RCV_EMAIL=%4\r\nPRG_TYPE=%5\r\nPRG_VER=%6\r\nSND_DATE=%7\r\n")
            .arg(OneLine(Fields.ClientName), OneLine(Fields.EDRPOUCode),
                 OneLine(Fields.FileName), OneLine(Fields.EMail), OneLine(Fields.ProgramType),
                 OneLine(Fields.ProgramVersion),
                 Moment.toString(QStringLiteral("yyyyMMddHHmmss")));
    for (const QString& line : ExtraLines) {
        text += OneLine(line) + QStringLiteral("\r\n");
    }
    QByteArray block = ToCp1251(text);
    block.append('\0'); // counted in t
    CheckedLength(Payload.size());
    QByteArray out;
    out.reserve(kTransportFixed + block.size() + Payload.size());
    out.append(kTransport.magic);
    AppendU32(out, CheckedLength(block.size()));
    out.append(block);
    out.append(Payload);
    return out;
}

} // namespace transport
