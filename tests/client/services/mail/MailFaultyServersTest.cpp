// The mail transports against loopback servers that go wrong on purpose
// (tests/servers/smtp_faulty_test.py): an SMTP reply without end is cut off by lines, bytes
// or time, and a letter the SMTP server accepted counts as sent whatever QUIT does.
#include "MailTestSupport.h"

#include "client/services/core/Factories.h"
#include "client/services/mail/MailErrors.h"
#include "client/services/mail/MailSend.h"
#include "client/services/mail/MailSmtpClient.h"
#include "tests/servers/ServerProcess.h"

#include <QtTest>

#include <memory>
#include <string>
#include <vector>

namespace {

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

    void smtpReplyWithoutEndIsCutOff_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("timeOutMs");
        QTest::addColumn<int>("code");
        QTest::newRow("short lines") << QStringList{"--ehlo", "endless"} << 5000 << int(MAIL_ERR_REPLY_TOO_LARGE);
        QTest::newRow("long lines") << QStringList{"--ehlo", "endless", "--line-length", "3000"} << 5000
                                    << int(MAIL_ERR_REPLY_TOO_LARGE);
        QTest::newRow("slow lines") << QStringList{"--ehlo", "slow", "--interval", "0.02"} << 400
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
        auto s = Sender(server->port(), 400);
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
