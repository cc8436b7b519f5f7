// Fetching on the receipts page from the loopback POP3 server (tests/servers/pop3_test.py)
// through the real receiver: a letter fetched again gives no second file or row, a letter
// left on the server for an attachment no profile takes stores its receipts once however
// often it is fetched, and a letter of more attachments than a receipt letter can have
// stays on the server whole, the user told in a warning.
#include "tests/client/services/mail/MailTestSupport.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/data/Profile.h"
#include "client/services/mail/MailReceive.h"
#include "client/ui/receipts/FrameTickets.h"
#include "tests/client/ClientTestRoot.h"
#include "tests/client/ui/receipts/HandedLetters.h"
#include "tests/servers/ServerProcess.h"

#include "platform/qt/ScriptedPrompts.h"

#include <QDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

namespace {

const QByteArray kGateway = "zvit@tavir.test";

QByteArray Receipt(int Number) {
    return "2650" + QByteArray("0012345678") + "J1499102" + "1" + "00" +
           QByteArray::number(Number).rightJustified(7, '0') + "1" + "03" + "2012" + "2650" + ".xml";
}

} // namespace

class FrameTicketsPop3Test : public QObject {
    Q_OBJECT

    std::unique_ptr<TClientTestRoot> FRoot;
    std::unique_ptr<testservers::ServerProcess> FServer;
    QString FRecord;
    TProfile FProfile;

    // The server with these letters (and the options), recording into a folder of its own.
    void Serve(const QList<QByteArray>& Letters, const QStringList& Options = {}) {
        FRecord = FRoot->Path() + QStringLiteral("record");
        QVERIFY(QDir().mkpath(FRecord));
        std::vector<std::string> argv{"/usr/bin/python3", PROJECT_SOURCE_DIR "/tests/servers/pop3_test.py",
                                      "--record", FRecord.toStdString(), "--letters", "0"};
        for (int i = 0; i < Letters.size(); ++i) {
            const QString path = FRecord + QStringLiteral("/letter%1.eml").arg(i + 1);
            WriteAll(path, Letters[i]);
            argv.insert(argv.end(), {"--letter", path.toStdString()});
        }
        for (const QString& option : Options) {
            argv.push_back(option.toStdString());
        }
        FServer = std::make_unique<testservers::ServerProcess>(argv, 20);
        QVERIFY(FServer->port() > 0);
    }
    std::shared_ptr<TMaiReceive> Receiver() const {
        auto receiver = std::make_shared<TMaiReceive>();
        receiver->SetHost(QStringLiteral("127.0.0.1"));
        receiver->SetPort(QString::number(FServer->port()));
        receiver->SetUserLogin(QStringLiteral("buh"));
        receiver->SetPassword(QStringLiteral("secret"));
        receiver->SetTimeOutMs(5000);
        return receiver;
    }
    // The letters the server still holds after the last QUIT, by number.
    QByteArray Mailbox() const { return ReadAll(FRecord + QStringLiteral("/mailbox")).replace('\n', ' ').trimmed(); }
    int Deletions() const {
        return int(ReadAll(FRecord + QStringLiteral("/commands")).count("DELE "));
    }
    QStringList Stored() const {
        return QDir(DataDir() + QStringLiteral("tickets/12345678")).entryList(QDir::Files, QDir::Name);
    }
    // Fetches Times times on one page, as the user would press the button again.
    void Fetch(TFrameTickets& Page, int Times) {
        Page.SetProfileId(FProfile.Id);
        Page.Timer->stop(); // the question on opening is not what these tests are about
        Page.SetMailReceive(Receiver());
        for (int i = 0; i < Times; ++i) {
            Page.ReceiveExecute();
        }
    }

private slots:
    void init() {
        FRoot = std::make_unique<TClientTestRoot>();
        FRoot->WriteParams("<params><param name=\"email_tavir\">" + kGateway + "</param></params>");
        FProfile = TProfile();
        FProfile.Name = QStringLiteral("Підприємство");
        FProfile.Code = QStringLiteral("12345678");
        FProfile.SignAfterAction = asSendWiaEmail;
        QVERIFY(InsertProfile(FProfile));
    }
    void cleanup() {
        FServer.reset();
        FRoot.reset();
    }

    // The server keeps every letter (its deletions lost) and holds the same letter twice:
    // two fetches see it four times.
    void theSameLetterGivesOneFileAndOneRow() {
        const QByteArray letter = LetterWithReceipts(kGateway, {{Receipt(1), "<kvt 1/>"}, {Receipt(2), "<kvt 2/>"}});
        Serve({letter, letter}, {QStringLiteral("--keep")});
        prompts::ScopedScriptedPrompts prompts;
        TFrameTickets page(nullptr);
        Fetch(page, 2);
        QCOMPARE(Stored(), QStringList({QString::fromLatin1(Receipt(1)), QString::fromLatin1(Receipt(2))}));
        QCOMPARE(page.ListView->topLevelItemCount(), 2);
        QCOMPARE(Deletions(), 4); // every copy counts as stored
        QVERIFY(prompts->asked().isEmpty());

        TFrameTickets again(nullptr); // the page opened anew: the folder's two files
        Fetch(again, 1);
        QCOMPARE(Stored().size(), 2);
        QCOMPARE(again.ListView->topLevelItemCount(), 2);
    }

    // One attachment carries no receipt name: the letter stays, and its receipts are
    // stored by the first fetch only.
    void aLetterLeftOnTheServerIsStoredOnce() {
        Serve({LetterWithReceipts(kGateway, {{Receipt(1), "<kvt 1/>"},
                                             {"readme.txt", "not a receipt"},
                                             {Receipt(2), "<kvt 2/>"}})});
        prompts::ScopedScriptedPrompts prompts;
        TFrameTickets page(nullptr);
        Fetch(page, 3);
        QCOMPARE(Stored(), QStringList({QString::fromLatin1(Receipt(1)), QString::fromLatin1(Receipt(2))}));
        QCOMPARE(page.ListView->topLevelItemCount(), 2);
        QCOMPARE(Mailbox(), QByteArray("1"));
        QCOMPARE(Deletions(), 0);
        QVERIFY(prompts->asked().isEmpty()); // as before: a letter kept for a foreign file is not told
    }

    void aLetterOfTooManyAttachmentsStaysOnTheServer() {
        GetConfiguration()->WriteSetting(QStringLiteral("receipt_letter_max_attachments"), QStringLiteral("3"));
        QList<QPair<QByteArray, QByteArray>> many;
        for (int i = 1; i <= 4; ++i) {
            many << qMakePair(Receipt(i), "<kvt " + QByteArray::number(i) + "/>");
        }
        QByteArray flood = LetterWithReceipts(kGateway, many);
        flood.replace("Subject: receipt", "Subject: =?UTF-8?B?" + QByteArray("Квитанції\r\nтест").toBase64() + "?=");
        Serve({flood, LetterWithReceipts(kGateway, {{Receipt(9), "<kvt 9/>"}})});
        prompts::ScopedScriptedPrompts prompts;
        prompts->answerButton(prompts::IdOk);
        TFrameTickets page(nullptr);
        Fetch(page, 1);
        QCOMPARE(Stored(), QStringList{QString::fromLatin1(Receipt(9))});
        QCOMPARE(Mailbox(), QByteArray("1"));
        QCOMPARE(prompts->asked().size(), 1);
        const prompts::AskedPrompt& told = prompts->asked().first();
        QCOMPARE(told.flags & 0xF0u, unsigned(prompts::MbIconWarning));
        QVERIFY2(told.text.startsWith(QStringLiteral("Ці листи залишено на сервері")) &&
                     told.text.contains(QStringLiteral("Лист від ") + QString::fromLatin1(kGateway) +
                                        QStringLiteral(" (тема: Квитанції тест): кількість вкладень (4) більша за "
                                                       "допустиму для листа з квитанціями (3).")) &&
                     told.text.contains(QStringLiteral("видаліть їх")),
                 qPrintable(told.text));
        QVERIFY(page.CanClose());
    }
};

QTEST_MAIN(FrameTicketsPop3Test)
#include "FrameTicketsPop3Test.moc"
