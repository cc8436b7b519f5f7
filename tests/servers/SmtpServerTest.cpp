// The test SMTP server (smtpd_test.py) across a restart on the same folder: the letters
// stored before stay as they were, and the new ones are numbered after them, also after
// one whose writing was cut short.
#include "tests/client/services/mail/MailTestSupport.h"

#include <QDir>
#include <QTcpSocket>
#include <QtTest>

namespace {

// One letter through a plain SMTP session; false when a reply is not the one expected.
bool Send(quint16 Port, const QByteArray& Body) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), Port);
    if (!socket.waitForConnected(5000)) {
        return false;
    }
    const auto reply = [&socket](const QByteArray& Code) {
        QByteArray line;
        do {
            while (!socket.canReadLine()) {
                if (!socket.waitForReadyRead(10000)) {
                    return false;
                }
            }
            line = socket.readLine();
        } while (line.size() > 3 && line[3] == '-');
        return line.startsWith(Code);
    };
    const auto say = [&socket, &reply](const QByteArray& Line, const QByteArray& Code) {
        socket.write(Line + "\r\n");
        return reply(Code);
    };
    return reply("220") && say("EHLO test", "250") && say("MAIL FROM:<a@test>", "250") &&
           say("RCPT TO:<b@test>", "250") && say("DATA", "354") &&
           say("Subject: x\r\n\r\n" + Body + "\r\n.", "250") && say("QUIT", "221");
}

QStringList Bodies(const TSmtpTestServer& Server) {
    QStringList bodies;
    for (const QString& letter : Server.Letters()) {
        bodies << QFileInfo(letter).fileName() + QLatin1Char(' ') +
                      QString::fromUtf8(ReadAll(letter).trimmed().split('\n').last().trimmed());
    }
    return bodies;
}

} // namespace

class SmtpServerTest : public QObject {
    Q_OBJECT

private slots:
    void aRestartedServerKeepsTheLettersItStored() {
        QTemporaryDir folder;
        const QString cert = MakeCertificate(folder.path(), QStringLiteral("ip"), {QStringLiteral("127.0.0.1")});
        QVERIFY(!cert.isEmpty());
        TSmtpTestServer server;
        QVERIFY(server.Start(folder.path(), cert, QStringLiteral("u"), QStringLiteral("p")));
        QVERIFY(Send(server.Port, "first"));
        QVERIFY(Send(server.Port, "second"));
        server.Stop();
        // A letter a stopped server was still writing leaves its number taken.
        WriteAll(server.OutDir + QStringLiteral("/0003.tmp"), "cut short");
        QVERIFY(server.Start(folder.path(), cert, QStringLiteral("u"), QStringLiteral("p")));
        QVERIFY(Send(server.Port, "third"));
        QCOMPARE(Bodies(server), (QStringList{QStringLiteral("0001.eml first"), QStringLiteral("0002.eml second"),
                                              QStringLiteral("0004.eml third")}));
        QVERIFY(QFile::exists(server.OutDir + QStringLiteral("/0004.env")));
        server.Stop();
    }
};

QTEST_MAIN(SmtpServerTest)
#include "SmtpServerTest.moc"
