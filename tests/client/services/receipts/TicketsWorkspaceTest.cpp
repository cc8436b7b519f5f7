// The receipts page's work below its window: receipt names by receipt number, storing the
// attachments of a gateway's letter (a letter stays on the server unless every attachment
// was stored; names are cut to their bare part; the code must be a profile's), adding by
// hand, and the gateways' mask (an empty address never takes every letter).
#include "client/services/core/Factories.h"
#include "client/services/core/Stream.h"
#include "client/services/documents/TransportHeaders.h"
#include "client/services/receipts/TicketsWorkspace.h"
#include "tests/client/ClientTestRoot.h"

#include "platform/qt/ScriptedPrompts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The code is the ten-digit form, so a profile's eight digits are padded with two zeros in front.
// The code and the number can be varied to address another profile or to make a second receipt.
QString Receipt(const QString& code = "0012345678", const QString& number = "0000001") {
    return "2650" + code + "J1499102" + "1" + "00" + number + "1" + "03" + "2012" + "2650" + ".xml";
}

// An attachment held in memory. Its name is handed over exactly as given, so path parts in a name
// reach the workspace uncut.
class FakeAttachment : public IMailAttachment {
public:
    FakeAttachment(QString Name, QByteArray Bytes) : FName(std::move(Name)), FBytes(std::move(Bytes)) {}
    QString GetFileName() override { return FName; }
    int64_t GetSize() override { return FBytes.size(); }
    void SaveToStream(const IStreamPtr& Dest) override { Dest->Write(FBytes.constData(), int32_t(FBytes.size())); }

private:
    QString FName;
    QByteArray FBytes;
};

// Only the sender and the attachments carry anything. The empty subject is used by the test of too
// many attachments, which expects the words for a missing subject.
class FakeLetter : public IMailMessage {
public:
    QList<IMailAttachmentPtr> Attachments;
    QString GetMailFrom() override { return QStringLiteral("zvit@tavir-gateway.example"); }
    QString GetMailTo() override { return QString(); }
    QString GetSubject() override { return QString(); }
    TDateTime GetSendDate() override { return 0; }
    QString GetBodyText() override { return QString(); }
    QString GetBodyHTML() override { return QString(); }
    QList<IMailAttachmentPtr> GetAttachments() override { return Attachments; }
};

std::shared_ptr<FakeLetter> Letter(const QList<QPair<QString, QByteArray>>& Files) {
    auto letter = std::make_shared<FakeLetter>();
    for (const auto& f : Files) {
        letter->Attachments << std::make_shared<FakeAttachment>(f.first, f.second);
    }
    return letter;
}

// Two profiles are stored, while the workspaces are opened for the first. This lets the tests tell
// "another profile's code" from "no profile's code".
class TicketsWorkspaceTest : public ::testing::Test {
protected:
    TClientTestRoot root;
    prompts::ScopedScriptedPrompts prompts;
    TProfile mine;
    TProfile other;

    void SetUp() override {
        mine.Name = QStringLiteral("Моє");
        mine.Code = QStringLiteral("12345678");
        mine.SignAfterAction = asSendWiaEmail;
        ASSERT_TRUE(InsertProfile(mine));
        other.Name = QStringLiteral("Інше");
        other.Code = QStringLiteral("87654321");
        ASSERT_TRUE(InsertProfile(other));
    }
    QStringList Stored(const QString& Code) {
        // The names come sorted, so they can be compared with a fixed list. A folder that does not
        // exist gives an empty list.
        return QDir(TTicketsWorkspace::TicketsFolder(Code)).entryList(QDir::Files, QDir::Name);
    }
};

} // namespace

TEST(TicketNames, ReceiptNumbersBecomeSuffixes) {
    // The suffix is the receipt number less one: "3" gives "-2", and it goes before the extension
    // if there is one. Zero, an empty number and text that is no number leave the name unchanged.
    const struct {
        const char* name;
        const char* kvtnum;
        const char* out;
    } rows[] = {{"a.xml", "1", "a-0.xml"}, {"a.xml", "3", "a-2.xml"}, {"a.xml", "0", "a.xml"},
                {"a.xml", "x", "a.xml"},   {"a.xml", "", "a.xml"},    {"a", "2", "a-1"}};
    for (const auto& r : rows) {
        EXPECT_EQ(TTicketsWorkspace::MakeReceiptFileName(r.name, r.kvtnum), QString::fromUtf8(r.out)) << r.kvtnum;
    }
}

TEST_F(TicketsWorkspaceTest, ALetterIsDeletedOnlyWhenEveryAttachmentWasStored) {
    TTicketsWorkspace work(mine);
    // The flag starts as false here, so the call must set it. It is then carried into the next
    // letter, where it must be turned back to false.
    bool remove = false;
    work.MailMessageReceived(Letter({{Receipt(), "<r/>"}, {Receipt("0087654321"), "<o/>"}}), remove);
    EXPECT_TRUE(remove);
    EXPECT_EQ(Stored("12345678"), QStringList{Receipt()});
    EXPECT_EQ(Stored("87654321"), QStringList{Receipt("0087654321")}) << "another profile's receipt goes to its folder";

    work.MailMessageReceived(Letter({{Receipt("0012345678", "0000002"), "<r/>"}, {Receipt("0011112222"), "<x/>"}}),
                             remove);
    EXPECT_FALSE(remove) << "a receipt for no profile keeps the letter on the server";
    // The good receipt of the mixed letter is stored although the letter stays on the server, so
    // fetching that letter again meets a receipt that is held already.
    EXPECT_EQ(Stored("12345678").size(), 2);
    EXPECT_FALSE(QDir(DataDir() + QStringLiteral("tickets/11112222")).exists());

    work.MailMessageReceived(Letter({}), remove);
    EXPECT_TRUE(remove) << "a gateway's letter without attachments";
}

TEST_F(TicketsWorkspaceTest, HostileAttachmentNamesNeverLeaveTheFolder) {
    TTicketsWorkspace work(mine);
    bool remove = true;
    // The names are cut to their bare part (the letter parser does it too); what is left
    // must be a receipt name of a profile's code.
    work.MailMessageReceived(Letter({{"../../" + Receipt(), "<a/>"}, {"..\\..\\evil.xml", "<b/>"},
                                     {"/etc/" + Receipt("0012345678", "0000003"), "<c/>"}}),
                             remove);
    // One name is left as "evil.xml", which is no receipt name, and that single refusal keeps the
    // letter. The other two are stored under their bare names.
    EXPECT_FALSE(remove);
    EXPECT_EQ(Stored("12345678"), QStringList({Receipt(), Receipt("0012345678", "0000003")}));
    // Nothing of these letters anywhere else below the root.
    QDirIterator it(root.Path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("J1499102")) || path.contains(QStringLiteral("evil"))) {
            EXPECT_TRUE(path.startsWith(TTicketsWorkspace::TicketsFolder(QStringLiteral("12345678")))) << path.toStdString();
        }
    }
    // A code that only contains a profile's code is no profile's code.
    work.MailMessageReceived(Letter({{"2650" + QStringLiteral("9912345678") + "J1499102100000000110320122650.xml", "x"}}),
                             remove);
    // The code in this name is "9912345678". It ends in the profile's eight digits, but the two
    // digits before them are not padding zeros, so a comparison by ending or by part would wrongly
    // accept it.
    EXPECT_FALSE(remove);
}

TEST_F(TicketsWorkspaceTest, TransportHeadersNumberTheReceipts) {
    TTicketsWorkspace work(mine);
    transport::TTransportFields fields;
    fields.EDRPOUCode = QStringLiteral("12345678");
    fields.FileName = Receipt();
    // KVTNUM=2 in the header gives the suffix "-1", whatever name the attachment has in the
    // letter.
    const auto numbered = [&](const QByteArray& Body) {
        return transport::TransportableHeader(Body, fields, QDateTime::currentDateTime(), {QStringLiteral("KVTNUM=2")});
    };
    // The bytes are built once and used twice. The header is given the current time, so building
    // it again could produce different bytes, and the receipt would no longer be the same one.
    const QByteArray second = numbered("<r/>");
    bool remove = false;
    work.MailMessageReceived(Letter({{Receipt(), second}}), remove);
    // Another receipt under the same name and number takes the next numbered name; the
    // first one again is held already.
    work.MailMessageReceived(Letter({{Receipt(), numbered("<other/>")}, {Receipt(), second}}), remove);
    EXPECT_TRUE(remove);
    const QString base = QString(Receipt()).replace(QStringLiteral(".xml"), QString());
    // "(1)" goes after the receipt's own suffix. The numbered name is first in the list because
    // "(" sorts before ".".
    EXPECT_EQ(Stored("12345678"), QStringList({base + "-1(1).xml", base + "-1.xml"}));
}

// A letter fetched again (its QUIT lost, or sent twice) and a letter left on the server
// for one attachment: what was stored is held, not stored again, and counts as stored.
TEST_F(TicketsWorkspaceTest, AReceiptHeldAlreadyIsNotStoredAgain) {
    const struct {
        const char* title;
        QList<QPair<QString, QByteArray>> files;
        bool deleted;
    } cases[] = {
        {"the same letter", {{Receipt(), "<r1/>"}, {Receipt("0012345678", "0000002"), "<r2/>"}}, true},
        {"a letter left on the server",
         {{Receipt(), "<r1/>"}, {QStringLiteral("notes.txt"), "x"}, {Receipt("0012345678", "0000002"), "<r2/>"}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Both cases use the same receipt names, so the folder is emptied first; otherwise the
        // second case would find its receipts held before its first fetch.
        QDir(TTicketsWorkspace::TicketsFolder(QStringLiteral("12345678"))).removeRecursively();
        TTicketsWorkspace kept(mine);
        for (int fetch = 1; fetch <= 3; ++fetch) {
            // The first two fetches on one page, the third on a page opened anew.
            TTicketsWorkspace fresh(mine);
            TTicketsWorkspace& page = fetch < 3 ? kept : fresh;
            // The flag starts with the opposite of the expected value, so a call that left it
            // untouched would fail.
            bool remove = !c.deleted;
            const QStringList written = page.MailMessageReceived(Letter(c.files), remove);
            EXPECT_EQ(remove, c.deleted) << fetch;
            // Only the first fetch writes files, two of them. The third fetch uses a new
            // workspace, so what is held has to be recognised from the folder and not from memory.
            EXPECT_EQ(written.size(), fetch == 1 ? 2 : 0) << fetch;
            EXPECT_EQ(Stored("12345678"), QStringList({Receipt(), Receipt("0012345678", "0000002")})) << fetch;
        }
    }
}

TEST_F(TicketsWorkspaceTest, ALetterOfTooManyAttachmentsStaysWhole) {
    // Spaces around the number are ignored. An empty value, zero, a negative number and a word all
    // fall back to the default, so the setting cannot switch the limit off.
    const struct {
        const char* setting;
        int most;
    } settings[] = {{"", kDefaultReceiptLetterMaxAttachments}, {" 3 ", 3}, {"0", kDefaultReceiptLetterMaxAttachments},
                    {"-2", kDefaultReceiptLetterMaxAttachments}, {"many", kDefaultReceiptLetterMaxAttachments}};
    for (const auto& s : settings) {
        GetConfiguration()->WriteSetting(QStringLiteral("receipt_letter_max_attachments"), QString::fromUtf8(s.setting));
        EXPECT_EQ(ReceiptLetterMaxAttachments(), s.most) << s.setting;
    }
    GetConfiguration()->WriteSetting(QStringLiteral("receipt_letter_max_attachments"), QStringLiteral("3"));
    QList<QPair<QString, QByteArray>> files;
    // Four valid receipts against a limit of three: the number of attachments is the only reason
    // left for refusing the letter.
    for (int i = 1; i <= 4; ++i) {
        files << qMakePair(Receipt("0012345678", QStringLiteral("000000%1").arg(i)), QByteArray::number(i));
    }
    TTicketsWorkspace work(mine);
    bool remove = true;
    auto letter = Letter(files);
    // The limit has to be checked before the first attachment is stored, because the folder must
    // still be empty afterwards.
    EXPECT_TRUE(work.MailMessageReceived(letter, remove).isEmpty());
    EXPECT_FALSE(remove);
    EXPECT_TRUE(Stored("12345678").isEmpty()) << "nothing of it is written";
    const QString text = work.TakeLettersLeftText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Ці листи залишено на сервері"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Лист від zvit@tavir-gateway.example (тема: без теми): кількість "
                                             "вкладень (4) більша за допустиму для листа з квитанціями (3).")))
        << text.toStdString();
    // Taking the text also clears it, so the same letter is not reported a second time.
    EXPECT_TRUE(work.TakeLettersLeftText().isEmpty()) << "told once";

    files.removeLast();
    // The limit is inclusive: three attachments with a limit of three are all stored.
    EXPECT_EQ(work.MailMessageReceived(Letter(files), remove).size(), 3);
    EXPECT_TRUE(remove) << "as many as a receipt letter may have";
    EXPECT_TRUE(work.TakeLettersLeftText().isEmpty());
}

TEST_F(TicketsWorkspaceTest, AddingByHandListsWhatWasIgnored) {
    const QString in = root.Path() + QStringLiteral("in/");
    QDir().mkpath(in);
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(in + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // One good receipt and three that must be ignored, each for a different reason: another
    // profile's code, an empty file and a name that is no receipt name.
    write(Receipt(), "<r/>");
    write(Receipt("0087654321"), "<o/>");
    write(Receipt("0012345678", "0000009"), QByteArray());
    write(QStringLiteral("notes.xml"), "x");
    prompts->answerButton(prompts::IdOk);
    TTicketsWorkspace work(mine);
    // Adding by hand is stricter than receiving a letter: another profile's receipt is refused
    // here and not put into that profile's folder.
    work.AddTicketFiles({in + Receipt(), in + Receipt("0087654321"), in + Receipt("0012345678", "0000009"),
                         in + QStringLiteral("notes.xml")});
    // The ignored files are gathered into a single box, which is why one answer is enough.
    ASSERT_EQ(prompts->asked().size(), 1);
    const QString text = prompts->asked()[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Ці файли були проігноровані:\r\n\r\n")));
    EXPECT_TRUE(text.contains(Receipt("0087654321") + QStringLiteral(" (некоректний код ЄДРПО)")));
    EXPECT_TRUE(text.contains(QStringLiteral(" (файл порожній)")));
    EXPECT_TRUE(text.contains(QStringLiteral("notes.xml (назва не відповідає стандарту)")));
    EXPECT_EQ(Stored("12345678"), QStringList{Receipt()});
    EXPECT_EQ(work.Reload().size(), 1);
    EXPECT_EQ(TTicketsWorkspace::StatusText(work.Reload()[0]), QStringLiteral("Не відкритий"));
}

TEST_F(TicketsWorkspaceTest, AnEmptyGatewayAddressNeverTakesEveryLetter) {
    // An empty address and one of a single space are both left out. Put between asterisks, an
    // empty address would give "**", which matches any sender.
    root.WriteParams("<params><param name=\"email_norva\"></param>"
                     "<param name=\"email_tavir\">zvit@tavir.example</param>"
                     "<param name=\"email_dks\"> </param></params>");
    EXPECT_EQ(TTicketsWorkspace::GatewayMask(), QStringLiteral("*zvit@tavir.example*"));
    root.WriteParams("<params><param name=\"email_norva\"></param></params>");
    // Without a usable address the mask itself is empty, not "*".
    EXPECT_TRUE(TTicketsWorkspace::GatewayMask().isEmpty());
}
