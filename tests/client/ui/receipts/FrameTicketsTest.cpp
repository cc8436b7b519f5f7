// The receipts page against a real POP3 server (Dovecot, started by the test): the page
// asks to fetch on opening, stores the gateway's receipts per enterprise code, deletes only
// the letters whose every attachment was stored, and leaves other senders' letters alone.
// A profile that saves to files neither shows the receive button nor asks.
#include "tests/client/services/mail/MailTestSupport.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/core/TlsRoots.h"
#include "client/services/data/EmailAccount.h"
#include "client/ui/receipts/FrameTickets.h"
#include "tests/Screenshot.h"

#include "platform/qt/ScriptedPrompts.h"

#include <QAction>
#include <QDir>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Joins the parts as they are, without padding, so Code must come with ten digits and Number with
// seven: "0012345678" and "0000001" give 26500012345678J1499102100000000110320122650.xml. The code
// without its leading zeros is the profile's code and the name of its folder.
QByteArray Receipt(const QByteArray& Code, const QByteArray& Number) {
    return "2650" + Code + "J1499102" + "1" + "00" + Number + "1" + "03" + "2012" + "2650" + ".xml";
}

// Builds a multipart letter with one short text part and one base64 attachment per file, all with
// the same content, as only the names matter here. Lines end in CRLF as mail requires. The closing
// "--b1--" appears once, and the size test relies on that to insert another part.
QByteArray LetterWith(const QByteArray& From, const QList<QByteArray>& Files) {
    QByteArray letter = "From: " + From + "\r\nTo: buh@firm.test\r\nSubject: receipt\r\n"
                        "Date: Tue, 15 May 2012 10:20:30 +0300\r\nMIME-Version: 1.0\r\n"
                        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                        "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nreceipt\r\n";
    for (const QByteArray& name : Files) {
        letter += "--b1\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" +
                  name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + QByteArray("<kvt/>").toBase64() + "\r\n";
    }
    return letter + "--b1--\r\n";
}

} // namespace

// The server and its certificate are made once for the whole class, while the data root and
// database are new for each test. The mailbox therefore outlives a test, and a test that uses it
// must clear it first.
class FrameTicketsTest : public QObject {
    Q_OBJECT

    QTemporaryDir FServerDir;
    TDovecotTestServer FServer;
    std::unique_ptr<QTemporaryDir> FRoot;

    // Returns the id that InsertProfile filled in. QVERIFY cannot be used in a function that
    // returns a value, so a failed insert ends the run through qFatal. An Account of 0 means the
    // profile has no default account.
    int32_t AddProfile(const QString& Code, TAfterSignAction After, int32_t Account) {
        TProfile p;
        p.Name = QStringLiteral("Підприємство ") + Code;
        p.Code = Code;
        p.SignAfterAction = After;
        p.DefaultAccountId = Account;
        if (!InsertProfile(p)) {
            qFatal("profile");
        }
        return p.Id;
    }

private slots:
    void initTestCase() {
        // A skip in initTestCase skips every test of the class, so a machine without Dovecot
        // reports no failures.
        if (!TDovecotTestServer::Available()) {
            QSKIP(kDovecotMissing);
        }
        const QString cert = MakeCertificate(FServerDir.path(), QStringLiteral("cert"), {QStringLiteral("127.0.0.1")});
        QVERIFY(!cert.isEmpty());
        QVERIFY(AddTrustedCaFile(cert + QStringLiteral("/cert.pem")));
        QVERIFY(FServer.Start(FServerDir.path(), cert, {QStringLiteral("buh:secret1")}));
    }

    void cleanupTestCase() { FServer.Stop(); }

    void init() {
        FRoot = std::make_unique<QTemporaryDir>();
        MakeTestRoot(*FRoot);
        qputenv("TARNEYA_CONFIG_DIR", QFile::encodeName(FRoot->path() + QStringLiteral("/userconfig")));
        WriteAll(FRoot->path() + QStringLiteral("/config/params.xml"),
                 "<params><param name=\"email_norva\">zvit@norva.test</param>"
                 "<param name=\"email_tavir\">zvit@tavir.test</param>"
                 "<param name=\"email_dks\">zvit@dks.test</param></params>");
        // Drops whatever was built for the previous test's folder, so the next use of the services
        // and the database path picks up the new root.
        FinalizeFactories();
        ClearDatabasePathCache();
    }
    // The old folder is deleted only when the next init replaces FRoot, so the objects that use it
    // are released here, before it goes.
    void cleanup() {
        FinalizeFactories();
        ClearDatabasePathCache();
    }

    void fetchesTheGatewaysReceiptsOnOpening() {
        TEmailAccount account;
        account.Email = QStringLiteral("buh@firm.test");
        account.POPHost = QStringLiteral("127.0.0.1");
        // The port is known only once the server has started, so it is read here and not written
        // as a constant.
        account.POPPort = QString::number(FServer.Port);
        account.POPSecure = SECURE_STARTTLS;
        account.POPUser = QStringLiteral("buh");
        account.POPPassword = QStringLiteral("secret1");
        QVERIFY(InsertEmailAccount(account));
        const int32_t mine = AddProfile(QStringLiteral("12345678"), asSendWiaEmail, account.Id);
        // Present only to own receipt 0087654321. Its own mode and lack of an account do not
        // matter: the fetch runs for the other profile and still files into this one's folder.
        AddProfile(QStringLiteral("87654321"), asSaveToFile, 0);

        FServer.Clear(QStringLiteral("buh"));
        // The sender has a display name, so the gateway must be recognised by the address inside
        // the brackets. Both receipts have a profile, which makes this letter one to delete.
        FServer.Drop(QStringLiteral("buh"), 1,
                     LetterWith("Шлюз <zvit@tavir.test>", {Receipt("0012345678", "0000001"), Receipt("0087654321", "0000001")}));
        // No profile has the code 99999999. The first receipt is still stored, but the letter must
        // stay on the server.
        FServer.Drop(QStringLiteral("buh"), 2,
                     LetterWith("zvit@tavir.test", {Receipt("0012345678", "0000002"), Receipt("0099999999", "0000001")}));
        // The receipt name fits the profile and only the sender is wrong; fetched by mistake, it
        // would make three files instead of two.
        FServer.Drop(QStringLiteral("buh"), 3, LetterWith("friend@else.test", {Receipt("0012345678", "0000003")}));

        prompts::ScopedScriptedPrompts prompts;
        // Queued before the page gets its profile, because the question then comes by itself from
        // the page's timer.
        prompts->answerButton(prompts::IdYes); // "Прийняти квитанції?"
        TFrameTickets page(nullptr);
        page.resize(760, 420);
        page.SetProfileId(mine);
        // The page is never shown, so isVisible would be false; isVisibleTo tells whether the
        // button would appear along with the page.
        QVERIFY(page.ToolButtonReceive->isVisibleTo(&page));
        // Waits in two steps while events run. CanClose alone could be true before the question is
        // even asked, so first the answer must be used and a document listed, and only then is the
        // end of the fetch awaited.
        QTRY_VERIFY_WITH_TIMEOUT(prompts->allAnswersUsed() && !page.Documents().isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(page.CanClose(), 20000);
        QCOMPARE(prompts->asked().first().text, QStringLiteral("Прийняти квитанції?"));
        QVERIFY(prompts->unexpected().isEmpty());

        const QString mineFolder = DataDir() + QStringLiteral("tickets/12345678/");
        // Numbers 1 and 2, one from each gateway letter.
        QCOMPARE(QDir(mineFolder).entryList(QDir::Files).size(), 2);
        QVERIFY(QFile::exists(DataDir() + QStringLiteral("tickets/87654321/") + Receipt("0087654321", "0000001")));
        QCOMPARE(page.ListView->topLevelItemCount(), 2);
        QCOMPARE(page.ListView->topLevelItem(0)->text(1), QStringLiteral("Не відкритий"));
        // Letter 1 went (both stored); letter 2 stays (one receipt has no profile); the
        // friend's letter was never fetched.
        QCOMPARE(FServer.Count(QStringLiteral("buh")), 2);
        SaveScreenshot(&page, QStringLiteral("receipts-page"));
    }

    // A letter left on the server for its size while the others were received is a
    // warning (the receipts that came are there), not an error.
    void aLetterLeftForItsSizeIsAWarning() {
        TEmailAccount account;
        account.Email = QStringLiteral("buh@firm.test");
        account.POPHost = QStringLiteral("127.0.0.1");
        account.POPPort = QString::number(FServer.Port);
        account.POPSecure = SECURE_STARTTLS;
        account.POPUser = QStringLiteral("buh");
        account.POPPassword = QStringLiteral("secret1");
        QVERIFY(InsertEmailAccount(account));
        const int32_t mine = AddProfile(QStringLiteral("12345678"), asSendWiaEmail, account.Id);
        // The limit lies between the two letters: the first is padded with 30000 bytes, the second
        // is well under 20000.
        GetConfiguration()->WriteSetting(QStringLiteral("pop3_max_letter_size"), QStringLiteral("20000"));

        FServer.Clear(QStringLiteral("buh"));
        QByteArray big = LetterWith("zvit@tavir.test", {Receipt("0012345678", "0000001")});
        // Only the closing boundary matches, since the others lack the final dashes. The padding
        // goes in as one more text part and the boundary is put back, so the letter stays well
        // formed and is refused for size alone.
        big.replace("--b1--", "--b1\r\nContent-Type: text/plain\r\n\r\n" + QByteArray(30000, 'x') + "\r\n--b1--");
        FServer.Drop(QStringLiteral("buh"), 1, big);
        FServer.Drop(QStringLiteral("buh"), 2, LetterWith("zvit@tavir.test", {Receipt("0012345678", "0000002")}));

        prompts::ScopedScriptedPrompts prompts;
        // Answers are used in the order the prompts appear: the question on opening, then the
        // warning after the fetch.
        prompts->answerButton(prompts::IdYes); // "Прийняти квитанції?"
        prompts->answerButton(prompts::IdOk);  // the warning
        TFrameTickets page(nullptr);
        page.SetProfileId(mine);
        QTRY_VERIFY_WITH_TIMEOUT(prompts->allAnswersUsed(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(page.CanClose(), 20000);
        QCOMPARE(prompts->asked().size(), 2);
        const prompts::AskedPrompt& told = prompts->asked().last();
        // The mask keeps only the icon bits of the flags, so the buttons do not affect the
        // comparison.
        QCOMPARE(told.flags & 0xF0u, unsigned(prompts::MbIconWarning));
        QVERIFY2(told.text.contains(QStringLiteral("залишено на сервері")) &&
                     told.text.contains(QStringLiteral("Решту листів прийнято")) &&
                     !told.text.contains(QStringLiteral("Помилка")),
                 qPrintable(told.text));
        // The letter over the limit leaves nothing behind, while the one after it is still
        // received.
        QCOMPARE(QDir(DataDir() + QStringLiteral("tickets/12345678/")).entryList(QDir::Files),
                 QStringList{QString::fromLatin1(Receipt("0012345678", "0000002"))});
        QCOMPARE(FServer.Count(QStringLiteral("buh")), 1); // the big one stays
    }

    void aProfileThatSavesToFilesDoesNotAsk() {
        const int32_t id = AddProfile(QStringLiteral("12345678"), asSaveToFile, 0);
        prompts::ScopedScriptedPrompts prompts;
        TFrameTickets page(nullptr);
        page.SetProfileId(id);
        // Gives the page's timer time to fire; without the wait the check for no prompts would
        // pass before a question could be asked.
        QTest::qWait(150);
        QVERIFY(prompts->asked().isEmpty());
        QVERIFY(!page.ToolButtonReceive->isVisibleTo(&page));
        // The new root holds no receipts, so there is nothing to open.
        QVERIFY(!page.ActionOpen->isEnabled());
        // Without a default account the receive action says so.
        prompts->answerButton(prompts::IdOk);
        // Called directly because the button is hidden for this profile. The message appears
        // during the call, so its answer is queued beforehand and its text can be read straight
        // after.
        page.ReceiveExecute();
        QVERIFY(prompts->asked().last().text.startsWith(QStringLiteral("Не знайдено основного облікового запису")));
    }
};

QTEST_MAIN(FrameTicketsTest)
#include "FrameTicketsTest.moc"
