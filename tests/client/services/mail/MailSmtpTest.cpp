// SMTP sending against a real server (aiosmtpd on 127.0.0.1, started once for this
// program): letters with attachments over plain, STARTTLS and implicit TLS, the connection
// test, authentication and certificate failures, missing settings and files, abort and
// time-out, the error-report helper, and no password in any log.
#include "MailTestSupport.h"

#include "client/services/core/Factories.h"
#include "client/services/mail/MailLineClient.h"
#include "client/services/core/TlsRoots.h"
#include "client/services/mail/MailMessage.h"
#include "client/services/core/ErrorReport.h"
#include "client/services/mail/MailSend.h"
#include "client/services/core/Stream.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <random>

namespace {
// This login is both the one account given to the test server and the default that Sender puts in,
// so a test gets a refusal simply by passing another password.
const QString kUser = QStringLiteral("alice");
const QString kPassword = QStringLiteral("Secret-Pa55");
// The sender address is checked twice in a delivered letter: in the envelope the server saw, and
// in the From header, where it also serves as the display name.
const QString kFrom = QStringLiteral("sender@client.test");
const QString kTo = QStringLiteral("reports@office.test");
} // namespace

// One SMTP server, started in initTestCase, is shared by the tests, and its letters pile up in one
// folder. Tests therefore compare the number of letters before and after instead of expecting a
// fixed one. Qt Test runs the private slots in the order they are declared, which matters here:
// noPasswordInAnyLog reads what the earlier tests left in FSessionLogs and in the debug folder, so
// a new test belongs above it.
class MailSmtpTest : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so FServer, whose destructor stops the process, goes
    // before the folder that process writes to. Keep FDir declared above it.
    QTemporaryDir FDir;
    QString FRoot;
    // The folder that holds cert.pem and key.pem, not the path of a certificate file.
    QString FCert;
    TSmtpTestServer FServer;
    QString FFileA;
    QString FFileB;
    // Filled through Keep, or directly where a test only has a result record, and searched for
    // passwords at the end.
    QStringList FSessionLogs;

    // Gives a sender that is ready for the shared account on 127.0.0.1. Tests that need another
    // host, port or time-out overwrite that one setting afterwards, before they call Send or
    // TestConnection.
    IMailSendPtr Sender(quint16 Port, TSecureOptions Secure, const QString& Password = kPassword) {
        IMailSendPtr s = CreateMailSend();
        s->SetHost(QStringLiteral("127.0.0.1"));
        s->SetPort(QString::number(Port));
        s->SetUserLogin(kUser);
        s->SetPassword(Password);
        s->SetSecure(Secure);
        s->SetTimeOut(10);
        return s;
    }
    // Call this after the operation, since it takes the log as it stands at that moment. A session
    // that is not kept here is not covered by the password search over FSessionLogs.
    void Keep(const IMailSendPtr& s) { FSessionLogs << s->GetSessionLog(); }

private slots:
    void initTestCase() {
        QVERIFY(FDir.isValid());
        FRoot = MakeTestRoot(FDir);
        // The name starts with a digit, so MakeCertificate writes it as an IP entry. There is no
        // DNS entry for localhost, and the tests of a wrong server name depend on that.
        FCert = MakeCertificate(FRoot, QStringLiteral("ip"), {QStringLiteral("127.0.0.1")});
        QVERIFY(!FCert.isEmpty());
        // The certificate is self-signed, so it has to be added as a root itself. Without this the
        // TLS sessions would end in MAIL_ERR_TLS_CERTIFICATE, as untrustedCertificateFails shows.
        QVERIFY(AddTrustedCaFile(FCert + QStringLiteral("/cert.pem")));
        QVERIFY(FServer.Start(FRoot, FCert, kUser, kPassword));

        // A text file whose lines start with dots and a binary file with every byte value.
        FFileA = FRoot + QStringLiteral("/звіт за квартал.xml");
        // In SMTP a line with a lone dot ends the letter, and a leading dot is doubled on the way,
        // so these lines show whether the content survives the transfer. The CRLF lines followed
        // by a bare LF also reveal any change of line endings.
        WriteAll(FFileA, QByteArray("<?xml version=\"1.0\"?>\r\n.\r\n..line\r\n") +
                             QStringLiteral("Дані\n").toUtf8());
        QByteArray binary(70000, Qt::Uninitialized);
        // The fixed seed gives the same 70000 bytes on each run, so a failure can be repeated.
        std::mt19937 rng(7);
        for (auto& b : binary) {
            b = static_cast<char>(rng() & 0xFF);
        }
        FFileB = FRoot + QStringLiteral("/data.bin");
        WriteAll(FFileB, binary);
    }

    void cleanupTestCase() { FServer.Stop(); }

    // Plain and STARTTLS share one port, because STARTTLS upgrades a session that began in the
    // clear. Implicit TLS needs the second port, where encryption starts with the first byte.
    void sendsLetterWithTwoAttachments_data() {
        QTest::addColumn<bool>("implicitPort");
        QTest::addColumn<int>("secure");
        QTest::newRow("plain") << false << int(SECURE_NONE);
        QTest::newRow("starttls") << false << int(SECURE_STARTTLS);
        QTest::newRow("implicit tls") << true << int(SECURE_SSLTLS);
    }
    // Follows one letter through four views: the error state of the sender, the raw letter and
    // envelope stored by the server, the same letter parsed back by TMailMessage, and the session
    // log.
    void sendsLetterWithTwoAttachments() {
        QFETCH(bool, implicitPort);
        QFETCH(int, secure);
        const int before = static_cast<int>(FServer.Letters().size());
        auto s = Sender(implicitPort ? FServer.SmtpsPort : FServer.Port, TSecureOptions(secure));
        const QString subject = QStringLiteral("Звіт ЄДРПОУ 12345678");
        const QString body = QStringLiteral("Добрий день.\nНадсилаємо звіт.");
        const QStringList files{FFileA, FFileB};
        s->Send(kTo, kFrom, body, &files, subject);
        Keep(s);
        QCOMPARE(s->GetErrorCode(), uint16_t(0));
        QCOMPARE(s->ErrorText(), QString());
        QVERIFY(!s->GetInProgress());

        const QStringList letters = FServer.Letters();
        QCOMPARE(letters.size(), before + 1);
        // Letters are sorted by file name, so taking the last one as the new one relies on the
        // server giving names that sort in order of arrival.
        const QByteArray raw = ReadAll(letters.last());
        // The server keeps the envelope next to the letter under the same base name, ending in
        // .env. The path is copied first because replace changes the string it is called on.
        const QByteArray env = ReadAll(QString(letters.last()).replace(".eml", ".env"));
        QVERIFY(env.contains("FROM " + kFrom.toUtf8()));
        QVERIFY(env.contains("TO " + kTo.toUtf8()));
        QVERIFY(env.contains("AUTH alice"));
        QVERIFY(raw.contains("\r\nX-Mailer: ZRB Client\r\n"));
        QVERIFY(raw.contains("\r\nTo: " + kTo.toUtf8() + "\r\n"));
        QVERIFY(raw.contains("\r\nFrom: \"" + kFrom.toUtf8() + "\" <" + kFrom.toUtf8() + ">\r\n"));

        TMailMessage letter(raw);
        QCOMPARE(letter.GetMailFrom(), QStringLiteral("\"%1\" <%1>").arg(kFrom));
        QCOMPARE(letter.GetMailTo(), kTo);
        QCOMPARE(letter.GetSubject(), subject);
        // The body is given with LF and comes back with CRLF, the line ending of mail, so the
        // expected text is converted before the comparison.
        QCOMPARE(letter.GetBodyText(), QString(body).replace("\n", "\r\n"));
        const auto attachments = letter.GetAttachments();
        QCOMPARE(attachments.size(), 2);
        QCOMPARE(attachments[0]->GetFileName(), QStringLiteral("звіт за квартал.xml"));
        QCOMPARE(attachments[1]->GetFileName(), QStringLiteral("data.bin"));
        // Decodes an attachment through SaveToStream into memory, so the comparison below is
        // between file contents and not between their encoded forms.
        auto bytesOf = [](const IMailAttachmentPtr& a) {
            auto stream = CreateMemoryStream();
            a->SaveToStream(stream);
            return StreamBytes(stream);
        };
        QCOMPARE(bytesOf(attachments[0]), ReadAll(FFileA));
        QCOMPARE(bytesOf(attachments[1]), ReadAll(FFileB));

        const QString log = s->GetSessionLog();
        // Comparing two booleans checks both directions: the command must be in the log for the
        // STARTTLS row and must be absent from the plain and implicit TLS rows.
        QCOMPARE(log.contains(QStringLiteral("> STARTTLS")), secure == SECURE_STARTTLS);
        QVERIFY(log.contains(QStringLiteral("> AUTH PLAIN *********")));
    }

    void testConnectionSendsNothing_data() {
        QTest::addColumn<int>("secure");
        QTest::newRow("plain") << int(SECURE_NONE);
        QTest::newRow("starttls") << int(SECURE_STARTTLS);
    }
    // A connection test goes as far as the login and then quits. The log must show AUTH and QUIT
    // but none of the commands that carry a letter, and the server's folder must not grow.
    void testConnectionSendsNothing() {
        QFETCH(int, secure);
        const auto before = FServer.Letters().size();
        auto s = Sender(FServer.Port, TSecureOptions(secure));
        QVERIFY(s->TestConnection());
        Keep(s);
        QCOMPARE(s->GetErrorCode(), uint16_t(0));
        const QString log = s->GetSessionLog();
        QVERIFY(log.contains(QStringLiteral("> AUTH")));
        QVERIFY(log.contains(QStringLiteral("> QUIT")));
        QVERIFY(!log.contains(QStringLiteral("> MAIL")));
        QVERIFY(!log.contains(QStringLiteral("> RCPT")));
        QVERIFY(!log.contains(QStringLiteral("> DATA")));
        QCOMPARE(FServer.Letters().size(), before);
    }

    // The reply code of the server, 535, becomes the error code unchanged. The text is a fixed
    // explanation followed by the server's own reply, so only its beginning is compared.
    void wrongPasswordGives535() {
        const auto before = FServer.Letters().size();
        const QString authText = QStringLiteral("Помилка аутентифікації, неправильне ім'я або пароль.\r\nСервер "
                                                "вихідної пошти (SMTP) не прийняв ім'я користувача або пароль. "
                                                "Перевірте їх у налаштуваннях поштового акаунту.");
        auto s = Sender(FServer.Port, SECURE_STARTTLS, QStringLiteral("wrong-one"));
        const QStringList files{FFileA};
        s->Send(kTo, kFrom, QStringLiteral("x"), &files, QStringLiteral("s"));
        Keep(s);
        QCOMPARE(s->GetErrorCode(), uint16_t(535));
        QVERIFY2(s->ErrorText().startsWith(authText + QStringLiteral("\r\n\r\nПодробиці: 535 ")),
                 qPrintable(s->ErrorText()));
        // A refused login must end the session before the envelope starts, so no sender or
        // recipient is given to the server.
        QVERIFY(!s->GetSessionLog().contains(QStringLiteral("> MAIL")));
        // The same object is used again, which shows that TestConnection reports the refusal in
        // the same way as Send.
        QVERIFY(!s->TestConnection());
        Keep(s);
        QCOMPARE(s->GetErrorCode(), uint16_t(535));
        QVERIFY(s->ErrorText().startsWith(authText));
        QCOMPARE(FServer.Letters().size(), before);
    }

    void certificateForAnotherNameFails_data() {
        QTest::addColumn<bool>("implicitPort");
        QTest::addColumn<int>("secure");
        QTest::newRow("starttls") << false << int(SECURE_STARTTLS);
        QTest::newRow("implicit tls") << true << int(SECURE_SSLTLS);
    }
    // The server's certificate names 127.0.0.1 only; "localhost" reaches the same server
    // under another name.
    void certificateForAnotherNameFails() {
        QFETCH(bool, implicitPort);
        QFETCH(int, secure);
        const auto before = FServer.Letters().size();
        auto s = Sender(implicitPort ? FServer.SmtpsPort : FServer.Port, TSecureOptions(secure));
        // Replaces the address set by Sender. The port stays the same, so the name is the only
        // thing that differs from a session that works.
        s->SetHost(QStringLiteral("localhost"));
        const QStringList files{FFileA};
        s->Send(kTo, kFrom, QStringLiteral("x"), &files, QStringLiteral("s"));
        Keep(s);
        QCOMPARE(s->GetErrorCode(), uint16_t(MAIL_ERR_TLS_CERTIFICATE));
        QVERIFY(s->ErrorText().contains(QStringLiteral("Сертифікат")));
        // The certificate is checked before the login, so a server with the wrong name does not
        // get the password.
        QVERIFY(!s->GetSessionLog().contains(QStringLiteral("> AUTH")));
        QVERIFY(!s->TestConnection());
        QCOMPARE(s->GetErrorCode(), uint16_t(MAIL_ERR_TLS_CERTIFICATE));
        QCOMPARE(FServer.Letters().size(), before);
    }

    // Same server and same name as in the successful implicit TLS session, only without the added
    // root.
    void untrustedCertificateFails() {
        ClearTrustedCaFiles();
        auto s = Sender(FServer.SmtpsPort, SECURE_SSLTLS);
        const bool ok = s->TestConnection();
        // The root is put back before the first QVERIFY, because a failed QVERIFY returns from the
        // test at once and the later TLS tests would then run without it.
        AddTrustedCaFile(FCert + QStringLiteral("/cert.pem"));
        QVERIFY(!ok);
        QCOMPARE(s->GetErrorCode(), uint16_t(MAIL_ERR_TLS_CERTIFICATE));
    }

    // The listener stands in for a mail server and only tells whether someone connected.
    void missingAttachmentFailsBeforeConnecting() {
        QTcpServer watch;
        QVERIFY(watch.listen(QHostAddress::LocalHost));
        auto s = Sender(watch.serverPort(), SECURE_NONE);
        const QString missing = FRoot + QStringLiteral("/absent.p7s");
        // The first file exists and the second does not, so the test fails if only the start of
        // the list is checked before connecting.
        const QStringList files{FFileA, missing};
        s->Send(kTo, kFrom, QStringLiteral("x"), &files, QStringLiteral("s"));
        QCOMPARE(s->GetErrorCode(), uint16_t(MAIL_ERR_ATTACHMENT));
        QVERIFY(s->ErrorText().contains(missing));
        QVERIFY(s->GetSessionLog().contains(QStringLiteral("Error Attached file not found on ") + missing));
        // QTcpServer takes in new connections from the event loop. Without this call a connection
        // could be waiting unseen and the next check would pass for the wrong reason.
        QCoreApplication::processEvents();
        QVERIFY(!watch.hasPendingConnections());
    }

    // A value of blanks counts as missing: host " " with port 25 gives code 2. When both are
    // missing the port is the one reported, so the last row expects 3.
    void missingSettings_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("host") << " " << "25" << 2 << "Host not specified.";
        QTest::newRow("port") << "127.0.0.1" << "" << 3 << "Port not specified.";
        QTest::newRow("both") << "" << " " << 3 << "Port not specified.";
    }
    void missingSettings() {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(int, code);
        QFETCH(QString, message);
        auto s = CreateMailSend();
        // The object comes straight from CreateMailSend, so these two checks fix the defaults: a
        // time-out of 30 seconds and no encryption.
        QCOMPARE(s->GetTimeOut(), uint16_t(30));
        QCOMPARE(s->GetSecure(), SECURE_NONE);
        s->SetHost(host);
        s->SetPort(port);
        s->Send(kTo, kFrom, QStringLiteral("x"), nullptr, QStringLiteral("s"));
        QCOMPARE(s->GetErrorCode(), uint16_t(code));
        QVERIFY(s->GetSessionLog().endsWith(QStringLiteral("Error ") + message + QStringLiteral("\r\n")));
        QVERIFY(!s->TestConnection());
        QCOMPARE(s->GetErrorCode(), uint16_t(code));
    }

    // The settings line shows each value as given, also one that holds a "%1".
    void settingsLineKeepsPercentInLogin() {
        auto s = CreateMailSend();
        s->SetPort(QStringLiteral("25"));
        // If the line were built by chained QString::arg calls, a "%1" inside the login could be
        // taken for a placeholder and filled with a later value.
        s->SetUserLogin(QStringLiteral("user%1x"));
        s->Send(kTo, kFrom, QStringLiteral("x"), nullptr, QStringLiteral("s"));
        // With no host the operation fails, yet the settings line is already in the log. The empty
        // host is why the expected text reads "Host: :25".
        QCOMPARE(s->GetErrorCode(), uint16_t(MAIL_ERR_NO_HOST));
        QVERIFY(s->GetSessionLog().contains(
            QStringLiteral("Host: :25, Login: user%1x, Timeout: 30\r\n")));
    }

    // A server that accepts and never greets: the request waits until the abort.
    void abortStopsWaitingRequestAtOnce() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        auto s = Sender(silent.serverPort(), SECURE_NONE);
        s->SetTimeOut(30);
        bool wasInProgress = false;
        // The timer belongs to this same thread, so it can only fire if Send runs the event loop
        // while it waits. If Send blocked instead, wasInProgress would stay false.
        QTimer::singleShot(300, [&] {
            wasInProgress = s->GetInProgress();
            s->Abort();
        });
        QElapsedTimer timer;
        timer.start();
        s->Send(kTo, kFrom, QStringLiteral("x"), nullptr, QStringLiteral("s"));
        QVERIFY(timer.elapsed() < 2000); // the abort came at 300 ms, the time-out is 30 s
        QVERIFY(wasInProgress);
        QVERIFY(!s->GetInProgress());
        QVERIFY(s->GetTerminatedByUser());
        // An abort leaves an error code but an empty text: the caller can tell that the letter did
        // not go out, while the user gets no message about their own action.
        QVERIFY(s->GetErrorCode() != 0);
        QCOMPARE(s->ErrorText(), QString());
        QVERIFY(s->GetSessionLog().contains(QStringLiteral("Terminated by user.")));
        QVERIFY(!s->GetSessionLog().contains(QStringLiteral("> QUIT")));

        // The next operation of the same object reports its own failure.
        const quint16 closed = FreePort();
        s->SetPort(QString::number(closed));
        QVERIFY(!s->TestConnection());
        // The mark left by the abort must be cleared when a new operation starts, or this failure
        // would look like another abort.
        QVERIFY(!s->GetTerminatedByUser());
        // 10061 is the Windows socket number for a refused connection, and it is expected on any
        // platform.
        QCOMPARE(s->GetErrorCode(), uint16_t(10061));
        QVERIFY2(s->ErrorText().startsWith(QStringLiteral("Помилка сокету (10061): Connection refused.\r\nНе "
                                                          "вдалося з'єднатися з сервером вихідної пошти (SMTP): "
                                                          "сервер відхилив з'єднання.")) &&
                     s->ErrorText().contains(QStringLiteral("Подробиці: Connection refused")),
                 qPrintable(s->ErrorText()));
    }

    // The one-second limit ends the wait here, with 10060, the Windows number for a time-out.
    // Unlike after an abort, there is a text for the user and GetTerminatedByUser stays false.
    void silentServerTimesOut() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        auto s = Sender(silent.serverPort(), SECURE_NONE);
        s->SetTimeOut(1);
        QVERIFY(!s->TestConnection());
        QCOMPARE(s->GetErrorCode(), uint16_t(10060));
        QVERIFY2(s->ErrorText().startsWith(QStringLiteral("Помилка сокету (10060): Connection timed out.\r\nСервер "
                                                          "вихідної пошти (SMTP) не відповів вчасно.")) &&
                     s->ErrorText().endsWith(QStringLiteral("Подробиці: Connection timed out.")),
                 qPrintable(s->ErrorText()));
        QVERIFY(!s->GetTerminatedByUser());
    }

    // A server that does not offer STARTTLS: the password never goes out in the clear.
    void noStartTlsMeansNoLogin() {
        // The EHLO reply offers AUTH but not STARTTLS, so a client that went on regardless would
        // have a way to log in. Commands other than EHLO and QUIT get a 500.
        TFakeLineServer fake("220 fake ESMTP\r\n", [](const QByteArray& line) -> QByteArray {
            if (line.toUpper().startsWith("EHLO")) {
                return "250-fake\r\n250 AUTH PLAIN LOGIN\r\n";
            }
            return line.toUpper().startsWith("QUIT") ? "221 bye\r\n" : "500 what\r\n";
        });
        auto s = Sender(fake.Port(), SECURE_STARTTLS);
        QVERIFY(!s->TestConnection());
        Keep(s);
        QCOMPARE(s->GetErrorCode(), uint16_t(MAIL_ERR_NO_STARTTLS));
        QVERIFY(!s->ErrorText().isEmpty());
        QVERIFY(!s->GetSessionLog().contains(QStringLiteral("> AUTH")));
    }

    // The test passes no security mode, so the STARTTLS in the log shows that the helper chooses
    // it itself.
    void errorReportHelperSendsOneFile() {
        const auto before = FServer.Letters().size();
        auto s = SendErrorReportMail(QStringLiteral("127.0.0.1"), QString::number(FServer.Port), kFrom,
                                     kTo, QStringLiteral("Звіт про помилку"),
                                     QStringLiteral("Опис помилки"), FFileB);
        Keep(s);
        QCOMPARE(s->GetErrorCode(), uint16_t(0));
        QVERIFY(s->GetSessionLog().contains(QStringLiteral("> STARTTLS")));
        const QStringList letters = FServer.Letters();
        QCOMPARE(letters.size(), before + 1);
        TMailMessage letter(ReadAll(letters.last()));
        QCOMPARE(letter.GetSubject(), QStringLiteral("Звіт про помилку"));
        QCOMPARE(letter.GetAttachments().size(), 1);
        // This is the size of the decoded file, the 70000 bytes written in initTestCase, not of
        // its encoded text in the letter.
        QCOMPARE(letter.GetAttachments()[0]->GetSize(), int64_t(70000));

        // A failure lands in the "mail" log, with the session.
        auto failed = SendErrorReportMail(QStringLiteral("localhost"), QString::number(FServer.Port),
                                          kFrom, kTo, QStringLiteral("s"), QStringLiteral("b"), FFileB);
        QCOMPARE(failed->GetErrorCode(), uint16_t(MAIL_ERR_TLS_CERTIFICATE));
        QVERIFY(ReadAll(FRoot + QStringLiteral("/debug/mail.log")).contains("error report letter not sent"));
    }

    // SendErrorReport gets only the text, the file and the subject. The relay and the recipient
    // must come from the settings written here, and the letter arriving at the test server proves
    // that they did.
    void errorReportTravelsToTheRelayOfTheSettings() {
        auto config = GetConfiguration();
        config->WriteSetting(QStringLiteral("bugreport_relay_host"), QStringLiteral("127.0.0.1"));
        config->WriteSetting(QStringLiteral("bugreport_relay_port"), QString::number(FServer.Port));
        config->WriteSetting(QStringLiteral("bugreport_email"), kTo);
        const auto before = FServer.Letters().size();
        const TErrorReportSendResult result =
            SendErrorReport(QStringLiteral("Текст звіту"), FFileB, ErrorReportSubject());
        // The result is a record and not a sender, so its log is added by hand instead of through
        // Keep.
        FSessionLogs << result.SessionLog;
        QVERIFY2(result.Sent, qPrintable(result.ErrorText));
        QVERIFY(result.SessionLog.contains(QStringLiteral("> STARTTLS")));
        const QStringList letters = FServer.Letters();
        QCOMPARE(letters.size(), before + 1);
        TMailMessage letter(ReadAll(letters.last()));
        QVERIFY2(letter.GetSubject().startsWith(QStringLiteral("Помилка програми Тарнея")),
                 qPrintable(letter.GetSubject()));
        QCOMPARE(letter.GetAttachments().size(), 1);
    }

    // Runs last: every session log of this program and every file it wrote.
    void noPasswordInAnyLog() {
        // With an empty list the loop below would pass without checking anything.
        QVERIFY(!FSessionLogs.isEmpty());
        const QByteArray user = kUser.toUtf8();
        // A password can show up as plain text, as its own Base64, or inside the AUTH PLAIN
        // string, which is a zero byte, the user, a zero byte and the password. The last form
        // needs its own entry: for alice 7 bytes come before the password, and as 7 is not a
        // multiple of 3 the Base64 groups shift and the password's own Base64 does not appear in
        // it.
        const QList<QByteArray> secrets = {
            kPassword.toUtf8(), kPassword.toUtf8().toBase64(),
            (QByteArray(1, '\0') + user + QByteArray(1, '\0') + kPassword.toUtf8()).toBase64(),
            QByteArray("wrong-one"), QByteArray("wrong-one").toBase64()};
        for (const QString& log : FSessionLogs) {
            for (const QByteArray& secret : secrets) {
                QVERIFY2(!log.toUtf8().contains(secret), qPrintable(log));
            }
        }
        for (const QByteArray& secret : secrets) {
            // The expected value is an empty list of paths, so one file with a secret anywhere
            // below the debug folder fails the test.
            QCOMPARE(FilesContaining(FRoot + QStringLiteral("/debug"), secret), QStringList());
        }
    }
};

// Creates a QCoreApplication, which the sockets and timers need, without asking for a display.
QTEST_GUILESS_MAIN(MailSmtpTest)
#include "MailSmtpTest.moc"
