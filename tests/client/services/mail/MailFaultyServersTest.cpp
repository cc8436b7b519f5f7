// The mail transports against loopback servers that go wrong on purpose
// (tests/servers/pop3_test.py, tests/servers/smtp_faulty_test.py): a POP3 letter over the
// size limit stays on the server while the rest is received, a reply without end stops at
// the reader's bound, a failing letter handler ends the session in order, an SMTP reply
// without end is cut off by lines, bytes or time, and a letter the SMTP server accepted
// counts as sent whatever QUIT does.
#include "MailTestSupport.h"

#include "client/services/core/Factories.h"
#include "client/services/mail/MailErrors.h"
#include "client/services/mail/MailReceive.h"
#include "client/services/mail/MailSend.h"
#include "client/services/mail/MailSmtpClient.h"
#include "tests/servers/ServerProcess.h"

#include <QtTest>

#include <memory>
#include <string>
#include <vector>

namespace {

const QString kMask = QStringLiteral("*receipt@gateway.test*");

// A server script of tests/servers run with its record folder and the given options.
std::unique_ptr<testservers::ServerProcess> StartServer(const char* Script, const QString& Record,
                                                        const QStringList& Options) {
    std::vector<std::string> argv{"/usr/bin/python3", std::string(PROJECT_SOURCE_DIR "/tests/servers/") + Script,
                                  "--record", Record.toStdString()};
    for (const QString& option : Options) {
        argv.push_back(option.toStdString());
    }
    return std::make_unique<testservers::ServerProcess>(argv, 20);
}

// The command lines the server got, without their session marks.
QList<QByteArray> Commands(const QString& Record) {
    QList<QByteArray> out;
    for (const QByteArray& line : ReadAll(Record + QStringLiteral("/commands")).split('\n')) {
        if (!line.isEmpty()) {
            out << line.mid(line.indexOf(' ') + 1);
        }
    }
    return out;
}

// The numbers of the letters the POP3 server still holds after its last committed QUIT.
QByteArray Mailbox(const QString& Record) {
    return ReadAll(Record + QStringLiteral("/mailbox")).replace('\n', ' ').trimmed();
}

} // namespace

class MailFaultyServersTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FDir;
    QString FRoot;
    int FRecords = 0;

    QString NewRecord() {
        const QString dir = FRoot + QStringLiteral("/record%1").arg(++FRecords);
        QDir().mkpath(dir);
        return dir;
    }
    static void SetLimit(const QString& Value) {
        GetConfiguration()->WriteSetting(QStringLiteral("pop3_max_letter_size"), Value);
    }
    static std::shared_ptr<TMaiReceive> Receiver(int Port) {
        auto r = std::make_shared<TMaiReceive>();
        r->SetHost(QStringLiteral("127.0.0.1"));
        r->SetPort(QString::number(Port));
        r->SetUserLogin(QStringLiteral("box"));
        r->SetPassword(QStringLiteral("secret"));
        r->SetTimeOutMs(5000);
        return r;
    }
    static std::shared_ptr<TMailSend> Sender(int Port, int TimeOutMs) {
        auto s = std::make_shared<TMailSend>();
        s->SetHost(QStringLiteral("127.0.0.1"));
        s->SetPort(QString::number(Port));
        s->SetTimeOutMs(TimeOutMs);
        return s;
    }
    static void Point(TSmtpClient& Client, int Port, int TimeOutMs) {
        Client.Line.SetHost(QStringLiteral("127.0.0.1"));
        Client.Line.SetPort(QString::number(Port));
        Client.Line.SetTimeOutMs(TimeOutMs);
    }

private slots:
    void initTestCase() {
        QVERIFY(FDir.isValid());
        FRoot = MakeTestRoot(FDir);
    }

    void cleanup() { SetLimit(QString()); }

    void limitSetting_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("missing") << QString() << kDefaultPop3MaxLetterSize;
        QTest::newRow("bytes") << QStringLiteral(" 4096 ") << qint64(4096);
        QTest::newRow("above 4 GB") << QStringLiteral("6000000000") << qint64(6000000000);
        QTest::newRow("zero") << QStringLiteral("0") << kDefaultPop3MaxLetterSize;
        QTest::newRow("negative") << QStringLiteral("-1") << kDefaultPop3MaxLetterSize;
        QTest::newRow("no number") << QStringLiteral("50MB") << kDefaultPop3MaxLetterSize;
    }
    void limitSetting() {
        QFETCH(QString, value);
        QFETCH(qint64, limit);
        SetLimit(value);
        QCOMPARE(Pop3MaxLetterSize(), limit);
        QVERIFY(kDefaultPop3MaxLetterSize >= 10 * 1024 * 1024);
    }

    // Letter 1 is announced over the limit: it is neither retrieved nor deleted, the next
    // letter is received and deleted, and the user is told which letter stayed and why.
    void letterOverTheLimitStaysOnTheServer() {
        SetLimit(QStringLiteral("4096"));
        const QString record = NewRecord();
        auto server = StartServer("pop3_test.py", record, {"--letters", "2", "--announce", "1:5000000"});
        QVERIFY(server->ready());
        auto r = Receiver(server->port());
        QStringList subjects;
        r->SetOnMessage([&](const IMailMessagePtr& m, bool& remove) {
            subjects << m->GetSubject();
            remove = true;
        });
        QVERIFY(r->Receive(kMask));
        QVERIFY(!r->GetInProgress());
        QCOMPARE(subjects, QStringList{QStringLiteral("Letter 2")});
        const QList<QByteArray> commands = Commands(record);
        QVERIFY(commands.contains("LIST 1"));
        QVERIFY(!commands.contains("RETR 1"));
        QVERIFY(!commands.contains("DELE 1"));
        QVERIFY(commands.contains("DELE 2"));
        QCOMPARE(commands.last(), QByteArray("QUIT"));
        QCOMPARE(Mailbox(record), QByteArray("1"));

        QCOMPARE(r->GetErrorCode(), uint16_t(MAIL_ERR_LETTER_LEFT));
        const QString text = r->ErrorText();
        for (const QString& part : {QStringLiteral("№1"), QStringLiteral("receipt@gateway.test"),
                                    QStringLiteral("Letter 1"), QStringLiteral("4,8 МБ"),
                                    QStringLiteral("4,0 КБ"), QStringLiteral("залишено на сервері")}) {
            QVERIFY2(text.contains(part), qPrintable(text));
        }
        QVERIFY(!text.contains(QStringLiteral("Letter 2")));
    }

    // A server that gives no sizes: letters are received as before, the bound still holds.
    void serverWithoutListStillDelivers() {
        const QString record = NewRecord();
        auto server = StartServer("pop3_test.py", record, {"--letters", "2", "--no-list"});
        QVERIFY(server->ready());
        auto r = Receiver(server->port());
        int handled = 0;
        r->SetOnMessage([&](const IMailMessagePtr&, bool& remove) {
            ++handled;
            remove = true;
        });
        QVERIFY(r->Receive(kMask));
        QCOMPARE(r->GetErrorCode(), uint16_t(0));
        QCOMPARE(handled, 2);
        QCOMPARE(Mailbox(record), QByteArray());
    }

    void replyWithoutEndStopsAtTheLimit_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("named");
        QTest::newRow("RETR") << QStringList{"--endless", "1"} << true;
        QTest::newRow("TOP") << QStringList{"--endless-top"} << false;
    }
    // The server announces a small letter and then never ends it: reading stops at the
    // limit, the connection is dropped without QUIT (nothing deleted) and the receiver is
    // free for the next receive.
    void replyWithoutEndStopsAtTheLimit() {
        QFETCH(QStringList, options);
        QFETCH(bool, named);
        constexpr qint64 limit = 64 * 1024;
        SetLimit(QString::number(limit));
        const QString record = NewRecord();
        auto server = StartServer("pop3_test.py", record, QStringList{"--letters", "2"} + options);
        QVERIFY(server->ready());
        auto r = Receiver(server->port());
        bool called = false;
        r->SetOnMessage([&](const IMailMessagePtr&, bool& remove) {
            called = true;
            remove = true;
        });
        r->Receive(kMask);
        QVERIFY(!called);
        QVERIFY(!r->GetInProgress());
        QCOMPARE(r->GetErrorCode(), uint16_t(MAIL_ERR_REPLY_TOO_LARGE));
        QVERIFY(r->PeakLetterBytes() <= limit);
        QVERIFY(r->PeakLetterBytes() > limit - 100); // it was the limit that stopped it
        QVERIFY(!Commands(record).contains("QUIT"));
        QCOMPARE(Mailbox(record), QByteArray("1 2"));
        const QString text = r->ErrorText();
        QVERIFY2(text.contains(QStringLiteral("№1")) && text.contains(QStringLiteral("64,0 КБ")),
                 qPrintable(text));
        QCOMPARE(text.contains(QStringLiteral("Letter 1")), named);
    }

    // The handler fails on letter 2 (a full disk): the exception reaches the caller, letter 1
    // handled before stays deleted (QUIT commits it), letter 2 stays, letter 3 is not
    // touched, and the next receive of the same object takes what is left.
    void handlerFailureEndsTheSessionInOrder() {
        const QString record = NewRecord();
        auto server = StartServer("pop3_test.py", record, {"--letters", "3"});
        QVERIFY(server->ready());
        auto r = Receiver(server->port());
        r->SetOnMessage([](const IMailMessagePtr& m, bool& remove) {
            if (m->GetSubject() == QStringLiteral("Letter 2")) {
                throw EClientError(QStringLiteral("Диск заповнено"));
            }
            remove = true;
        });
        QVERIFY_THROWS_EXCEPTION(EClientError, r->Receive(kMask));
        QVERIFY(!r->GetInProgress());
        QCOMPARE(r->GetErrorCode(), uint16_t(MAIL_ERR_HANDLER));
        QVERIFY(r->ErrorText().contains(QStringLiteral("Диск заповнено")));
        QVERIFY(r->ErrorText().contains(QStringLiteral("№2")));
        const QList<QByteArray> first = Commands(record);
        QVERIFY(first.contains("DELE 1"));
        QVERIFY(!first.contains("DELE 2"));
        QVERIFY(!first.contains("TOP 3 0"));
        QCOMPARE(first.last(), QByteArray("QUIT"));
        QCOMPARE(Mailbox(record), QByteArray("2 3"));

        r->SetOnMessage([](const IMailMessagePtr&, bool& remove) { remove = true; });
        QVERIFY(r->Receive(kMask));
        QCOMPARE(r->GetErrorCode(), uint16_t(0));
        QCOMPARE(Mailbox(record), QByteArray());
    }

    void smtpReplyWithoutEndIsCutOff_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("timeOutMs");
        QTest::addColumn<int>("code");
        QTest::newRow("short lines") << QStringList{"--ehlo", "endless"} << 5000 << int(MAIL_ERR_REPLY_TOO_LARGE);
        QTest::newRow("long lines") << QStringList{"--ehlo", "endless", "--line-length", "3000"} << 5000
                                    << int(MAIL_ERR_REPLY_TOO_LARGE);
        QTest::newRow("slow lines") << QStringList{"--ehlo", "slow", "--interval", "0.05"} << 1000
                                    << int(MAIL_ERR_TIMEOUT);
    }
    // EHLO answered with "250-" lines that never end: the reply stops at its line, byte or
    // time bound, whichever comes first, and the send fails cleanly.
    void smtpReplyWithoutEndIsCutOff() {
        QFETCH(QStringList, options);
        QFETCH(int, timeOutMs);
        QFETCH(int, code);
        const QString record = NewRecord();
        auto server = StartServer("smtp_faulty_test.py", record, options);
        QVERIFY(server->ready());

        TSmtpClient client;
        Point(client, server->port(), timeOutMs);
        QVERIFY(!client.Open());
        QCOMPARE(int(client.ErrorCode()), code);
        QVERIFY(!client.Connected());
        QVERIFY(client.ReplyLines <= TSmtpClient::kMaxReplyLines);
        QVERIFY(client.ReplyBytes <= TSmtpClient::kMaxReplyBytes);
        if (code == MAIL_ERR_REPLY_TOO_LARGE) {
            // Stopped at a bound, not earlier.
            QVERIFY(client.ReplyLines == TSmtpClient::kMaxReplyLines ||
                    client.ReplyBytes > TSmtpClient::kMaxReplyBytes - 3100);
        }

        auto s = Sender(server->port(), timeOutMs);
        s->Send(QStringLiteral("to@office.test"), QStringLiteral("from@client.test"), QStringLiteral("x"),
                nullptr, QStringLiteral("s"));
        QCOMPARE(int(s->GetErrorCode()), code);
        QVERIFY(!s->GetInProgress());
        QVERIFY(!s->ErrorText().isEmpty());
        QVERIFY(!Commands(record).contains("MAIL FROM:<from@client.test>"));
    }

    void acceptedLetterIsSentWhateverQuitDoes_data() {
        QTest::addColumn<QString>("quit");
        QTest::newRow("drop") << QStringLiteral("drop");
        QTest::newRow("500") << QStringLiteral("500");
        QTest::newRow("silence") << QStringLiteral("silent");
    }
    void acceptedLetterIsSentWhateverQuitDoes() {
        QFETCH(QString, quit);
        const QString record = NewRecord();
        auto server = StartServer("smtp_faulty_test.py", record, {"--quit", quit});
        QVERIFY(server->ready());
        auto s = Sender(server->port(), 1000);
        s->Send(QStringLiteral("to@office.test"), QStringLiteral("from@client.test"), QStringLiteral("x"),
                nullptr, QStringLiteral("s"));
        QCOMPARE(ReadAll(record + QStringLiteral("/accepted")), QByteArray("1\n"));
        QCOMPARE(Commands(record).last(), QByteArray("QUIT"));
        QCOMPARE(s->GetErrorCode(), uint16_t(0));
        QCOMPARE(s->ErrorText(), QString());
        QVERIFY(!s->GetInProgress());
        QVERIFY2(s->GetSessionLog().contains(QStringLiteral("QUIT failed after the letter was accepted")),
                 qPrintable(s->GetSessionLog()));
        QVERIFY(ReadAll(FRoot + QStringLiteral("/debug/mail.log")).contains("QUIT failed after the letter"));
    }
};

QTEST_GUILESS_MAIN(MailFaultyServersTest)
#include "MailFaultyServersTest.moc"
