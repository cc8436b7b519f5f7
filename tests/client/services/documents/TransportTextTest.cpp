// The text block of the transport header: the eight lines the client writes, values that
// must not add lines of their own, the code page, and the lines that come from outside.
#include "client/services/core/Stream.h"
#include "client/services/documents/TransportContainer.h"

#include <gtest/gtest.h>

using namespace transport;

namespace {

// Two helpers feed these tests from opposite sides. LinesOf writes a header with the client's own
// writer and reads the lines back, while RawHeader lays out the bytes by hand, for blocks the
// client would not write. Both kinds are read through TransportableHeaderGet, and removal must
// still return the payload whatever the text holds. The moment is fixed so that SND_DATE can be
// compared.
const QDateTime kMoment(QDate(2024, 12, 31), QTime(23, 59, 58));

QStringList LinesOf(const TTransportFields& fields) {
    IStreamPtr out = TTransportContainer::TransportableHeaderAdd(StreamFromBytes("payload"),
                                                                 fields, kMoment);
    QStringList lines;
    EXPECT_TRUE(TTransportContainer::TransportableHeaderGet(out, lines));
    EXPECT_EQ(StreamBytes(TTransportContainer::TransportableHeaderDel(out)), "payload");
    return lines;
}

// A transport header around a text block given byte for byte, as other programs write it.
QByteArray RawHeader(const QByteArray& block) {
    // Thirteen letters and the literal's closing NUL give the 14-byte magic. The length of the
    // block follows, lowest byte first: 17 becomes 11 00 00 00. No NUL is added after the block,
    // so a row that wants one carries it.
    QByteArray out("TRANSPORTABLE", 14);
    for (int shift = 0; shift < 32; shift += 8) {
        out.append(char((block.size() >> shift) & 0xFF));
    }
    return out + block + "payload";
}

TEST(TransportText, EightLinesInOrder) {
    const QStringList lines = LinesOf({"ТОВ \"Ромашка\"", "12345678", "a.xml", "", "Тарнея", "1.0"});
    EXPECT_EQ(lines, QStringList({"CERTYPE=ZRM", "RCV_NAME=ТОВ \"Ромашка\"", "EDRPOU=12345678",
                                  "FILENAME=a.xml", "RCV_EMAIL=", "PRG_TYPE=Тарнея",
                                  "PRG_VER=1.0", "SND_DATE=20241231235958"}));
    const QByteArray bytes = StreamBytes(TTransportContainer::TransportableHeaderAdd(
        StreamFromBytes({}), {"", "", "", "", "", ""}, kMoment));
    EXPECT_TRUE(bytes.contains("\r\nRCV_EMAIL=\r\nPRG_TYPE=\r\n"));
    EXPECT_TRUE(bytes.endsWith(QByteArray("SND_DATE=20241231235958\r\n\0", 26)));
}

TEST(TransportText, WrittenNowByTheLocalClock) {
    // Digits of fixed width sort as text in order of time, so the written stamp can be held
    // between two readings of the clock. Setting the clock back in between would break this.
    const QString before = QDateTime::currentDateTime().toString("yyyyMMddHHmmss");
    IStreamPtr out = TTransportContainer::TransportableHeaderAdd(StreamFromBytes("x"), "a", "b",
                                                                 "c", "d", "e", "f");
    const QString after = QDateTime::currentDateTime().toString("yyyyMMddHHmmss");
    QStringList lines;
    ASSERT_TRUE(TTransportContainer::TransportableHeaderGet(out, lines));
    ASSERT_EQ(lines.size(), 8);
    const QString sent = TTransportContainer::HeaderValue(lines, "snd_date");
    EXPECT_EQ(sent.size(), 14);
    EXPECT_GE(sent, before);
    EXPECT_LE(sent, after);
    EXPECT_EQ(TTransportContainer::HeaderValue(lines, "RCV_EMAIL"), "d");
}

// No value can add a line or cut the block: control characters become blanks.
TEST(TransportText, ControlCharactersInValuesBecomeBlanks) {
    // CR and LF become one blank each, hence the two blanks before KVTNUM. The sizes given to
    // fromUtf16 keep the NUL inside its value.
    const QStringList lines = LinesOf({QString("A\r\nKVTNUM=1"), QString::fromUtf16(u"B\0C", 3),
                                       "D\tE", QString("F\nG\rH"), QString::fromUtf16(u"I\u007FJ\u0085K"),
                                       "плюс"});
    EXPECT_EQ(lines.size(), 8);
    EXPECT_EQ(TTransportContainer::HeaderValue(lines, "KVTNUM"), "");
    EXPECT_EQ(lines.mid(1, 6), QStringList({"RCV_NAME=A  KVTNUM=1", "EDRPOU=B C", "FILENAME=D E",
                                            "RCV_EMAIL=F G H", "PRG_TYPE=I J K", "PRG_VER=плюс"}));
}

TEST(TransportText, CharactersOutsideTheCodePage) {
    const QByteArray bytes = TransportableHeader({}, {"中文 €", "", "", "", "", ""}, kMoment);
    EXPECT_TRUE(bytes.contains("RCV_NAME=?? \x88\r\n")); // the euro sign is 0x88
}

TEST(TransportText, LinesFromOutsideTable) {
    // CRLF, LF and CR each end a line, and the last line needs no ending. The first NUL closes the
    // text, so junk and C=3 are dropped, yet the payload still starts after the stated 22 bytes,
    // not after the NUL. A blank line in the middle is kept.
    const struct {
        QByteArray block;
        QStringList lines;
    } cases[] = {
        {QByteArray("KVTNUM=42\r\nA=1\r\n\0", 17), {"KVTNUM=42", "A=1"}},
        {"A=1\nB=2\rC=3", {"A=1", "B=2", "C=3"}},
        {QByteArray("A=1\r\n\r\nB=2\r\n\0junk\r\nC=3", 22), {"A=1", "", "B=2"}},
        {QByteArray("N=\xD0\xEE\xEC\xE0\xF8\xEA\xE0\r\n", 12), {"N=Ромашка"}},
        {QByteArray("\0", 1), {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block.toHex(' ').toStdString());
        // The old entry must vanish even when the block holds no lines.
        QStringList lines{"old"};
        IStreamPtr in = StreamFromBytes(RawHeader(c.block));
        ASSERT_TRUE(TTransportContainer::TransportableHeaderGet(in, lines));
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(StreamBytes(TTransportContainer::TransportableHeaderDel(in)), "payload");
    }
    QStringList lines{"KVTNUM=42"};
    EXPECT_EQ(TTransportContainer::HeaderValue(lines, "kvtnum"), "42");
}

TEST(TransportText, OtherInputsLeaveValuesAlone) {
    // Without a transport header at the very start the call returns false instead of raising, also
    // when one lies under a sign header.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("TRANSPORTABL"),
                                    SignHeader(RawHeader("A=1\r\n"))}) {
        QStringList lines{"kept"};
        EXPECT_FALSE(TTransportContainer::TransportableHeaderGet(StreamFromBytes(bytes), lines));
        EXPECT_EQ(lines, QStringList{"kept"});
    }
}

} // namespace
