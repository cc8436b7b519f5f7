// POP3 receiving against a real Dovecot on 127.0.0.1 (started once for this program, one
// mailbox per case): only the gateway's letter is fetched (TOP, then RETR), it is deleted
// only when the handler asks, an abort commits nothing, errors carry codes and texts, and
// no password reaches a log.
#include "MailTestSupport.h"

#include "client/services/core/Factories.h"
#include "client/services/mail/MailErrors.h"
#include "client/services/mail/MailLineClient.h"
#include "client/services/core/TlsRoots.h"
#include "client/services/core/Stream.h"

#include <QTimer>
#include <QtTest>

namespace {

// Every mailbox is created with this password and Receiver sends it by default. The last case
// searches the logs for this exact text, so it must stay distinctive enough not to turn up there
// by chance.
const QString kPassword = QStringLiteral("Pop-Secret-77");
// Lower case on purpose: GatewayLetter writes the address in capitals, so a match also proves that
// case is ignored. The stars let the display name and the angle brackets stand around the address.
const QString kMask = QStringLiteral("*receipt@gateway.test*");

// The arguments go in raw, so a header value must already be valid header text. Body gets one
// closing line break.
QByteArray Letter(const QByteArray& From, const QByteArray& Subject, const QByteArray& Body) {
    return "From: " + From + "\r\nTo: client@firm.test\r\nSubject: " + Subject +
           "\r\nDate: Tue, 15 May 2012 10:20:30 +0300\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
           Body + "\r\n";
}

// The gateway's receipt: an encoded display name, the address in capitals, a body line
// that starts with a dot, and one attached file.
QByteArray GatewayLetter() {
    // The body starts with two spaces and ends with an empty line so that trimming can be checked.
    // Over POP3 the dot line travels as "..dot line", and the client has to take one dot off
    // again. The base64 text holds the ten bytes 00 to 09.
    return "From: =?UTF-8?B?0KjQu9GO0Lcg0L/RgNC40LnQvtC80YM=?= <RECEIPT@GATEWAY.TEST>\r\n"
           "To: client@firm.test\r\nSubject: =?UTF-8?B?0JrQstC40YLQsNC90YbRltGP?=\r\n"
           "Date: Tue, 15 May 2012 10:20:30 +0300\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
           "--b1\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
           "  Квитанцію прийнято.\r\n.dot line\r\n\r\n"
           "--b1\r\nContent-Type: application/octet-stream\r\n"
           "Content-Disposition: attachment; filename*=UTF-8''%D0%BA%D0%B2%D0%B8%D1%82.p7s\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\nAAECAwQFBgcICQ==\r\n--b1--\r\n";
}

// Reduces a session log to the requests that handle letters, in the order sent: "> TOP 1 0"
// becomes "TOP 1 0". Login, STAT and STLS lines fall out, so one expected list fits all three
// security modes.
QStringList Commands(const QString& Log) {
    QStringList out;
    for (const QString& line : Log.split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QStringLiteral("> TOP")) || line.startsWith(QStringLiteral("> RETR")) ||
            line.startsWith(QStringLiteral("> DELE")) || line.startsWith(QStringLiteral("> QUIT"))) {
            out << line.mid(2);
        }
    }
    return out;
}

} // namespace

// Qt runs the slots in the order they are declared, and the last one relies on logs gathered by
// those before it. Cases that store letters each have their own box; box5 serves two cases that
// store none.
class MailPop3Test : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FDir;
    QString FRoot;
    TDovecotTestServer FServer;
    // Cases append their session logs here for noPasswordInAnyLog to search at the end. A new case
    // that logs in should add its log too.
    QStringList FSessionLogs;
    bool FRunning = false;

    // Builds a fresh receiver with nothing sent yet. Only SECURE_SSLTLS needs the separate port;
    // STARTTLS begins in plain text and therefore shares the port of SECURE_NONE.
    IMailReceivePtr Receiver(const QString& User, TSecureOptions Secure, const QString& Password = kPassword) {
        IMailReceivePtr r = CreateMailReceive();
        r->SetHost(QStringLiteral("127.0.0.1"));
        r->SetPort(QString::number(Secure == SECURE_SSLTLS ? FServer.Pop3sPort : FServer.Port));
        r->SetUserLogin(User);
        r->SetPassword(Password);
        r->SetSecure(Secure);
        r->SetTimeOut(10);
        return r;
    }
    // Clears the box first, so the letters are numbered exactly 1 to 3 and the expected commands
    // can name them. The gateway's letter sits in the middle to show that the scan skips a
    // stranger before it and goes on after it.
    void DropThree(const QString& User) {
        FServer.Clear(User);
        FServer.Drop(User, 1, Letter("Ivan <ivan@firm.test>", "First", "one"));
        FServer.Drop(User, 2, GatewayLetter());
        FServer.Drop(User, 3, Letter("other@else.test", "Third", "three"));
    }

private slots:
    // A skip or a failed check here keeps all the test cases from running, so they may take the
    // server and its mailboxes for granted.
    void initTestCase() {
        QVERIFY(FDir.isValid());
        FRoot = MakeTestRoot(FDir);
        if (!TDovecotTestServer::Available()) {
            QSKIP(kDovecotMissing);
        }
        const QString cert = MakeCertificate(FRoot, QStringLiteral("ip"), {QStringLiteral("127.0.0.1")});
        QVERIFY(!cert.isEmpty());
        // Must come before the first TLS session: without this root the test certificate would be
        // refused in the STARTTLS and implicit TLS cases.
        QVERIFY(AddTrustedCaFile(cert + QStringLiteral("/cert.pem")));
        QStringList users;
        // Gives entries such as "box1:Pop-Secret-77". A case that needs a new mailbox has to raise
        // the limit.
        for (int i = 1; i <= 6; ++i) {
            users << QStringLiteral("box%1:%2").arg(i).arg(kPassword);
        }
        QVERIFY(FServer.Start(FRoot, cert, users));
        // With this variable set, the directory outlives the run and its path is printed, so the
        // files can be inspected.
        if (qEnvironmentVariableIsSet("MAIL_TEST_KEEP")) {
            FDir.setAutoRemove(false);
            qInfo() << "kept" << FRoot;
        }
        FRunning = true;
    }

    // Qt calls this even after initTestCase has skipped or failed, so Stop has to cope with a
    // server that was never started.
    void cleanupTestCase() { FServer.Stop(); }

    void fetchesOnlyTheGatewayLetter_data() {
        // The mode travels as int, which needs no metatype registration; the test casts it back.
        QTest::addColumn<int>("secure");
        QTest::newRow("plain") << int(SECURE_NONE);
        QTest::newRow("stls") << int(SECURE_STARTTLS);
        QTest::newRow("implicit tls") << int(SECURE_SSLTLS);
    }
    void fetchesOnlyTheGatewayLetter() {
        QFETCH(int, secure);
        DropThree(QStringLiteral("box1"));
        auto r = Receiver(QStringLiteral("box1"), TSecureOptions(secure));
        QList<IMailMessagePtr> got;
        // The flag must arrive as false, so that a handler which leaves it alone keeps the letter.
        // A failed QVERIFY here leaves only the lambda, yet still marks the test as failed.
        r->SetOnMessage([&](const IMailMessagePtr& m, bool& remove) {
            QVERIFY(!remove);
            got << m;
        });
        QVERIFY2(r->Receive(kMask), qPrintable(r->GetSessionLog()));
        FSessionLogs << r->GetSessionLog();
        QCOMPARE(r->GetErrorCode(), uint16_t(0));
        QVERIFY(!r->GetInProgress());
        // "TOP n 0" asks for the headers and no body lines, which is enough to compare the sender.
        // Letter 2 alone matches and is fetched whole.
        QCOMPARE(Commands(r->GetSessionLog()),
                 QStringList({"TOP 1 0", "TOP 2 0", "RETR 2", "TOP 3 0", "QUIT"}));
        // Letter 3 is the last one and doesn't match, so its "not found" line stands directly
        // before the quit.
        QVERIFY(r->GetSessionLog().contains(QStringLiteral("Message from %1 not found.\r\nQuit command").arg(kMask)));
        QCOMPARE(r->GetSessionLog().contains(QStringLiteral("> STLS")), secure == SECURE_STARTTLS);

        QCOMPARE(got.size(), 1);
        const IMailMessagePtr m = got[0];
        QCOMPARE(m->GetSubject(), QStringLiteral("Квитанція"));
        QCOMPARE(m->GetMailFrom(), QStringLiteral("Шлюз прийому <RECEIPT@GATEWAY.TEST>"));
        // The two leading spaces and the trailing line break are gone, while the line break inside
        // and the single dot remain.
        QCOMPARE(m->GetBodyText(), QStringLiteral("Квитанцію прийнято.\r\n.dot line"));
        QCOMPARE(m->GetAttachments().size(), 1);
        QCOMPARE(m->GetAttachments()[0]->GetFileName(), QStringLiteral("квит.p7s"));
        auto stream = CreateMemoryStream();
        m->GetAttachments()[0]->SaveToStream(stream);
        QCOMPARE(StreamBytes(stream), QByteArray::fromHex("00010203040506070809"));
        QCOMPARE(FServer.Count(QStringLiteral("box1")), 3); // nothing deleted: not asked
    }

    void deletesOnlyWhenHandlerAsks() {
        DropThree(QStringLiteral("box2"));
        auto r = Receiver(QStringLiteral("box2"), SECURE_STARTTLS);
        r->SetOnMessage([](const IMailMessagePtr&, bool& remove) { remove = true; });
        QVERIFY(r->Receive(kMask));
        FSessionLogs << r->GetSessionLog();
        QCOMPARE(r->GetErrorCode(), uint16_t(0));
        // DELE follows its RETR at once, before the next TOP. Deleting letter 2 doesn't renumber
        // the rest within a session, so the next request is still for 3.
        QCOMPARE(Commands(r->GetSessionLog()),
                 QStringList({"TOP 1 0", "TOP 2 0", "RETR 2", "DELE 2", "TOP 3 0", "QUIT"}));
        // The server removes marked letters at QUIT, so the count is taken after Receive has
        // returned.
        QCOMPARE(FServer.Count(QStringLiteral("box2")), 2);
        // What is left are the two other letters.
        QVERIFY(r->Receive(QStringLiteral("*ivan@firm.test*;*other@else.test*")));
        // The mask held two senders, separated by a semicolon, and the handler set earlier still
        // asks for deletion. In this new session the former letter 3 has become 2. The log holds
        // the second session alone, or the list would be longer.
        QCOMPARE(Commands(r->GetSessionLog()),
                 QStringList({"TOP 1 0", "RETR 1", "DELE 1", "TOP 2 0", "RETR 2", "DELE 2", "QUIT"}));
        QCOMPARE(FServer.Count(QStringLiteral("box2")), 0);
    }

    // The handler asks for deletion and the user aborts while the next request waits: no
    // QUIT goes out, so every letter stays; a later receive starts afresh.
    void abortLeavesEveryLetter() {
        DropThree(QStringLiteral("box3"));
        auto r = Receiver(QStringLiteral("box3"), SECURE_SSLTLS);
        // The handler is kept by the receiver, so it captures a plain pointer; an owning one would
        // make the receiver hold itself. The pointer stays valid because r lives until the end of
        // the case.
        IMailReceive* raw = r.get();
        r->SetOnMessage([raw](const IMailMessagePtr&, bool& remove) {
            remove = true;
            // The zero timer fires on the next pass of the event loop, after the handler has
            // returned with remove set. Calling Abort directly would test an abort inside the
            // handler instead.
            QTimer::singleShot(0, [raw] { raw->Abort(); });
        });
        QVERIFY(r->Receive(kMask)); // the gateway letter had matched
        FSessionLogs << r->GetSessionLog();
        QVERIFY(r->GetTerminatedByUser());
        // An abort by the user is reported by its own flag and leaves the error text empty.
        QCOMPARE(r->ErrorText(), QString());
        QVERIFY(!r->GetInProgress());
        QVERIFY(r->GetSessionLog().contains(QStringLiteral("Terminated by user.")));
        // POP3 carries out deletions only on QUIT. Sending it here would commit the DELE of letter
        // 2 and leave two letters.
        QVERIFY(!Commands(r->GetSessionLog()).contains(QStringLiteral("QUIT")));
        QVERIFY(!r->GetSessionLog().contains(QStringLiteral("Quit command")));
        QCOMPARE(FServer.Count(QStringLiteral("box3")), 3);

        // The same receiver works again and its abort flag is cleared. No sender matches, so the
        // handler isn't called, and the count of 3 shows that the aborted deletion was dropped.
        QVERIFY(!r->Receive(QStringLiteral("*nobody@nowhere.test*")));
        QVERIFY(!r->GetTerminatedByUser());
        QCOMPARE(FServer.Count(QStringLiteral("box3")), 3);
    }

    void emptyMailbox() {
        FServer.Clear(QStringLiteral("box4"));
        auto r = Receiver(QStringLiteral("box4"), SECURE_STARTTLS);
        bool called = false;
        r->SetOnMessage([&](const IMailMessagePtr&, bool&) { called = true; });
        QVERIFY(!r->Receive(kMask));
        FSessionLogs << r->GetSessionLog();
        QVERIFY(!called);
        // Receive returns false both for "nothing matched" and for a failure; the error code tells
        // them apart, and 0 means no error.
        QCOMPARE(r->GetErrorCode(), uint16_t(0));
        const QString log = r->GetSessionLog();
        // The session stops after STAT reports no letters: no TOP is sent and no "not found" line
        // is written, but it still closes with a proper QUIT.
        QVERIFY(log.contains(QStringLiteral("Stat command")));
        QVERIFY(!log.contains(QStringLiteral("Top command")));
        QVERIFY(!log.contains(QStringLiteral("not found.")));
        QVERIFY(log.contains(QStringLiteral("Quit command\r\n> QUIT\r\n")));
    }

    // The settings line shows each value as given, also one that holds a "%1".
    void settingsLineKeepsPercentInLogin() {
        // Made without Receiver, because the host must stay empty. The call ends with
        // MAIL_ERR_NO_HOST, and the settings line is logged all the same.
        IMailReceivePtr r = CreateMailReceive();
        r->SetPort(QStringLiteral("110"));
        r->SetUserLogin(QStringLiteral("user%1x"));
        r->SetPassword(kPassword);
        QVERIFY(!r->Receive(kMask));
        QCOMPARE(r->GetErrorCode(), uint16_t(MAIL_ERR_NO_HOST));
        // The empty host leaves "Host: : 110". SECURE_NONE and 30 are the defaults, as neither was
        // set. A "%1" in the login would be taken for a placeholder if the values were filled in
        // one after another.
        QVERIFY(r->GetSessionLog().contains(
            QStringLiteral("Host: : 110 (SECURE_NONE), Login: user%1x, Timeout: 30\r\n")));
    }

    void connectionTest() {
        auto r = Receiver(QStringLiteral("box5"), SECURE_STARTTLS);
        QVERIFY(r->TestConnection());
        FSessionLogs << r->GetSessionLog();
        QCOMPARE(r->GetErrorCode(), uint16_t(0));
        // The PASS request is logged with stars where the password would be.
        QVERIFY(r->GetSessionLog().contains(QStringLiteral("> PASS *********")));
        QVERIFY(r->GetSessionLog().contains(QStringLiteral("Quit command")));
    }

    void wrongPassword() {
        DropThree(QStringLiteral("box6"));
        auto r = Receiver(QStringLiteral("box6"), SECURE_STARTTLS, QStringLiteral("not-this-one"));
        QVERIFY(!r->Receive(kMask));
        FSessionLogs << r->GetSessionLog();
        QCOMPARE(r->GetErrorCode(), uint16_t(MAIL_ERR_POP3));
        // The text opens with a plain explanation for the user and keeps the server's own "-ERR"
        // reply after it as the detail.
        QVERIFY2(r->ErrorText().startsWith(QStringLiteral("Помилка аутентифікації, неправильне ім'я або пароль.\r\n"
                                                          "Сервер вхідної пошти (POP3) не прийняв ім'я користувача "
                                                          "або пароль.")) &&
                     r->ErrorText().contains(QStringLiteral("Подробиці: -ERR ")),
                 qPrintable(r->ErrorText()));
        QVERIFY(r->GetSessionLog().contains(QStringLiteral("Error (900): ")));
        // One failed login only: Dovecot slows every later failed login from the address.
        QCOMPARE(FServer.Count(QStringLiteral("box6")), 3);
    }

    void certificateForAnotherNameFails() {
        auto r = Receiver(QStringLiteral("box5"), SECURE_SSLTLS);
        r->SetHost(QStringLiteral("localhost"));
        QVERIFY(!r->TestConnection());
        QCOMPARE(r->GetErrorCode(), uint16_t(MAIL_ERR_TLS_CERTIFICATE));
        // The login must not be sent before the certificate has been accepted.
        QVERIFY(!r->GetSessionLog().contains(QStringLiteral("> USER")));
    }

    // Keep this case last, so that the logs of the earlier ones are there to search. The first
    // check makes it fail, not pass emptily, when it is run alone.
    void noPasswordInAnyLog() {
        QVERIFY(!FSessionLogs.isEmpty());
        for (const QString& log : FSessionLogs) {
            QVERIFY(!log.contains(kPassword));
            QVERIFY(!log.contains(QStringLiteral("not-this-one")));
        }
        // Session logs live in memory; this looks through the files under the test root's debug
        // directory as well.
        QCOMPARE(FilesContaining(FRoot + QStringLiteral("/debug"), kPassword.toUtf8()), QStringList());
    }
};

// Runs without a GUI but with an event loop, which the zero timer in abortLeavesEveryLetter needs.
// The moc file is included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(MailPop3Test)
#include "MailPop3Test.moc"
