// Letters and texts without a real server: the letter parser over a table of letters and
// a table of bad inputs, the date parser with its examples, the session log's masking,
// the user texts of the error codes (through scripted servers that answer what real ones
// rarely do), the dot-stuffing of DATA, and the mail server presets.
#include "MailTestSupport.h"

#include "client/services/core/Factories.h"
#include "client/services/mail/MailBase.h"
#include "client/services/mail/MailDateParser.h"
#include "client/services/mail/MailMessage.h"
#include "client/services/mail/MailServerAssistant.h"
#include "client/services/mail/MailSmtpClient.h"
#include "client/services/core/Stream.h"
#include "client/services/core/Utils.h"

#include <QBuffer>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Exposes the session log of the shared base.
class TLogProbe : public TMailBase {
public:
    // Returns a copy of the lines as AddToLog stored them, so a test sees the text after masking
    // and not what it passed in.
    QStringList Lines() const { return FSession; }
};

// Brings every line end to CRLF. The first replace folds existing CRLF to LF, since otherwise the
// second would turn "\r\n" into "\r\r\n": "a\r\nb\n" becomes "a\nb\n" and then "a\r\nb\r\n".
QByteArray Crlf(QByteArray Text) {
    return Text.replace("\r\n", "\n").replace("\n", "\r\n");
}

} // namespace

// Qt Test calls the private slots in the order they are declared and runs each slot X once per row
// of its X_data table. The rows share only FDir and FRoot, so a test that writes a file under
// FRoot has to cope with what an earlier row left there. A failed QVERIFY or QCOMPARE returns from
// the slot, which is why size checks stand before the indexing that relies on them.
class MailLetterTest : public QObject {
    Q_OBJECT

private:
    // Deletes its folder when the test object is destroyed, so it must live as long as anything
    // that works on paths made from it.
    QTemporaryDir FDir;
    QString FRoot;

private slots:
    // Runs once before the other slots. If a check fails here, Qt Test runs none of them, so the
    // rest can rely on FRoot being set.
    void initTestCase() {
        QVERIFY(FDir.isValid());
        FRoot = MakeTestRoot(FDir);
    }

    // ---- letter parser ---------------------------------------------------------------

    void parsesLetters_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("files");   // name:size
        QTest::addColumn<bool>("hasDate");

        // The extra empty line and the blanks around the words belong to the raw body. The
        // expected "words here" pins that the parser trims plain text.
        QTest::newRow("plain text trimmed") << Crlf("From: a@b.test\nSubject: Hi\nDate: Tue, 15 May 2012 10:20:30 +0300\n"
                                                    "Content-Type: text/plain; charset=us-ascii\n\n\n   words here  \n\n")
                                            << "a@b.test" << "Hi" << "words here" << "" << QStringList() << true;
        // One charset carried in three ways: a base64 encoded word in From, a Q encoded word in
        // Subject, and raw 8-bit bytes in the body. The address after the encoded name must come
        // through unchanged.
        QTest::newRow("windows-1251 body and encoded subject")
            << QByteArray("From: =?windows-1251?B?0+/w4OLrs+3t/w==?= <info@tax.test>\r\n"
                          "Subject: =?windows-1251?Q?=CA=E2=E8=F2=E0=ED=F6=B3=FF?=\r\n"
                          "Content-Type: text/plain; charset=windows-1251\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                          "\xC4\xEE\xE1\xF0\xE8\xE9 \xE4\xE5\xED\xFC\r\n")
            << QStringLiteral("Управління <info@tax.test>") << QStringLiteral("Квитанція")
            << QStringLiteral("Добрий день") << "" << QStringList() << false;
        // Two encoded words, the first ending in base64 padding, folded: every word counts.
        QTest::newRow("folded encoded words with padding")
            << Crlf("From: a@b.test\nSubject: =?UTF-8?B?0J/QvtC80LjQu9C60LAg0L/RgNC+0LPRgNCw0LzQuA==?=\n"
                    " =?UTF-8?B?INCi0LDRgNC90LXRjyAg0LLRltC0?= root@vm\n\nb\n")
            << "a@b.test" << QStringLiteral("Помилка програми Тарнея  від root@vm") << "b" << ""
            << QStringList() << false;
        // Needs two steps in the right order: the six =XX escapes become six bytes, and only then
        // does koi8-u turn them into the six letters of the expected word.
        QTest::newRow("koi8-u quoted-printable")
            << Crlf("From: x@y.test\nSubject: q\nContent-Type: text/plain; charset=koi8-u\n"
                    "Content-Transfer-Encoding: quoted-printable\n\n=F0=D2=C9=D7=A6=D4\n")
            << "x@y.test" << "q" << QStringLiteral("Привіт") << "" << QStringList() << false;
        // The two parts fill separate fields. Neither has a file name, so the list of attachments
        // stays empty.
        QTest::newRow("alternative text and html")
            << Crlf("From: x@y.test\nSubject: alt\nMIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=XX\n\n"
                    "--XX\nContent-Type: text/plain; charset=utf-8\n\nplain part\n--XX\n"
                    "Content-Type: text/html; charset=utf-8\n\n<p>html part</p>\n--XX--\n")
            << "x@y.test" << "alt" << "plain part" << "<p>html part</p>" << QStringList() << false;
        // The later text part replaces the body, so "first body" is gone from the result. The same
        // part is also listed as a file of 11 bytes, the length of "second body": the line break
        // before "--B--" belongs to the boundary and is not counted.
        QTest::newRow("text part with a file name is body and attachment")
            << Crlf("From: x@y.test\nSubject: t\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=B\n\n"
                    "--B\nContent-Type: text/plain; charset=utf-8\n\nfirst body\n--B\n"
                    "Content-Type: text/plain; charset=utf-8\nContent-Disposition: attachment; filename=\"note.txt\"\n\n"
                    "second body\n--B--\n")
            << "x@y.test" << "t" << "second body" << "" << QStringList{"note.txt:11"} << false;
        QTest::newRow("nested parts, name only in content type, LF ends")
            << QByteArray("From: x@y.test\nSubject: n\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=O\n\n"
                          "--O\nContent-Type: multipart/alternative; boundary=I\n\n"
                          "--I\nContent-Type: text/plain\n\ninner\n--I--\n"
                          "--O\nContent-Type: application/octet-stream; name=\"a.p7s\"\nContent-Transfer-Encoding: base64\n\n"
                          "AAECAw==\n--O\nContent-Type: application/zip\nContent-Disposition: attachment; filename=empty.zip\n\n"
                          "\n--O--\n")
            << "x@y.test" << "n" << "inner" << "" << QStringList{"a.p7s:4", "empty.zip:0"} << false;
        // An unreadable date costs only the date: the send date is 0 while sender, subject and
        // body are still filled.
        QTest::newRow("bad date") << Crlf("From: x@y.test\nSubject: d\nDate: someday soon\n\nbody\n")
                                  << "x@y.test" << "d" << "body" << "" << QStringList() << false;
    }
    void parsesLetters() {
        QFETCH(QByteArray, raw);
        QFETCH(QString, from);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(QString, html);
        QFETCH(QStringList, files);
        QFETCH(bool, hasDate);
        // QBuffer works on raw itself and does not copy it, so raw has to outlive the device.
        QBuffer device(&raw);
        device.open(QIODevice::ReadOnly);
        device.seek(raw.size()); // read from the start whatever the position
        IMailMessagePtr m = CreateMailMessage(&device);
        QCOMPARE(m->GetMailFrom(), from);
        QCOMPARE(m->GetSubject(), subject);
        QCOMPARE(m->GetBodyText(), body);
        // Only the HTML is trimmed here, because line breaks around that part do not matter. The
        // plain body above is compared exactly, so its trimming must come from the parser.
        QCOMPARE(m->GetBodyHTML().trimmed(), html);
        // Joining name and size into one string lets a single comparison check the count, the
        // order, the names and the sizes.
        QStringList got;
        for (const auto& a : m->GetAttachments()) {
            got << QStringLiteral("%1:%2").arg(a->GetFileName()).arg(a->GetSize());
        }
        QCOMPARE(got, files);
        // Checks only whether a date was found. Its value depends on the machine's time zone, and
        // parsesDates covers that.
        QCOMPARE(m->GetSendDate() != 0, hasDate);
    }

    void attachmentSavesItsBytes() {
        // The length is given because the data starts with a zero byte, at which a plain literal
        // would end.
        TMailAttachment full(QStringLiteral("a.bin"), QByteArray("\x00\x01\x02", 3));
        // The stream starts with 11 bytes of older content. Exactly 3 bytes afterwards prove that
        // saving replaces the content and neither appends nor leaves a tail.
        auto dest = StreamFromBytes("old content");
        full.SaveToStream(dest);
        QCOMPARE(StreamBytes(dest), QByteArray("\x00\x01\x02", 3));
        TMailAttachment empty(QStringLiteral("e.bin"), QByteArray());
        empty.SaveToStream(dest); // leaves Dest as it was
        QCOMPARE(StreamBytes(dest), QByteArray("\x00\x01\x02", 3));
    }

    // A letter names its files; whatever it says, the name stays inside the folder it is
    // saved to.
    void attachmentNamesAreBare_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("bare");
        QTest::newRow("plain") << QByteArray("J1499102.xml") << "J1499102.xml";
        QTest::newRow("parent folders") << QByteArray("../../etc/cron.d/x") << "x";
        QTest::newRow("absolute") << QByteArray("/home/user/.bashrc") << ".bashrc";
        // In a quoted MIME parameter a backslash is written doubled.
        QTest::newRow("backslashes") << QByteArray("..\\\\..\\\\win.ini") << "win.ini";
        // The backslash can be read as a quoting sign by the MIME parser and as a separator by
        // BareAttachmentName. The name ends at "c.p7s" either way, since the last slash decides.
        QTest::newRow("mixed") << QByteArray("a\\b/../c.p7s") << "c.p7s";
        // Where nothing usable is left after the last separator, the fixed name "attachment"
        // stands in. This covers "..", a name that ends in a slash, and blanks alone.
        QTest::newRow("dot dot") << QByteArray("..") << "attachment";
        QTest::newRow("dots after a folder") << QByteArray("x/..") << "attachment";
        QTest::newRow("only a folder") << QByteArray("folder/") << "attachment";
        QTest::newRow("blank") << QByteArray("  ") << "attachment";
        // Two dots are refused only as the whole name, so an ordinary name that contains them must
        // not change.
        QTest::newRow("dots inside are fine") << QByteArray("a..b.xml") << "a..b.xml";
    }
    void attachmentNamesAreBare() {
        QFETCH(QByteArray, name);
        QFETCH(QString, bare);
        // The name is joined in between the two Crlf calls, so its bytes reach the parser exactly
        // as the row gives them.
        const QByteArray raw = Crlf("From: x@y.test\nSubject: s\nMIME-Version: 1.0\n"
                                    "Content-Type: multipart/mixed; boundary=B\n\n--B\n"
                                    "Content-Type: application/octet-stream\n"
                                    "Content-Disposition: attachment; filename=\"") +
                               name + Crlf("\"\n\ndata\n--B--\n");
        TMailMessage m(raw);
        QCOMPARE(m.GetAttachments().size(), 1);
        QCOMPARE(m.GetAttachments()[0]->GetFileName(), bare);
        // The word "data" is 4 bytes; the line break before the closing boundary is not part of
        // the file.
        QCOMPARE(m.GetAttachments()[0]->GetSize(), 4);
        // The direct call skips the MIME quoting rules, so the function alone must give the same
        // bare name as the whole parser.
        QCOMPARE(BareAttachmentName(QString::fromUtf8(name)), bare);
    }

    // Whatever comes in, the parser neither crashes nor makes things up.
    void survivesBadLetters_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::newRow("empty") << QByteArray();
        // The explicit length keeps the zero bytes inside the data. The 18 bytes are the 17
        // written ones and the literal's closing zero.
        QTest::newRow("binary") << QByteArray("\x00\xFF\x10\x80garbage\x00\r\n\r\n\x01", 18);
        QTest::newRow("header only") << QByteArray("Subject: x");
        QTest::newRow("unterminated multipart")
            << QByteArray("Content-Type: multipart/mixed; boundary=Q\r\n\r\n--Q\r\nContent-Type: text/plain\r\n\r\nab");
        QTest::newRow("multipart without boundary") << QByteArray("Content-Type: multipart/mixed\r\n\r\nbody\r\n");
        QTest::newRow("broken base64")
            << QByteArray("Content-Type: application/x; name=f\r\nContent-Transfer-Encoding: base64\r\n\r\n@@@@!!**==\r\n");
        QTest::newRow("broken encoded word") << QByteArray("Subject: =?utf-8?B?####?=\r\nFrom: =?x?Q?\r\n\r\n");
        QTest::newRow("unknown charset") << QByteArray("Content-Type: text/plain; charset=x-nothing\r\n\r\n\xC4\xEE\r\n");
        QTest::newRow("long header") << QByteArray("Subject: ") + QByteArray(200000, 'a') + "\r\n\r\nb";
        QByteArray deep;
        // Each round opens a multipart inside the part opened by the round before, with a boundary
        // of its own, and nothing is ever closed. At 300 levels a parser that recurses without a
        // bound would use stack for each of them.
        for (int i = 0; i < 300; ++i) {
            deep += "Content-Type: multipart/mixed; boundary=b" + QByteArray::number(i) + "\r\n\r\n--b" +
                    QByteArray::number(i) + "\r\n";
        }
        QTest::newRow("deep nesting") << deep;
    }
    void survivesBadLetters() {
        QFETCH(QByteArray, raw);
        // Parsing bad input must not throw or crash, so getting past this line is already a large
        // part of the test.
        TMailMessage m(raw);
        QVERIFY(m.GetAttachments().size() <= 999);
        // No row has a Date header, so anything but 0 would be a date the parser made up.
        QCOMPARE(m.GetSendDate(), TDateTime(0));
    }

    void manyPartsAreCapped() {
        QByteArray raw = "Content-Type: multipart/mixed; boundary=Z\r\n\r\n";
        // Makes 1100 parts that all count as attachments, 101 above the cap of 999. The letter
        // itself is well formed, so only the cap can reduce the number.
        for (int i = 0; i < 1100; ++i) {
            raw += "--Z\r\nContent-Type: application/x\r\nContent-Disposition: attachment; filename=f" +
                   QByteArray::number(i) + "\r\n\r\nx\r\n";
        }
        raw += "--Z--\r\n";
        TMailMessage m(raw);
        QCOMPARE(m.GetAttachments().size(), 999);
    }

    // ---- date parser -----------------------------------------------------------------

    void parsesDates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc"); // ISO, empty for no date
        // 10:20:30 at +0300 is 07:20:30 UTC. The rows that expect this value differ only in how
        // they write the same moment.
        const QString same = QStringLiteral("2012-05-15T07:20:30");
        QTest::newRow("rfc 2822") << "Tue, 15 May 2012 10:20:30 +0300" << same;
        QTest::newRow("no blank after comma") << "Tue,15 May 2012 10:20:30 +0300" << same;
        QTest::newRow("dashes") << "15-May-2012 10:20:30 +0300" << same;
        QTest::newRow("zone name") << "15 May 2012 10:20:30 GMT" << "2012-05-15T10:20:30";
        // Year 12 becomes 2012 and the missing seconds become 00. The expected 10:20 also pins
        // that a zone after AM does not shift the time, as +0300 would otherwise give 07:20.
        QTest::newRow("two-digit year, AM") << "15 May 12 10:20 AM +0300" << "2012-05-15T10:20:00";
        QTest::newRow("date only") << "15 May 2012" << "2012-05-15T00:00:00";
        // The year is accepted after the time as well, and without a zone the time is taken as
        // UTC.
        QTest::newRow("time before year") << "Tue, 15 May 10:20:30 2012" << "2012-05-15T10:20:30";
        QTest::newRow("month first") << "May 15 2012 10:20:30" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blanks") << "   " << "";
        QTest::newRow("no date") << "someday soon" << "";
        // A day the month does not have gives no date at all; it is not carried over to 1 May.
        QTest::newRow("day 31 of April") << "31 Apr 2012 10:00:00 +0000" << "";
        // A negative zone is added to reach UTC: 22:30 plus 5 hours is 03:30 of the next day,
        // which here also changes the month and the year.
        QTest::newRow("negative zone") << "Wed, 31 Dec 2014 22:30:00 -0500" << "2015-01-01T03:30:00";
        // A zone that cannot exist is ignored and the time stays as written. The date is not lost
        // because of it.
        QTest::newRow("bad zone digits") << "15 May 2012 10:20:30 +2599" << "2012-05-15T10:20:30";
        // PM adds 12 hours, so 01:05:06 becomes 13:05:06. The next row is the exception at twelve,
        // where 12 AM becomes hour 0.
        QTest::newRow("PM") << "15 May 2012 01:05:06 PM" << "2012-05-15T13:05:06";
        QTest::newRow("12 AM is midnight") << "15 May 2012 12:05:06 AM" << "2012-05-15T00:05:06";
        // Two-digit years are split between centuries: 99 is 1999, while 12 in the row above is
        // 2012.
        QTest::newRow("year 99") << "1 Jan 99 00:00:00 +0000" << "1999-01-01T00:00:00";
        QTest::newRow("bad time stays date") << "15 May 2012 25:61:00 +0000" << "2012-05-15T00:00:00";
        QTest::newRow("lower-case names") << "sun, 13 may 2012 08:00:00 +0100" << "2012-05-13T07:00:00";
        QTest::newRow("comment after zone") << "Tue, 15 May 2012 10:20:30 +0300 (EEST)" << same;
    }
    void parsesDates() {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        const QDateTime got = ParseMailDateUtc(text);
        // An empty expectation means no date. The UTC form reports it as an invalid QDateTime and
        // the other form as 0, and both must agree.
        if (utc.isEmpty()) {
            QVERIFY(!got.isValid());
            QCOMPARE(ParseMailDate(text), TDateTime(0));
            return;
        }
        // The text has no zone, so fromString yields local time. setTimeSpec then relabels the
        // same clock reading as UTC without shifting it; converting with toUTC would move it by
        // the machine's offset.
        QDateTime expected = QDateTime::fromString(utc, Qt::ISODate);
        expected.setTimeSpec(Qt::UTC);
        QCOMPARE(got, expected);
        // The local form is the same moment on this machine's clock.
        QCOMPARE(FromDateTime(ParseMailDate(text)).toUTC(), expected);
    }

    // ---- session log masking -----------------------------------------------------------

    void masksCredentials() {
        TLogProbe log;
        // The order matters, because masking depends on the lines before. After AUTH LOGIN the
        // client's bare answers are hidden until the server's 235, so "> MAIL FROM" shows again.
        // AUTH PLAIN carries its secret on the same line, and RSET after the 535 is readable.
        const QStringList in = {
            "> EHLO host", "< 250 AUTH PLAIN LOGIN", "> AUTH LOGIN", "< 334 VXNlcm5hbWU6",
            "> YWxpY2U=", "< 334 UGFzc3dvcmQ6", "> c2VjcmV0", "< 235 2.7.0 Accepted",
            "> MAIL FROM:<a@b>", "> AUTH PLAIN AGFsaWNlAHNlY3JldA==", "< 535 5.7.8 failed",
            "> RSET", "> PASS secret", "x > PASS secret y", "> USER alice"};
        for (const QString& line : in) {
            log.AddToLog(line);
        }
        // Server lines stay as they came, as does the USER name. For PASS the whole entry is
        // rebuilt: "x > PASS secret y" becomes "> PASS *********", so text before and after the
        // password goes too.
        QCOMPARE(log.Lines(), QStringList({"> EHLO host", "< 250 AUTH PLAIN LOGIN", "> AUTH LOGIN *********",
                                           "< 334 VXNlcm5hbWU6", "> *********", "< 334 UGFzc3dvcmQ6",
                                           "> *********", "< 235 2.7.0 Accepted", "> MAIL FROM:<a@b>",
                                           "> AUTH PLAIN *********", "< 535 5.7.8 failed", "> RSET",
                                           "> PASS *********", "> PASS *********", "> USER alice"}));
        log.Terminate();
        // endsWith on a list compares the last entry, so the line about termination must be a
        // separate entry at the end.
        QVERIFY(log.Lines().endsWith(QStringLiteral("Terminated by user.")));
        log.ResetState();
        QVERIFY(log.Lines().isEmpty());
    }

    void dotStuffing() {
        // One more dot goes in front of each line that starts with a dot, so ".b" becomes "..b"
        // and "..c" becomes "...c". The text already ends in CRLF, so only the closing ".\r\n" is
        // added.
        QCOMPARE(DotStuff("a\r\n.b\r\n..c\r\n"), QByteArray("a\r\n..b\r\n...c\r\n.\r\n"));
        // The very first line counts as a line start too. Without a final CRLF one is added first,
        // because the closing dot must stand on a line of its own.
        QCOMPARE(DotStuff(".x"), QByteArray("..x\r\n.\r\n"));
        QCOMPARE(DotStuff(""), QByteArray("\r\n.\r\n"));
    }

    // ---- error texts -------------------------------------------------------------------

    // The refusal of each command reaches the user as the failure of that step, with the
    // server's reply as the detail.
    void smtpErrorTexts_data() {
        QTest::addColumn<QByteArray>("failing");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::addColumn<QString>("detail");
        QTest::newRow("451") << QByteArray("MAIL") << QByteArray("451 4.7.1 Try later") << 451
                             << "тимчасово відмовив" << "451 4.7.1 Try later";
        QTest::newRow("530") << QByteArray("MAIL") << QByteArray("530 5.7.0 Authentication required") << 530
                             << "вимагає входу" << "530 5.7.0 Authentication required";
        // The lines of a multi-line reply are joined by a blank in the detail. This row and the
        // next share code 550, so only the failed step can tell sender from recipient.
        QTest::newRow("sender") << QByteArray("MAIL") << QByteArray("550-5.1.1 No such\r\n550 5.1.1 user") << 550
                                << "відхилив адресу відправника" << "550-5.1.1 No such 550 5.1.1 user";
        QTest::newRow("recipient") << QByteArray("RCPT") << QByteArray("550 5.1.1 No such user") << 550
                                   << "відхилив адресу одержувача" << "550 5.1.1 No such user";
        QTest::newRow("letter") << QByteArray("DATA") << QByteArray("554 5.7.1 Rejected") << 554
                                << "відхилив лист" << "554 5.7.1 Rejected";
        // A line without a reply code cannot supply a number, so 901 is reported instead, and the
        // detail gets a prefix before the server's words.
        QTest::newRow("not a reply") << QByteArray("MAIL") << QByteArray("hello?") << 901
                                     << "відповів не за протоколом SMTP" << "Unexpected reply: hello?";
    }
    // The row's command gets the row's reply and QUIT fails too: the first failure is the
    // one told.
    void smtpErrorTexts() {
        QFETCH(QByteArray, failing);
        QFETCH(QByteArray, reply);
        QFETCH(int, code);
        QFETCH(QString, says);
        QFETCH(QString, detail);
        // The return type is spelled out because the branches return literals and a joined
        // QByteArray, which have no common deduced type.
        TFakeLineServer server("220 fake\r\n", [failing, reply](const QByteArray& line) -> QByteArray {
            if (line.startsWith("EHLO")) {
                // AUTH PLAIN is offered on purpose: when the session log shows no AUTH, the
                // missing password is the reason and not the server's abilities.
                return "250-fake\r\n250 AUTH PLAIN\r\n";
            }
            // Stands before the general answers, so that the DATA row gets its 554 and not the 354
            // below.
            if (line.startsWith(failing)) {
                return reply + "\r\n";
            }
            if (line.startsWith("DATA")) {
                return "354 go on\r\n";
            }
            if (line.startsWith("QUIT")) {
                return "421 closing\r\n";
            }
            return "250 ok\r\n";
        });
        IMailSendPtr s = CreateMailSend();
        s->SetHost(QStringLiteral("127.0.0.1"));
        s->SetPort(QString::number(server.Port()));
        s->Send(QStringLiteral("to@x.test"), QStringLiteral("from@x.test"), QStringLiteral("b"), nullptr,
                QStringLiteral("s"));
        QCOMPARE(int(s->GetErrorCode()), code);
        const QString text = s->ErrorText();
        QVERIFY2(text.contains(says), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("\r\n\r\nПодробиці: ") + detail), qPrintable(text));
        // No password: no authentication at all.
        QVERIFY(!s->GetSessionLog().contains(QStringLiteral("> AUTH")));
    }

    // An empty password sends no AUTH at all; blanks count as set and go as an empty one.
    void authenticationOnlyWithPassword_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("sent");
        // PLAIN sends an empty first field, the login and the password, separated by zero bytes.
        // Those zeros are why the rows below pass explicit lengths: 3 bytes for "u" with an empty
        // password, 5 for "u" with "pw".
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("blanks") << QStringLiteral("   ") << QByteArray("AUTH PLAIN ") + QByteArray("\0u\0", 3).toBase64();
        QTest::newRow("trimmed") << QStringLiteral(" pw ") << QByteArray("AUTH PLAIN ") + QByteArray("\0u\0pw", 5).toBase64();
    }
    void authenticationOnlyWithPassword() {
        QFETCH(QString, password);
        QFETCH(QByteArray, sent);
        TFakeLineServer server("220 fake\r\n", [](const QByteArray& line) -> QByteArray {
            if (line.startsWith("EHLO")) {
                return "250-fake\r\n250 AUTH PLAIN\r\n";
            }
            return line.startsWith("AUTH") ? "235 ok\r\n" : "250 ok\r\n";
        });
        IMailSendPtr s = CreateMailSend();
        s->SetHost(QStringLiteral("127.0.0.1"));
        s->SetPort(QString::number(server.Port()));
        // The blanks around the login must be trimmed as well, since the expected bytes hold only
        // "u".
        s->SetUserLogin(QStringLiteral(" u "));
        s->SetPassword(password);
        QVERIFY(s->TestConnection());
        QByteArray auth;
        // Stays empty when no AUTH line arrives, which is exactly what the row with the empty
        // password expects.
        for (const QByteArray& line : server.Received) {
            if (line.startsWith("AUTH")) {
                auth = line;
            }
        }
        QCOMPARE(auth, sent);
    }

    // The English words of the socket codes stay: they are the detail of the user's text.
    void socketErrorTexts() {
        QCOMPARE(SocketErrorText(10060), QStringLiteral("Connection timed out."));
        // The blank at the end of this text is part of it, so trimming the table of texts would
        // fail here.
        QCOMPARE(SocketErrorText(10036).right(1), QStringLiteral(" "));
        QCOMPARE(SocketErrorText(9999), QStringLiteral("Unknown socket error."));
        for (uint16_t code : {MAIL_ERR_TLS_CERTIFICATE, MAIL_ERR_TLS_HANDSHAKE, MAIL_ERR_NO_STARTTLS}) {
            QVERIFY(SocketErrorText(code) != QStringLiteral("Unknown socket error."));
        }
    }

    // The step decides too: a "-ERR" to PASS is a refused login whatever its words.
    void pop3ErrorTexts_data() {
        QTest::addColumn<QByteArray>("failing");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");
        // In this row and the next the server's words win over the step: a refused PASS still
        // tells of a missing or locked mailbox. Only replies without such words fall back to the
        // failed login.
        QTest::newRow("mailbox unknown") << QByteArray("PASS") << QByteArray("-ERR Mailbox unknown")
                                         << "На сервері відсутня дана поштова скринька.";
        QTest::newRow("locked") << QByteArray("PASS") << QByteArray("-ERR Unable to lock maildrop")
                                << "Поштова скринька заблокована іншим поштовим клієнтом.";
        // The words are matched whatever their case.
        QTest::newRow("password in capitals") << QByteArray("PASS") << QByteArray("-ERR INVALID PASSWORD")
                                              << "Помилка аутентифікації";
        QTest::newRow("login refused") << QByteArray("PASS") << QByteArray("-ERR [AUTH] Authentication failed.")
                                       << "Помилка аутентифікації";
        QTest::newRow("user refused") << QByteArray("USER") << QByteArray("-ERR who?")
                                      << "Помилка аутентифікації";
        QTest::newRow("no such message") << QByteArray("TOP") << QByteArray("-ERR No such message")
                                         << "Потрібне повідомлення не знайдене на сервері.";
        // STAT has no meaning of its own for the user and the words are unknown, so the general
        // text about a refused request is used.
        QTest::newRow("other") << QByteArray("STAT") << QByteArray("-ERR Try Again")
                               << "відхилив запит програми";
        // The reply starts with neither "+OK" nor "-ERR", so it counts as a protocol failure and
        // not as a refusal.
        QTest::newRow("not pop3") << QByteArray("STAT") << QByteArray("* OK imap")
                                  << "відповів не за протоколом POP3";
    }
    void pop3ErrorTexts() {
        QFETCH(QByteArray, failing);
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);
        TFakeLineServer server("+OK fake\r\n", [failing, reply](const QByteArray& line) -> QByteArray {
            // Checked first, so that the rows for STAT get their own reply and not the normal one
            // below.
            if (line.startsWith(failing)) {
                return reply + "\r\n";
            }
            if (line.startsWith("STAT")) {
                // One letter of 20 bytes: with an empty mailbox the receiver would have no letter
                // to ask for, and the TOP row would never reach its failure.
                return "+OK 1 20\r\n";
            }
            return "+OK\r\n";
        });
        IMailReceivePtr r = CreateMailReceive();
        r->SetHost(QStringLiteral("127.0.0.1"));
        r->SetPort(QString::number(server.Port()));
        r->SetUserLogin(QStringLiteral("u"));
        r->SetPassword(QStringLiteral("p"));
        QVERIFY(!r->Receive(QStringLiteral("*")));
        QVERIFY(r->GetErrorCode() != 0);
        const QString told = r->ErrorText();
        QVERIFY2(told.contains(text), qPrintable(told));
        // The server's own words follow, as it sent them.
        QVERIFY2(told.endsWith(QStringLiteral("\r\n\r\nПодробиці: ") + QString::fromUtf8(reply)), qPrintable(told));
        // Reading the text a second time must give the same result, so ErrorText may not use up or
        // extend what it reports.
        QCOMPARE(r->ErrorText(), told);
        // The session is closed with QUIT after every one of these failures, the reply that is not
        // POP3 included.
        QVERIFY(server.Received.contains("QUIT"));
    }

    void pop3MissingSettings_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("code");
        QTest::newRow("host") << "" << "110" << "u" << "p" << 2;
        // A port or password of blanks counts as missing here, unlike the SMTP password above,
        // where blanks still lead to an AUTH.
        QTest::newRow("port") << "h" << " " << "u" << "p" << 3;
        QTest::newRow("user") << "h" << "110" << "" << "p" << 4;
        QTest::newRow("password") << "h" << "110" << "u" << "  " << 5;
        // The checks do not stop at the first gap. Each later one overwrites the code, so 5 is
        // left when everything is missing.
        QTest::newRow("all: the last wins") << "" << "" << "" << "" << 5;
    }
    void pop3MissingSettings() {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, code);
        IMailReceivePtr r = CreateMailReceive();
        r->SetHost(host);
        r->SetPort(port);
        r->SetUserLogin(user);
        r->SetPassword(password);
        QVERIFY(!r->Receive(QStringLiteral("*")));
        QCOMPARE(int(r->GetErrorCode()), code);
        // The refusal comes before a connection is opened, so the host "h" never has to resolve.
        QVERIFY(!r->GetSessionLog().contains(QStringLiteral("Open command")));
        // TestConnection must apply the same checks and end with the same code as Receive.
        QVERIFY(!r->TestConnection());
        QCOMPARE(int(r->GetErrorCode()), code);
    }

    // ---- server presets ----------------------------------------------------------------

    void shippedPresets() {
        TMailServerAssistant a(FRoot + QStringLiteral("/config/mail_servers.xml"));
        QVERIFY(a.Servers().size() >= 2);
        for (const auto& s : a.Servers()) {
            QVERIFY2(s.POPSecure != SECURE_NONE && s.SMTPSecure != SECURE_NONE, qPrintable(s.Name));
        }
        // The lookup ignores blanks around the name and the case of its letters.
        QVERIFY(a.Exists(QStringLiteral("  GMAIL.com ")));
        // The built-in presets carry no warnings, as builtInPresetsOnBrokenFile checks, so a
        // warning proves that the file was read and the fallback was not used.
        QVERIFY(!a.GetWarning(QStringLiteral("gmail.com")).isEmpty());
        QCOMPARE(a.GetWarning(QStringLiteral("ukr.net")), QString());
        TMailServer server;
        QVERIFY(a.GetSMTP(QStringLiteral("Ukr.Net"), server));
        QCOMPARE(server.Port, QStringLiteral("465"));
        QCOMPARE(server.Secure, SECURE_SSLTLS);
        // The shared instance reads the same file from the configuration folder.
        QVERIFY(GetMailServerAssistant()->Exists(QStringLiteral("ukr.net")));
    }

    void presetFileRules() {
        const QString file = FRoot + QStringLiteral("/presets.xml");
        // The entries are named a, b and c because the element name does not matter, only the
        // attributes and the children do. The XML comment between them must be skipped.
        WriteAll(file, "<?xml version=\"1.0\"?>\n<list>\n <!-- c -->\n"
                       " <a name=\"dup.test\" warning=\"first\"><pop host=\"p1\" port=\"995\" secure=\"SSLTLS\"/>"
                       "<smtp host=\"s1\" port=\"587\" secure=\"StartTls\"/></a>\n"
                       " <b name=\"dup.test\" warning=\"second\"><pop host=\"p2\"/><smtp host=\"s2\"/></b>\n"
                       " <c name=\"bare.test\"><pop host=\"p3\" port=\"110\"/></c>\n</list>\n");
        TMailServerAssistant a(file);
        // Both entries named dup.test stay in the list, but a lookup by name finds the first, so
        // the second can never be reached by name.
        QCOMPARE(a.Servers().size(), 3);
        QCOMPARE(a.GetWarning(QStringLiteral("DUP.test")), QStringLiteral("first"));
        TMailServer pop;
        TMailServer smtp;
        QVERIFY(a.GetPOP(QStringLiteral("dup.test"), pop));
        QCOMPARE(pop.Host, QStringLiteral("p1"));
        QCOMPARE(pop.Secure, SECURE_SSLTLS);
        QVERIFY(a.GetSMTP(QStringLiteral("dup.test"), smtp));
        // The file says "StartTls", so the value of secure is matched whatever its case.
        QCOMPARE(smtp.Secure, SECURE_STARTTLS);
        // pop still holds SSLTLS from the lookup before, so SECURE_NONE below shows that the field
        // was really written. The same goes for smtp, whose host was "s1".
        QVERIFY(a.GetPOP(QStringLiteral("bare.test"), pop));
        QCOMPARE(pop.Secure, SECURE_NONE); // no secure attribute
        QVERIFY(a.GetSMTP(QStringLiteral("bare.test"), smtp));
        QCOMPARE(smtp.Host, QString()); // no smtp element
        QCOMPARE(a.GetWarning(QStringLiteral("bare.test")), QString());
        TMailServer untouched{QStringLiteral("keep"), QStringLiteral("1"), SECURE_STARTTLS};
        // A failed lookup returns false and leaves the caller's values alone, so defaults set
        // beforehand survive.
        QVERIFY(!a.GetPOP(QStringLiteral("unknown.test"), untouched));
        QCOMPARE(untouched.Host, QStringLiteral("keep"));
        QVERIFY(!a.Exists(QString()));

        // A well-formed list without entries is taken at its word and gives no servers. Only a
        // file that cannot be used brings in the built-in ones.
        WriteAll(file, "<?xml version=\"1.0\"?><list/>");
        QCOMPARE(TMailServerAssistant(file).Servers().size(), 0);
    }

    void builtInPresetsOnBrokenFile_data() {
        // The content is either the bytes to write or one of the words fifo, device and huge,
        // which the test turns into a special file. Empty content means that no file is made.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not xml") << QByteArray("<list><a name=");
        QTest::newRow("binary") << QByteArray("\x00\x01\x02", 3);
        // Refused at once: neither waits for a writer nor reads without end.
        QTest::newRow("fifo") << QByteArray("fifo");
        QTest::newRow("device") << QByteArray("device");
        QTest::newRow("huge") << QByteArray("huge");
    }
    void builtInPresetsOnBrokenFile() {
        QFETCH(QByteArray, content);
        const QString file = FRoot + QStringLiteral("/broken.xml");
        // Must come first in every row. A leftover fifo or link to /dev/zero would otherwise
        // receive the next WriteAll, and mkfifo fails if the path exists. For a link, only the
        // link is removed.
        QFile::remove(file);
        if (content == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (content == "device") {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
        } else if (content == "huge") {
            // 2 << 20 is 2097152 blanks. The XML is well formed with an empty list, so reading it
            // would give 0 servers; the 2 expected below show that it was refused for its size.
            WriteAll(file, "<list>" + QByteArray(2 << 20, ' ') + "</list>");
        } else if (!content.isEmpty()) {
            WriteAll(file, content);
        }
        TMailServerAssistant a(file);
        QCOMPARE(a.Servers().size(), 2);
        for (const auto& s : a.Servers()) {
            QVERIFY(a.Exists(s.Name));
            QCOMPARE(a.GetWarning(s.Name), QString());
            // Never a plain port: the presets carry passwords.
            QCOMPARE(s.POPSecure, SECURE_SSLTLS);
            QCOMPARE(s.SMTPSecure, SECURE_SSLTLS);
            // The secure mode alone is not enough: with a port meant for plain connections the
            // preset would not fit its own mode.
            QVERIFY(s.POPPort != QStringLiteral("110") && s.SMTPPort != QStringLiteral("25"));
        }
        QVERIFY(!a.Exists(QStringLiteral("example.test")));
    }
};

// Starts the tests on a QCoreApplication, so no display is needed. The moc include that follows is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(MailLetterTest)
#include "MailLetterTest.moc"
