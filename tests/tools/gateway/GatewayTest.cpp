// The test gateway over the build's Veldan.so, started silent as the gateway program starts
// it, with the keys of the test PKI on folder media: a tax report as the enterprise protects
// it (made here with the director's key through the same library) opens to its content and
// signers, the reports that lack or misplace a layer are refused with a reason, a receipt
// carries its number and the gateway's code in its transport header and opens for the
// enterprise, and a round answers every letter once (known by its Message-Id or content,
// not its file name), leaving what is not a report.
#include "tests/client/ClientTestRoot.h"
#include "tests/client/services/mail/MailTestSupport.h"
#include "tests/protection/media/MediaPki.h"

#include "client/services/documents/TransportHeaders.h"
#include "client/services/mail/MailComposer.h"
#include "tools/gateway/Gateway.h"
#include "tools/gateway/VeldanSession.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// This one name goes into the transport header, names the attachment on disk and is expected again
// in the receipt and under the work folder, so those checks hold only while they all share it. The
// round test sets it against notes.txt, which does not count as a report name.
const QString kReport = QStringLiteral("26500030000001J0100108100000000110320122650.xml");
const QString kDirector = QStringLiteral("director");
const QString kTavir = QStringLiteral("gateway-tavir");
const QString kNorva = QStringLiteral("gateway-norva");

QString Pki() {
    return QString::fromStdString(media_test::mediaPki());
}

// Reads the certificate as it lies on the test media, so signers can be compared with it byte for
// byte. The entity names double as file names here and as the names given to UseKey.
QByteArray CertificateOf(const QString& Entity) {
    return ReadAll(Pki() + QLatin1Char('/') + Entity + QStringLiteral(".cer"));
}

// The layers of a tax report, innermost first; each step may be left out or changed.
struct TLayers {
    // When false, the bare report goes straight into the envelope, without a signature or a
    // signature header around it.
    bool InnerSignature = true;
    QString Recipient = kTavir; // the entity the report is enveloped for
    bool CryptHeader = true;
    bool OuterSignature = true;
    bool TransportHeader = true;
};

// One library in the process: started once for the program, with the director's key and
// two gateways' keys on its media.
class GatewayTest : public ::testing::Test {
protected:
    // GoogleTest takes each alias of this fixture as a suite of its own, so this runs before each
    // one's first test and assigns the static members anew. The temporary folder has to come
    // first, because the session is opened on a path inside it.
    static void SetUpTestSuite() {
        work_ = std::make_unique<QTemporaryDir>();
        session_ = std::make_unique<gateway::TVeldanSession>();
        QString error;
        // The result is kept instead of asserted here, so that SetUp can fail each test with the
        // same reason. The three entities listed are the ones the tests later switch between with
        // UseKey.
        opened_ = session_->Open(QStringLiteral(PROJECT_BIN_DIR), Pki(), work_->filePath(QStringLiteral("veldan")),
                                 {kDirector, kTavir, kNorva}, error);
        openError_ = error.toStdString();
    }
    // The session goes before the folder it was opened on, since destroying the QTemporaryDir
    // removes that folder from the disk.
    static void TearDownTestSuite() {
        session_.reset();
        work_.reset();
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test touches a session
    // that did not open.
    void SetUp() override { ASSERT_TRUE(opened_) << openError_; }

    // The report protected as the enterprise's one key does it, the director's key left in use.
    static QByteArray Protected(const QByteArray& Report, const TLayers& Layers = {}) {
        gateway::TSigner owner;
        QString error;
        // Starting from the report itself lets the envelope step work unchanged when the inner
        // signature is left out.
        QByteArray data = Report;
        // Records a failed step together with the library's error and hands the result back, so
        // the caller can stop. An ASSERT cannot serve here, because it returns without a value and
        // this method returns bytes.
        const auto step = [&](bool Ok) {
            EXPECT_TRUE(Ok) << error.toStdString();
            return Ok;
        };
        if (!step(session_->UseKey(kDirector, owner, error))) {
            return {};
        }
        // The header is added only when the signature was asked for and made. With InnerSignature
        // false the && stops before Sign, and data is still the plain report.
        if (Layers.InnerSignature && step(session_->Sign(Report, data, error))) {
            data = transport::SignHeader(data);
        }
        // The recipient's certificate decides whose key can open the envelope. With kNorva as the
        // recipient the layers look complete, yet the Tavir key cannot open them.
        if (!step(session_->Envelope(data, CertificateOf(Layers.Recipient), data, error))) {
            return {};
        }
        if (Layers.CryptHeader) {
            data = transport::CryptHeader(data);
        }
        if (Layers.OuterSignature && step(session_->Sign(data, data, error))) {
            data = transport::SignHeader(data);
        }
        // The code in the header is the one the tests expect of the director's signature, and the
        // fixed moment keeps the header from depending on the clock.
        if (Layers.TransportHeader) {
            transport::TTransportFields fields;
            fields.EDRPOUCode = QStringLiteral("30000001");
            fields.FileName = kReport;
            data = transport::TransportableHeader(data, fields, QDateTime(QDate(2012, 3, 10), QTime(9, 0)));
        }
        return data;
    }

    static inline std::unique_ptr<QTemporaryDir> work_;
    static inline std::unique_ptr<gateway::TVeldanSession> session_;
    static inline bool opened_ = false;
    static inline std::string openError_;
};

using GatewayOpening = GatewayTest;
using GatewayReceipts = GatewayTest;
using GatewayRound = GatewayTest;

} // namespace

TEST_F(GatewayOpening, AReportOpensToWhatTheEnterpriseSigned) {
    const QByteArray report = Protected("<DECLAR/>");
    gateway::TSigner owner;
    QString error;
    // Protected left the director's key in use, while the envelope is made for Tavir, so the key
    // has to be switched before the report is opened.
    ASSERT_TRUE(session_->UseKey(kTavir, owner, error)) << error.toStdString();
    EXPECT_EQ(owner.Code, QStringLiteral("20000002"));
    gateway::TOpenedReport opened;
    ASSERT_TRUE(gateway::OpenReport(*session_, daTAVIR, report, opened, error)) << error.toStdString();
    EXPECT_EQ(opened.Report, QByteArray("<DECLAR/>"));
    EXPECT_EQ(opened.Sender.Code, QStringLiteral("30000001"));
    EXPECT_EQ(opened.Sender.Certificate, CertificateOf(kDirector));
    // Protected signs once inside the envelope, so exactly one inner signer is expected. The check
    // is fatal because first() must not be called on an empty list.
    ASSERT_EQ(opened.Inner.size(), 1);
    EXPECT_EQ(opened.Inner.first().Certificate, CertificateOf(kDirector));
    EXPECT_TRUE(opened.Inner.first().Name.contains(QStringLiteral("Петренко Іван Степанович")))
        << opened.Inner.first().Name.toStdString();
}

TEST_F(GatewayOpening, ReportsWithALayerMissingOrMisplacedAreRefused) {
    struct Case {
        const char* What;
        TLayers Layers;
        QByteArray Bytes; // instead of the layers when not empty
    };
    // The layers are given by position: inner signature, recipient, encryption header, outer
    // signature, transport header. In the first row only the last value is false, so only the
    // transport header is missing. Reordering the flags of TLayers would still compile but make
    // the rows drop other layers.
    const Case cases[] = {
        {"no transport header", {true, kTavir, true, true, false}, {}},
        {"no outer signature", {true, kTavir, true, false, true}, {}},
        {"no encryption header", {true, kTavir, false, true, true}, {}},
        {"enveloped for another gateway", {true, kNorva, true, true, true}, {}},
        {"no signature of the enterprise", {false, kTavir, true, true, true}, {}},
        {"a damaged header", {}, transport::SignHeader("x").left(5)},
        {"nothing", {}, QByteArray("x")},
    };
    for (const Case& c : cases) {
        // The last two rows give their own bytes and skip Protected. The damaged header is a real
        // signature header cut to its first five bytes, so it breaks off part way.
        const QByteArray bytes = c.Bytes.isEmpty() ? Protected("<r/>", c.Layers) : c.Bytes;
        gateway::TSigner owner;
        QString error;
        // This has to follow Protected, which switches to the director's key. Done earlier, the
        // refusals could come from the wrong key instead of the missing layer.
        ASSERT_TRUE(session_->UseKey(kTavir, owner, error)) << error.toStdString();
        gateway::TOpenedReport opened;
        // The reason is checked as well as the refusal, since a report turned away with an empty
        // error would tell the operator nothing.
        EXPECT_FALSE(gateway::OpenReport(*session_, daTAVIR, bytes, opened, error)) << c.What;
        EXPECT_FALSE(error.isEmpty()) << c.What;
    }
}

TEST_F(GatewayReceipts, AReceiptIsHeadedWithItsNumberAndSignedByTheGateway) {
    gateway::TSigner owner;
    QString error;
    ASSERT_TRUE(session_->UseKey(kTavir, owner, error)) << error.toStdString();
    // UseKey has filled owner with the gateway's code and organisation, so the fields can be built
    // only after it.
    gateway::TReceiptFields fields{kReport, owner.Code, owner.Organisation, QStringLiteral("zvit@tavir.test"),
                                   QDateTime(QDate(2012, 3, 11), QTime(8, 0))};
    QByteArray receipt;
    ASSERT_TRUE(gateway::MakeReceipt(*session_, daTAVIR, "text", 2, CertificateOf(kDirector), fields, receipt, error))
        << error.toStdString();
    // The number 2 passed to MakeReceipt must come back as KVTNUM, and EDRPOU must be the
    // gateway's code, not that of the enterprise the receipt is made for.
    const QStringList lines = transport::TransportLines(receipt);
    EXPECT_EQ(transport::LineValue(lines, QStringLiteral("KVTNUM")), QStringLiteral("2"));
    EXPECT_EQ(transport::LineValue(lines, QStringLiteral("EDRPOU")), QStringLiteral("20000002"));
    EXPECT_EQ(transport::LineValue(lines, QStringLiteral("FILENAME")), kReport);
    // Layers, opened with the enterprise's key: signed by the gateway around the envelope
    // for the enterprise around the gateway's signed text.
    ASSERT_TRUE(session_->UseKey(kDirector, owner, error)) << error.toStdString();
    gateway::TSigner outer;
    QByteArray data;
    // The layers come off in a fixed order: each step strips the headers, then removes one
    // signature or the envelope. Verify also yields the gateway's certificate, which Decrypt needs
    // next, so the two cannot change places.
    ASSERT_TRUE(session_->Verify(transport::StripAll(receipt), data, outer, error)) << error.toStdString();
    EXPECT_EQ(outer.Code, QStringLiteral("20000002"));
    EXPECT_EQ(outer.Certificate, CertificateOf(kTavir));
    ASSERT_TRUE(session_->Decrypt(transport::StripAll(data), outer.Certificate, data, error)) << error.toStdString();
    gateway::TSigner inner;
    ASSERT_TRUE(session_->Verify(transport::StripAll(data), data, inner, error)) << error.toStdString();
    EXPECT_EQ(inner.Certificate, CertificateOf(kTavir));
    EXPECT_EQ(data, QByteArray("text"));
    // The receipt texts say what they are.
    EXPECT_TRUE(gateway::ReceiptText(1, kReport, fields.Moment).contains(kReport.toLatin1()));
    // The report and moment are the same in both calls, so the texts can differ only through the
    // receipt number.
    EXPECT_NE(gateway::ReceiptText(1, kReport, fields.Moment), gateway::ReceiptText(2, kReport, fields.Moment));
}

TEST_F(GatewayRound, EveryLetterIsAnsweredOnceAndWhatIsNoReportIsLeft) {
    TClientTestRoot root;
    QTemporaryDir folders;
    const QString outbox = folders.filePath(QStringLiteral("outbox"));
    const QString maildir = folders.filePath(QStringLiteral("Maildir"));
    QDir().mkpath(outbox);
    WriteAll(folders.filePath(kReport), Protected("<DECLAR/>"));
    WriteAll(folders.filePath(QStringLiteral("notes.txt")), "notes");
    // The letter carries one real report and one other file, so a single round shows both outcomes
    // for the attachments of the same letter.
    TLetter letter{QStringLiteral("buh@enterprise.test"), QStringLiteral("zvit@tavir.test"),
                   QStringLiteral("reports"), QStringLiteral("reports"),
                   {folders.filePath(kReport), folders.filePath(QStringLiteral("notes.txt"))}};
    QByteArray bytes;
    QString failed;
    ASSERT_TRUE(ComposeLetter(letter, bytes, failed));
    WriteAll(outbox + QStringLiteral("/0001.eml"), bytes);

    gateway::TGatewaySettings settings{outbox, maildir, folders.filePath(QStringLiteral("work")),
                                       {{daTAVIR, QStringLiteral("zvit@tavir.test")}}, {}};
    QStringList log;
    // Run counts answered letters, not receipts: it returns 1 here although two receipts are
    // dropped into the Maildir below.
    EXPECT_EQ(gateway::TGateway(*session_, settings).Run(log), 1);
    // Two log lines are expected, but only the one about notes.txt is pinned to its exact text.
    ASSERT_EQ(log.size(), 2) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("notes.txt: no report name, not answered")));
    EXPECT_EQ(ReadAll(settings.Work + QStringLiteral("/opened/") + kReport), QByteArray("<DECLAR/>"));
    // Sorting by name makes dropped[0] the same file on each run, and the fatal size check below
    // guards the indexing.
    const QStringList dropped = QDir(maildir + QStringLiteral("/new")).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(dropped.size(), 2);
    const QByteArray first = ReadAll(maildir + QStringLiteral("/new/") + dropped[0]);
    EXPECT_TRUE(first.contains("<zvit@tavir.test>")) << first.left(300).toStdString();
    EXPECT_TRUE(first.contains("To: buh@enterprise.test"));

    // A letter from nobody is not answered (the receipts would go nowhere), and once seen
    // no letter is answered again.
    letter.From = QStringLiteral("not an address");
    ASSERT_TRUE(ComposeLetter(letter, bytes, failed));
    WriteAll(outbox + QStringLiteral("/0002.eml"), bytes);
    log.clear();
    // Each round gets a new TGateway, so the knowledge of what was answered has to outlive the
    // object. 0001.eml still lies in the outbox and must pass without a log line, which leaves
    // only the line about 0002.eml.
    EXPECT_EQ(gateway::TGateway(*session_, settings).Run(log), 0);
    EXPECT_EQ(log, QStringList{QStringLiteral("0002.eml: no sender's address, not answered")});
    log.clear();
    // The refused letter counts as seen too: it is neither answered nor reported a second time.
    EXPECT_EQ(gateway::TGateway(*session_, settings).Run(log), 0);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(QDir(maildir + QStringLiteral("/new")).entryList(QDir::Files).size(), 2);
}

TEST(GatewayLetters, AddressesAreTakenFromTheirDisplayForm) {
    // The rows cover a name before angle brackets, a bare address with spaces around it, and a
    // quoted name whose comma must not be taken for the end of an address.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Бухгалтер <buh@enterprise.test>"), QStringLiteral("buh@enterprise.test")},
        {QStringLiteral(" buh@enterprise.test "), QStringLiteral("buh@enterprise.test")},
        {QStringLiteral("\"A, B\" <a@b.test>"), QStringLiteral("a@b.test")},
    };
    for (const auto& [text, address] : cases) {
        EXPECT_EQ(gateway::BareAddress(text), address) << text.toStdString();
    }
}

TEST_F(GatewayRound, ALetterIsKnownByItsMessageIdOrContentNotByItsFileName) {
    TClientTestRoot root;
    QTemporaryDir folders;
    const QString outbox = folders.filePath(QStringLiteral("outbox"));
    QDir().mkpath(outbox);
    WriteAll(folders.filePath(kReport), Protected("<DECLAR/>"));
    const TLetter letter{QStringLiteral("buh@enterprise.test"), QStringLiteral("zvit@tavir.test"),
                         QStringLiteral("reports"), QStringLiteral("reports"), {folders.filePath(kReport)}};
    QByteArray first;
    QByteArray second;
    QString failed;
    // The same letter is composed twice, so the two results carry the same report and differ
    // enough in their headers to count as two letters.
    ASSERT_TRUE(ComposeLetter(letter, first, failed));
    ASSERT_TRUE(ComposeLetter(letter, second, failed));
    ASSERT_NE(gateway::LetterKey(first), gateway::LetterKey(second)); // each has its own Message-Id
    // The second letter without its Message-Id, told by its content.
    QList<QByteArray> lines = second.split('\n');
    // Only the Message-Id line goes, whatever its case. Splitting and joining on the same newline
    // keeps the other bytes, carriage returns included.
    lines.removeIf([](const QByteArray& Line) { return Line.toLower().startsWith("message-id:"); });
    const QByteArray bare = lines.join('\n');
    ASSERT_TRUE(gateway::LetterKey(bare).startsWith(QStringLiteral("SHA-256 ")));

    gateway::TGatewaySettings settings{outbox, folders.filePath(QStringLiteral("Maildir")),
                                       folders.filePath(QStringLiteral("work")),
                                       {{daTAVIR, QStringLiteral("zvit@tavir.test")}}, {}};
    // Each call makes a new TGateway over the same folders, as a restarted program would, and
    // returns only the number of letters answered.
    const auto round = [&] {
        QStringList log;
        return gateway::TGateway(*session_, settings).Run(log);
    };
    struct Step {
        const char* What;
        QString Name;
        QByteArray Bytes;
        int Answered;
    };
    // The steps build on one another in a single outbox and must stay in this order. The fifth,
    // for instance, repeats the bytes of the fourth under a new name and so expects 0.
    const Step steps[] = {
        {"a new letter", QStringLiteral("0001.eml"), first, 1},
        {"the same letter under another name (the server was restarted)", QStringLiteral("0001.eml"), {}, 0},
        {"another letter under a name already read", QStringLiteral("0001.eml"), second, 1},
        {"a letter without a Message-Id", QStringLiteral("0002.eml"), bare, 1},
        {"the same bytes under another name", QStringLiteral("0003.eml"), bare, 0},
    };
    for (const Step& step : steps) {
        // Empty bytes stand for a rename: 0001.eml becomes 0009.eml, which frees the old name for
        // the second letter in the next step. The first letter stays in the outbox and must not be
        // answered again.
        if (step.Bytes.isEmpty()) {
            QDir(outbox).rename(QStringLiteral("0001.eml"), QStringLiteral("0009.eml"));
        } else {
            WriteAll(outbox + QLatin1Char('/') + step.Name, step.Bytes);
        }
        EXPECT_EQ(round(), step.Answered) << step.What;
    }
    // The steps answer 1 + 0 + 1 + 1 + 0 = 3 letters, and each one brings two receipts for its
    // report, which makes 6 files.
    EXPECT_EQ(QDir(settings.Maildir + QStringLiteral("/new")).entryList(QDir::Files).size(), 6);
}

TEST(GatewayLetters, TheMessageIdIsReadFromTheHeaderOnly) {
    // The first three rows show that letter case, bare newlines, spaces around the value and a
    // value folded onto the next line do not matter. In the last three the name is only part of
    // another header's, stands in the body, or has no value, so the key falls back to the hash.
    const std::pair<QByteArray, QString> cases[] = {
        {"From: a@b\r\nMessage-ID: <1@x>\r\n\r\nbody", QStringLiteral("Message-Id <1@x>")},
        {"message-id:   <2@x>  \nFrom: a@b\n\nbody", QStringLiteral("Message-Id <2@x>")},
        {"From: a@b\r\nMessage-Id:\r\n <3@x>\r\n\r\nbody", QStringLiteral("Message-Id <3@x>")},
        {"From: a@b\r\nX-Message-Id: <4@x>\r\n\r\nbody", QString()},
        {"From: a@b\r\n\r\nMessage-Id: <5@x>\r\n", QString()},
        {"From: a@b\r\nMessage-Id:\r\n\r\n", QString()},
    };
    for (const auto& [letter, key] : cases) {
        // A null key in the table means the hash is expected. It is taken over the whole letter,
        // header and body, so any changed byte gives another key.
        const QString expected =
            key.isEmpty() ? QStringLiteral("SHA-256 ") +
                                QString::fromLatin1(QCryptographicHash::hash(letter, QCryptographicHash::Sha256).toHex())
                          : key;
        EXPECT_EQ(gateway::LetterKey(letter), expected) << letter.toStdString();
    }
}
