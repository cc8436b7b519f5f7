// Transport headers: golden files for every kind (each strips back to the original bytes),
// recognition of the outermost header, stacking, the transport text block, and a table of
// truncated and damaged inputs that must fail with the header's own text.
//
// The golden files are written by the code and kept with the tests. After a deliberate
// change of the format, run the test once with UPDATE_GOLDEN=1 to write them again.
#include "client/services/core/Stream.h"
#include "client/services/documents/TransportContainer.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace transport;

namespace {

// The tests build byte arrays, pass them through the header writers and TTransportContainer, and
// compare whole results. Each row of kGolden ties a kind to its file and writer, and Remove maps a
// kind back to its removal, so one table covers both directions. The damage table cuts some of its
// inputs from the golden files and needs them in place. They lie in the source tree, so an update
// run changes files kept with the sources.
const QString kGoldenDir = QStringLiteral(PROJECT_SOURCE_DIR "/tests/client/services/documents/golden/");

// The size is given because the literals hold NUL bytes, and QByteArray would otherwise stop at
// the first. It counts the NULs written out, not the literal's own terminator: "JXT_STAMP\0" is 9
// letters and one NUL, so 10.
QByteArray Bytes(const char* text, qsizetype size) {
    return QByteArray(text, size);
}

// A small report with text in Windows-1251, a NUL and the magic of another header inside,
// which must never be taken for a header of its own.
QByteArray GoldenPayload() {
    QByteArray payload("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<DECLAR>");
    payload += QByteArray("\xC7\xE2\xB3\xF2"); // "Звіт"
    payload += "</DECLAR>\r\n";
    // Four raw bytes, the eight letters of ZRM_SIGN and a NUL make 13. A reader that searched for
    // a magic instead of looking at the start would cut the payload here.
    payload += Bytes("\0\x01\x02\xFFZRM_SIGN\0", 13);
    return payload;
}

TTransportFields GoldenFields() {
    return {"ТОВ \"Ромашка\"", "12345678", "26500012345678J0100108100000000110320122650.xml",
            "zvit@example.com", "Тарнея", "1.0.0.0"};
}

// The moment is fixed so that the header can be written again byte for byte. Its one-digit parts
// show the padding with zeros: 20120305090703.
const QDateTime kMoment(QDate(2012, 3, 5), QTime(9, 7, 3));

// The time-stamp header is never written by the client; its golden file is made here the
// way incoming files carry it.
QByteArray StampHeader(const QByteArray& payload) {
    // Ten bytes of magic and 36 of filler make a 46-byte header; BadInputsTable cuts the file to
    // 45 to be one byte short.
    QByteArray out = Bytes("JXT_STAMP\0", 10);
    for (int i = 0; i < 36; ++i) {
        out.append(char(0xA0 + i));
    }
    return out + payload;
}

// The writer takes a bare payload and returns header plus payload; the file name also labels
// failures.
struct GoldenCase {
    const char* file;
    TSignatureType kind;
    std::function<QByteArray(const QByteArray&)> write;
};

// The lambdas fix the arguments that a payload-to-bytes function has no room for: sign type 2, and
// the fields and moment of the transport header.
const GoldenCase kGolden[] = {
    {"crypt.bin", SIGNATURE_CRYPT, CryptHeader},
    {"sign.bin", SIGNATURE_SIGN, SignHeader},
    {"protected.bin", SIGNATURE_PROTECTED, [](const QByteArray& p) { return ProtectedHeader(p, 2); }},
    {"stamp.bin", SIGNATURE_STAMP, StampHeader},
    {"transportable.bin", SIGNATURE_TRASPORTABLE,
     [](const QByteArray& p) { return TransportableHeader(p, GoldenFields(), kMoment); }},
};

// A missing file fails the test without ending it, as gtest's fatal checks cannot be used in a
// function that returns a value. The caller goes on with an empty array, so more failures may
// follow from the first.
QByteArray ReadGolden(const QString& name) {
    QFile file(kGoldenDir + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing golden file " << name.toStdString();
        return {};
    }
    return file.readAll();
}

void WriteGolden(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(kGoldenDir);
    QFile file(kGoldenDir + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Runs one removal over a stream; the kind picks the operation.
IStreamPtr Remove(TSignatureType kind, const QByteArray& bytes) {
    IStreamPtr in = StreamFromBytes(bytes);
    uint8_t signType = 0;
    switch (kind) {
    case SIGNATURE_CRYPT: return TTransportContainer::CryptHeaderDel(in);
    case SIGNATURE_SIGN: return TTransportContainer::SignHeaderDel(in);
    case SIGNATURE_PROTECTED: return TTransportContainer::ProtectedHeaderDel(in, signType);
    case SIGNATURE_STAMP: return TTransportContainer::StampHeaderDel(in);
    case SIGNATURE_TRASPORTABLE: return TTransportContainer::TransportableHeaderDel(in);
    // SIGNATURE_NO names no single header, so here it selects DeleteSignature, which takes off a
    // whole stack.
    case SIGNATURE_NO: break;
    }
    return TTransportContainer::DeleteSignature(in);
}

TEST(TransportGolden, EveryKindStripsBackToTheOriginal) {
    // Any value switches this on, 0 and an empty one included. The run then reads back what it has
    // just written, so a changed format passes the writer comparison; the removals are still
    // checked.
    if (qEnvironmentVariableIsSet("UPDATE_GOLDEN")) {
        WriteGolden("payload.bin", GoldenPayload());
        for (const GoldenCase& c : kGolden) {
            WriteGolden(c.file, c.write(GoldenPayload()));
        }
    }
    const QByteArray payload = ReadGolden("payload.bin");
    ASSERT_EQ(payload, GoldenPayload());
    for (const GoldenCase& c : kGolden) {
        SCOPED_TRACE(c.file);
        const QByteArray golden = ReadGolden(c.file);
        EXPECT_EQ(c.write(payload), golden) << "the writer no longer gives the kept bytes";
        // Reading starts from the kept bytes, not from fresh writer output, so a reader and a
        // writer that changed together are still caught.
        IStreamPtr in = StreamFromBytes(golden);
        EXPECT_EQ(TTransportContainer::GetSignature(in), c.kind);
        IStreamPtr out = Remove(c.kind, golden);
        EXPECT_EQ(out->GetPosition(), 0);
        EXPECT_EQ(StreamBytes(out), payload);
        // DeleteSignature stops at a protected header and would return the golden bytes whole. For
        // the other kinds it must take one header and leave the ZRM_SIGN inside the payload alone.
        if (c.kind != SIGNATURE_PROTECTED) {
            EXPECT_EQ(StreamBytes(TTransportContainer::DeleteSignature(in)), payload);
        }
    }
}

TEST(TransportGolden, FixedBytesOfTheHeaders) {
    const QByteArray x("xyz");
    // Magic with its NUL, then the payload length 3 as four bytes, lowest first, then the payload:
    // 10 + 4 + 3 = 17. The sign header gets the same total from a 9-byte magic and a 02 byte; the
    // protected one has 14 + 1 + 4 + 3 = 22.
    EXPECT_EQ(CryptHeader(x), Bytes("ZRM_CRYPT\0\x03\0\0\0xyz", 17));
    EXPECT_EQ(SignHeader(x), Bytes("ZRM_SIGN\0\x02\x03\0\0\0xyz", 17));
    EXPECT_EQ(ProtectedHeader(x, 255), Bytes("ZRB_PROTECTED\0\xFF\x03\0\0\0xyz", 22));
    // The text is Windows-1251 whatever the locale: "Ромашка" is D0 EE EC E0 F8 EA E0.
    const QByteArray transport = ReadGolden("transportable.bin");
    EXPECT_TRUE(transport.contains("RCV_NAME=\xD2\xCE\xC2 \"\xD0\xEE\xEC\xE0\xF8\xEA\xE0\"\r\n"));
    EXPECT_TRUE(transport.contains(Bytes("SND_DATE=20120305090703\r\n\0<?xml", 31)));
}

TEST(TransportProtected, SignTypeComesBack) {
    for (uint8_t type : {0, 1, 2, 3, 255}) {
        IStreamPtr in = StreamFromBytes("report");
        // 77 is not among the types tried, so an output left unset cannot pass.
        uint8_t got = 77;
        IStreamPtr out = TTransportContainer::ProtectedHeaderDel(
            TTransportContainer::ProtectedHeaderAdd(in, type), got);
        EXPECT_EQ(got, type);
        EXPECT_EQ(StreamBytes(out), QByteArray("report"));
    }
}

TEST(TransportDetect, OutermostHeaderTable) {
    // Crypt and sign headers are recognised only at their full 14 bytes, the other three from
    // magic and NUL alone. So a reported kind does not promise that removal will succeed: 10 bytes
    // give SIGNATURE_STAMP, but StampHeaderDel needs 46. The NUL belongs to the magic; an X or a
    // blank in its place gives SIGNATURE_NO.
    const struct {
        QByteArray bytes;
        TSignatureType kind;
    } cases[] = {
        {{}, SIGNATURE_NO},
        {Bytes("ZRM_CRYPT\0\0\0\0", 13), SIGNATURE_NO},
        {Bytes("ZRM_CRYPT\0\0\0\0\0", 14), SIGNATURE_CRYPT},
        {Bytes("ZRM_SIGN\0\x02\0\0\0\0", 14), SIGNATURE_SIGN},
        {Bytes("ZRM_SIGNX\x02\0\0\0\0", 14), SIGNATURE_NO},
        {Bytes("ZRM_SIGN \x02\0\0\0\0", 14), SIGNATURE_NO},
        {Bytes("zrm_sign\0\x02\0\0\0\0", 14), SIGNATURE_NO},
        {Bytes("JXT_STAMP\0", 10), SIGNATURE_STAMP},
        {Bytes("JXT_STAMP\0", 9), SIGNATURE_NO},
        {Bytes("TRANSPORTABLE\0", 14), SIGNATURE_TRASPORTABLE},
        {Bytes("TRANSPORTABLE", 13), SIGNATURE_NO},
        {Bytes("ZRB_PROTECTED\0", 14), SIGNATURE_PROTECTED},
        {Bytes("<?xml version=\"1.0\"?>", 21), SIGNATURE_NO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toHex(' ').toStdString());
        IStreamPtr in = StreamFromBytes(c.bytes);
        // Starting at the end proves that detection reads from the start of the stream, whatever
        // its position, and then leaves it rewound.
        in->SetPosition(c.bytes.size());
        EXPECT_EQ(TTransportContainer::GetSignature(in), c.kind);
        EXPECT_EQ(in->GetPosition(), 0);
    }
    EXPECT_EQ(TTransportContainer::GetSignature(nullptr), SIGNATURE_NO);
    EXPECT_EQ(StreamBytes(Remove(SIGNATURE_CRYPT, Bytes("ZRM_CRYPT\0\0\0\0\0", 14))), "");
}

// Truncated and damaged headers: each must fail with its header's own text, never read past
// the end and never hand back a payload.
TEST(TransportDamaged, BadInputsTable) {
    const QString cryptShort = "Помилка виявлення заголовку зашифрованих даних. Буфер замалий.";
    const QString signShort = "Помилка виявлення заголовку підписаних даних. Буфер замалий.";
    const QString protShort = "Помилка виявлення заголовку захищених даних. Буфер замалий.";
    const QString stampShort =
        "Помилка виявлення заголовку даних з позначкою часу. Буфер замалий.";
    const QString transShort = "Помилка виявлення транспортного заголовку. Буфер замалий.";
    const QByteArray transport = ReadGolden("transportable.bin");
    const QByteArray stamp = ReadGolden("stamp.bin");
    // The messages fix the order of the checks: size, magic, text length. Empty crypt input is
    // reported as too small, not as a wrong magic. Thirty letters T would give a text length of
    // 0x54545454, far past the end, yet the magic is what is reported. The row with t = 11 needs
    // 18 + 11 = 29 bytes and has 24.
    const struct {
        const char* what;
        TSignatureType op;
        QByteArray bytes;
        QString message;
    } cases[] = {
        {"crypt 13 bytes", SIGNATURE_CRYPT, Bytes("ZRM_CRYPT\0\0\0\0", 13), cryptShort},
        {"crypt empty", SIGNATURE_CRYPT, {}, cryptShort},
        {"crypt wrong magic", SIGNATURE_CRYPT, Bytes("ZRM_CRYPX\0\0\0\0\0", 14),
         "Помилка виявлення сигнатури зашифрованих даних."},
        {"sign 13 bytes", SIGNATURE_SIGN, Bytes("ZRM_SIGN\0\x02\0\0\0", 13), signShort},
        {"sign without NUL", SIGNATURE_SIGN, Bytes("ZRM_SIGNS\x02\0\0\0\0", 14),
         "Помилка виявлення сигнатури підписаних даних."},
        {"sign given crypt", SIGNATURE_SIGN, Bytes("ZRM_CRYPT\0\0\0\0\0", 14),
         "Помилка виявлення сигнатури підписаних даних."},
        {"protected 14 bytes", SIGNATURE_PROTECTED, Bytes("ZRB_PROTECTED\0", 14), protShort},
        {"protected 18 bytes", SIGNATURE_PROTECTED, Bytes("ZRB_PROTECTED\0\x02\0\0\0", 18),
         protShort},
        {"protected wrong magic", SIGNATURE_PROTECTED, Bytes("ZRB_PROTECTEX\0\x02\0\0\0\0", 19),
         "Помилка виявлення сигнатури захищених даних."},
        {"stamp 45 bytes", SIGNATURE_STAMP, stamp.left(45), stampShort},
        {"stamp wrong magic", SIGNATURE_STAMP, QByteArray(46, 'J'),
         "Помилка виявлення сигнатури даних з позначкою часу."},
        {"transport 17 bytes", SIGNATURE_TRASPORTABLE, transport.left(17), transShort},
        {"transport text cut", SIGNATURE_TRASPORTABLE, transport.left(60), transShort},
        {"transport t past end", SIGNATURE_TRASPORTABLE,
         Bytes("TRANSPORTABLE\0\x0B\0\0\0A=1\r\n\0\0\0\0", 24), transShort},
        // 18 + t is exactly 2^32: wraps to 0 in 32-bit arithmetic.
        {"transport t wraps", SIGNATURE_TRASPORTABLE,
         Bytes("TRANSPORTABLE\0\xEE\xFF\xFF\xFF" "payload", 25), transShort},
        {"transport t max", SIGNATURE_TRASPORTABLE,
         Bytes("TRANSPORTABLE\0\xFF\xFF\xFF\xFF" "payload", 25), transShort},
        {"transport wrong magic", SIGNATURE_TRASPORTABLE, QByteArray(30, 'T'),
         "Помилка виявлення сигнатури транспортного заголовку."},
        // DeleteSignature meets a damaged header under a sound one.
        {"stacked damaged stamp", SIGNATURE_NO, SignHeader(stamp.left(20)), stampShort},
        {"stacked damaged transport", SIGNATURE_NO, CryptHeader(transport.left(40)), transShort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            IStreamPtr out = Remove(c.op, c.bytes);
            ADD_FAILURE() << "no failure, " << out->GetSize() << " bytes back";
        } catch (const EClientError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    QStringList values{"kept"};
    EXPECT_THROW(TTransportContainer::TransportableHeaderGet(StreamFromBytes(transport.left(60)),
                                                             values),
                 EClientError);
}

TEST(TransportStack, DeleteSignatureStopsAtProtectedHeader) {
    const QByteArray inner("inner signed message");
    // The sign header occurs on both sides of a crypt header, so removal has to repeat until
    // nothing is recognised, not try each kind once.
    const QByteArray stacked = TransportableHeader(
        SignHeader(CryptHeader(SignHeader(inner))), GoldenFields(), kMoment);
    // Outermost first, every header goes, down to the innermost signed message.
    EXPECT_EQ(StreamBytes(TTransportContainer::DeleteSignature(StreamFromBytes(stacked))), inner);

    // What lies outside the protected header goes; the header itself and the sign header beneath
    // it stay. The first of the three inputs has nothing to remove and comes back unchanged.
    const QByteArray held = ProtectedHeader(SignHeader(inner), 1);
    for (const QByteArray& outer : {held, SignHeader(held), TransportableHeader(
                                                                CryptHeader(held), {}, kMoment)}) {
        EXPECT_EQ(StreamBytes(TTransportContainer::DeleteSignature(StreamFromBytes(outer))), held);
    }
}

TEST(TransportStreams, PositionsAndInputLeftAlone) {
    IStreamPtr in = StreamFromBytes("report");
    // The position must not matter: the header goes before all 6 bytes, not just the last 3. The
    // input is left at its end, while the new stream starts at 0 and holds 14 + 6 = 20 bytes.
    in->SetPosition(3);
    IStreamPtr out = TTransportContainer::SignHeaderAdd(in);
    EXPECT_EQ(in->GetPosition(), 6);
    EXPECT_EQ(StreamBytes(in), QByteArray("report"));
    EXPECT_EQ(out->GetPosition(), 0);
    EXPECT_EQ(out->GetSize(), 20);
    IStreamPtr back = TTransportContainer::SignHeaderDel(out);
    EXPECT_EQ(StreamBytes(out).size(), 20);
    EXPECT_EQ(StreamBytes(back), QByteArray("report"));
    EXPECT_NE(back, out);
}

} // namespace
