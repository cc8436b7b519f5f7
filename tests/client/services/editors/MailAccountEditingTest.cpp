// The mail account editor below its window: a new account's values, ports by security and
// preset, the checks in order (the password of the view in use), and the connection test
// over stand-in transports: POP3 first, SMTP only after it, logs without the password.
#include "client/services/core/CorePath.h"
#include "client/services/editors/MailAccountEditing.h"
#include "client/services/mail/MailBase.h"
#include "client/services/mail/MailServerAssistant.h"
#include "tests/client/ClientTestRoot.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace mailaccount;

namespace {

// The first tests call the editing functions directly, with provider presets from a small XML file
// that TestPresets writes. The ConnectionTest fixture then runs TAccountConnectionTest over two
// fake transports, which fail with a chosen code and put the password into their session log both
// in clear and in base64. AllLogs reads back what reached the disk, so the tests can tell that a
// failure is logged and that this password is not in the log.
const QString kPassword = QStringLiteral("Very-Secret-9");

// Presets of a file of the test's own.
TMailServerAssistant TestPresets() {
    // The directory is static so that it outlives the assistants returned. The inner block closes
    // the file, and so flushes it, before an assistant is given its name.
    static QTemporaryDir dir;
    {
        const QString name = dir.filePath(QStringLiteral("mail_servers.xml"));
        QFile f(name);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("<servers>"
                "<s name=\"tls.test\"><pop host=\"pop.tls.test\" port=\"1995\" secure=\"ssltls\"/>"
                "<smtp host=\"smtp.tls.test\" port=\"587\" secure=\"starttls\"/></s>"
                "<s name=\"warn.test\" warning=\"Увімкніть POP.\"><pop host=\"p\" port=\"110\" "
                "secure=\"starttls\"/><smtp host=\"s\" port=\"25\" secure=\"starttls\"/></s>"
                "</servers>");
    }
    return TMailServerAssistant(dir.filePath(QStringLiteral("mail_servers.xml")));
}

// A transport that answers TestConnection from the test: it records what it was given and
// writes a session log that holds the password as a careless server might echo it.
template <typename I> class TFakeTransport : public TMailTransport<I> {
public:
    // Zero lets the connection test succeed; another value makes it fail with that error code.
    uint16_t Code = 0;
    int Tests = 0;
    // Runs in the middle of TestConnection, while the transport reports itself in progress, so a
    // test can call Abort at that point without a second thread.
    std::function<void()> During;

    // FInProgress has to be set before During runs and cleared after it, or the abort test would
    // find nothing running. The result depends on Code alone.
    bool TestConnection() override {
        ++Tests;
        this->ResetState();
        this->FInProgress = true;
        this->AddToLog(QStringLiteral("Host: %1:%2, Login: %3").arg(this->FHost, this->FPort, this->FUserLogin));
        this->AddToLog(QStringLiteral("< -ERR unknown command ") + this->FPassword);
        // Login and password, each after a NUL, go into base64 as in SASL PLAIN: the password is
        // in the log without being readable as text.
        this->AddToLog(QStringLiteral("> ") +
                       QString::fromLatin1((QByteArray(1, '\0') + this->FUserLogin.toUtf8() +
                                            QByteArray(1, '\0') + this->FPassword.toUtf8())
                                               .toBase64()));
        if (During) During();
        this->FErrorCode = Code;
        this->FInProgress = false;
        return Code == 0;
    }
    QString ErrorText() override {
        return this->FTerminatedByUser || Code == 0 ? QString() : QStringLiteral("Доступ заборонено.");
    }
};
class TFakeSend : public TFakeTransport<IMailSend> {
public:
    void Send(const QString&, const QString&, const QString&, const QStringList*, const QString&) override {}
};
class TFakeReceive : public TFakeTransport<IMailReceive> {
public:
    bool Receive(const QString&) override { return false; }
    void SetOnMessage(TMessageReceiveEvent) override {}
    TMessageReceiveEvent GetOnMessage() override { return {}; }
};

// These inputs pass in both views, since the compact password and the POP3 password are both
// filled. ChecksInOrder spoils one value per row, so a failure can be put down to that value.
TMailAccountInputs Good() {
    TMailAccountInputs in;
    TEmailAccount& a = in.Account;
    a.Email = QStringLiteral("box@firm.test");
    a.POPUser = a.Email;
    a.POPHost = QStringLiteral("pop.firm.test");
    a.POPPort = QStringLiteral("110");
    a.POPPassword = kPassword;
    a.SMTPHost = QStringLiteral("smtp.firm.test");
    a.SMTPPort = QStringLiteral("25");
    a.SMTPUser = a.Email;
    a.SMTPPassword = kPassword;
    in.Password = kPassword;
    return in;
}

// Joins the files of the debug directory and its subdirectories, so a password is found whichever
// log it went to, and an empty result means that nothing was logged.
QString AllLogs() {
    QString text;
    QDirIterator it(DebugDir(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        f.open(QIODevice::ReadOnly);
        text += QString::fromUtf8(f.readAll());
    }
    return text;
}

} // namespace

TEST(MailAccountEditing, NewAccountStartsWithTls) {
    TEmailAccount a;
    a.Email = QStringLiteral("left@over.test");
    PrepareNewAccount(a);
    EXPECT_EQ(a.Email, QString());
    EXPECT_EQ(a.POPPort, QStringLiteral("110"));
    EXPECT_EQ(a.SMTPPort, QStringLiteral("25"));
    EXPECT_EQ(a.POPSecure, SECURE_STARTTLS);
    EXPECT_EQ(a.SMTPSecure, SECURE_STARTTLS);

    TEmailAccount stored;
    // The Id marks the account as stored, so PrepareNewAccount leaves its port 9110 and its
    // security as they are instead of setting the defaults.
    stored.Id = 7;
    stored.POPPort = QStringLiteral("9110");
    PrepareNewAccount(stored);
    EXPECT_EQ(stored.POPPort, QStringLiteral("9110"));
    EXPECT_EQ(stored.POPSecure, SECURE_NONE);
}

TEST(MailAccountEditing, AddressesAndDomains) {
    EXPECT_EQ(AddressDomain(QStringLiteral("a@b@Gmail.com")), QStringLiteral("Gmail.com"));
    EXPECT_EQ(AddressDomain(QStringLiteral("ivan@ukr.net")), QStringLiteral("ukr.net"));
    // Something must stand on both sides of the @. The last row holds a line break, which in an
    // SMTP session would start a new command.
    for (const char* bad : {"", "@", "ivan@", "@ukr.net", "ivan", "ivan@ukr.net\r\nRCPT TO:<x@y>"}) {
        EXPECT_FALSE(IsMailAddress(QString::fromUtf8(bad))) << bad;
        EXPECT_EQ(AddressDomain(QString::fromUtf8(bad)), QString()) << bad;
    }
}

TEST(MailAccountEditing, PortForSecurity) {
    TMailServerAssistant presets = TestPresets();
    struct Case {
        TMailServerKind kind;
        TSecureOptions secure;
        const char* email;
        const char* port;
    } cases[] = {
        {TMailServerKind::Pop3, SECURE_NONE, "a@firm.test", "110"},
        {TMailServerKind::Pop3, SECURE_STARTTLS, "a@firm.test", "110"},
        {TMailServerKind::Pop3, SECURE_SSLTLS, "a@firm.test", "995"},
        {TMailServerKind::Smtp, SECURE_NONE, "a@firm.test", "25"},
        {TMailServerKind::Smtp, SECURE_STARTTLS, "a@firm.test", "25"},
        {TMailServerKind::Smtp, SECURE_SSLTLS, "a@firm.test", "465"},
        // The preset's port for the security it names; the defaults for the others.
        {TMailServerKind::Smtp, SECURE_STARTTLS, "a@tls.test", "587"},
        {TMailServerKind::Smtp, SECURE_SSLTLS, "a@tls.test", "465"},
        {TMailServerKind::Pop3, SECURE_SSLTLS, "a@TLS.test", "1995"},
        {TMailServerKind::Pop3, SECURE_STARTTLS, "a@tls.test", "110"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PortForSecurity(c.kind, c.secure, QString::fromUtf8(c.email), &presets),
                  QString::fromUtf8(c.port))
            << c.email << " " << int(c.secure);
    }
    EXPECT_EQ(PortForSecurity(TMailServerKind::Smtp, SECURE_STARTTLS, QStringLiteral("a@tls.test"), nullptr),
              QStringLiteral("25"));
}

// A security change moves a port along only while it is the default of the security
// before (a known provider's port included); a port the user typed stays.
TEST(MailAccountEditing, PortAfterSecurityChange) {
    TMailServerAssistant presets = TestPresets();
    const auto Pop3 = TMailServerKind::Pop3;
    const auto Smtp = TMailServerKind::Smtp;
    // The port, with blanks around it ignored, is held against the default of the security before.
    // At firm.test 587 is not the SSL/TLS default 465, so it stays; at tls.test it is the STARTTLS
    // default, so it moves to 465. There 25 stays, because the preset's 587 takes its place as the
    // default.
    struct Case {
        TMailServerKind kind;
        TSecureOptions from;
        TSecureOptions to;
        const char* port;
        const char* email;
        const char* after;
    } cases[] = {
        {Pop3, SECURE_STARTTLS, SECURE_SSLTLS, "110", "a@firm.test", "995"},
        {Pop3, SECURE_SSLTLS, SECURE_NONE, "995", "a@firm.test", "110"},
        {Smtp, SECURE_STARTTLS, SECURE_SSLTLS, "25", "a@firm.test", "465"},
        {Smtp, SECURE_NONE, SECURE_STARTTLS, " 25 ", "a@firm.test", "25"},
        {Smtp, SECURE_STARTTLS, SECURE_SSLTLS, "", "a@firm.test", "465"}, // nothing typed
        {Smtp, SECURE_STARTTLS, SECURE_SSLTLS, "  ", "a@firm.test", "465"},
        // Typed by the user: kept, also when it is the default of another choice.
        {Smtp, SECURE_STARTTLS, SECURE_SSLTLS, "2525", "a@firm.test", "2525"},
        {Pop3, SECURE_STARTTLS, SECURE_SSLTLS, "995", "a@firm.test", "995"},
        {Smtp, SECURE_SSLTLS, SECURE_STARTTLS, "587", "a@firm.test", "587"},
        // A provider's own port is the default of its security; the generic one is not.
        {Smtp, SECURE_STARTTLS, SECURE_SSLTLS, "587", "a@tls.test", "465"},
        {Smtp, SECURE_SSLTLS, SECURE_STARTTLS, "465", "a@tls.test", "587"},
        {Smtp, SECURE_STARTTLS, SECURE_SSLTLS, "25", "a@tls.test", "25"},
        {Pop3, SECURE_SSLTLS, SECURE_STARTTLS, "1995", "a@tls.test", "110"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PortAfterSecurityChange(c.kind, c.from, c.to, QString::fromUtf8(c.port),
                                          QString::fromUtf8(c.email), &presets),
                  QString::fromUtf8(c.after))
            << c.port << " " << c.email << " " << int(c.from) << "->" << int(c.to);
    }
}

TEST(MailAccountEditing, PresetFillsBothServers) {
    TMailServerAssistant presets = TestPresets();
    TEmailAccount a;
    // An unknown domain must leave the warning alone, while a known one sets it, to empty if the
    // preset has none. So an old text cannot stay beside another provider's settings.
    QString warning = QStringLiteral("old");
    EXPECT_FALSE(ApplyPreset(QStringLiteral("x@unknown.test"), presets, a, warning));
    EXPECT_EQ(warning, QStringLiteral("old"));
    ASSERT_TRUE(ApplyPreset(QStringLiteral("ivan@tls.test"), presets, a, warning));
    EXPECT_EQ(warning, QString());
    EXPECT_EQ(a.POPUser, QStringLiteral("ivan@tls.test"));
    EXPECT_EQ(a.SMTPUser, QStringLiteral("ivan@tls.test"));
    EXPECT_EQ(a.POPHost, QStringLiteral("pop.tls.test"));
    EXPECT_EQ(a.POPPort, QStringLiteral("1995"));
    EXPECT_EQ(a.POPSecure, SECURE_SSLTLS);
    EXPECT_EQ(a.SMTPHost, QStringLiteral("smtp.tls.test"));
    EXPECT_EQ(a.SMTPPort, QStringLiteral("587"));
    EXPECT_EQ(a.SMTPSecure, SECURE_STARTTLS);
    ASSERT_TRUE(ApplyPreset(QStringLiteral("ivan@warn.test"), presets, a, warning));
    EXPECT_EQ(warning, QStringLiteral("Увімкніть POP."));
}

TEST(MailAccountEditing, ChecksInOrder) {
    using Edit = std::function<void(TMailAccountInputs&)>;
    // A value of blanks counts as missing. switchesView is true for the user, server and port
    // fields, even when the detailed view is already in use, as in the SMTP port row; the address
    // and both password rows expect false. The message is compared by its start, as the one for
    // the address goes on after the example.
    struct Case {
        Edit edit;
        bool detailed;
        const char* messageStart;
        const char* field;
        bool switchesView;
    } cases[] = {
        {[](auto& in) { in.Account.Email = QStringLiteral("no-at-sign"); }, false,
         "Вкажіть коректну поштову адресу. Наприклад: buhgalter@", "EditEmail", false},
        {[](auto& in) { in.Password = QStringLiteral("  "); }, false, "Вкажіть пароль до скриньки.",
         "EditPassword", false},
        {[](auto& in) { in.Account.POPPassword.clear(); }, true, "Вкажіть пароль до скриньки.",
         "EditPOPPassword", false},
        {[](auto& in) { in.Account.POPUser = QStringLiteral(" "); }, false, "Вкажіть ім'я користувача.",
         "EditPOPUser", true},
        {[](auto& in) { in.Account.POPHost.clear(); }, false, "Вкажіть сервер вхідної пошти.",
         "EditPOPHost", true},
        {[](auto& in) { in.Account.POPPort.clear(); }, false, "Вкажіть порт для серверу вхідної пошти.",
         "EditPOPPort", true},
        {[](auto& in) { in.Account.SMTPHost.clear(); }, false, "Вкажіть сервер вихідної пошти.",
         "EditSMTPHost", true},
        {[](auto& in) { in.Account.SMTPPort.clear(); }, true, "Вкажіть порт для серверу вихідної пошти.",
         "EditSMTPPort", true},
    };
    for (const Case& c : cases) {
        TMailAccountInputs in = Good();
        c.edit(in);
        const auto failure = CheckInputs(in, c.detailed);
        // Fatal, because the failure is dereferenced next.
        ASSERT_TRUE(failure) << c.field;
        EXPECT_TRUE(failure->Message.startsWith(QString::fromUtf8(c.messageStart))) << failure->Message.toStdString();
        EXPECT_EQ(failure->Field, QLatin1String(c.field));
        EXPECT_EQ(failure->Detailed, c.switchesView) << c.field;
    }
    // The password of the view in use decides: an account entered in the detailed view,
    // with the compact line left empty, passes; the SMTP user and password are optional.
    TMailAccountInputs detailed = Good();
    detailed.Password.clear();
    detailed.Account.SMTPUser.clear();
    detailed.Account.SMTPPassword.clear();
    EXPECT_FALSE(CheckInputs(detailed, true));
    // The same inputs fail in the compact view, whose own password line is empty.
    EXPECT_TRUE(CheckInputs(detailed, false));
}

TEST(MailAccountEditing, PasswordCutFromLogs) {
    // The password occurs three times: in clear, within the base64 of NUL, user, NUL, password (3
    // + 13 = 16 bytes), and in base64 on its own. Cutting the clear text alone would leave two
    // forms that are easily decoded.
    const QString log = QStringLiteral("a Very-Secret-9 b ") +
                        QString::fromLatin1(QByteArray("\0u\0Very-Secret-9", 16).toBase64()) +
                        QStringLiteral(" ") + QString::fromLatin1(QByteArray("Very-Secret-9").toBase64());
    const QString clean = WithoutPassword(log, QStringLiteral("u"), kPassword);
    EXPECT_FALSE(clean.contains(kPassword));
    EXPECT_FALSE(clean.contains(QString::fromLatin1(QByteArray("Very-Secret-9").toBase64())));
    // QString::count also sees overlapping matches, so a longer mask would give more than three.
    // The mask therefore has one length, which does not follow that of the password.
    EXPECT_EQ(clean.count(QStringLiteral("*********")), 3);
    // With no password there is nothing to cut, and an empty search text would match between the
    // characters.
    EXPECT_EQ(WithoutPassword(log, QStringLiteral("u"), QString()), log);
}

// Members are built in the order of declaration, so test_ must stay after the two transports it
// takes. The fixture keeps its own pointers to them: a test sets Code before the run and reads
// settings and counters after it. gtest builds a new fixture for each test, so the counters start
// at zero.
class ConnectionTest : public ::testing::Test {
protected:
    TClientTestRoot root_;
    std::shared_ptr<TFakeReceive> pop_ = std::make_shared<TFakeReceive>();
    std::shared_ptr<TFakeSend> smtp_ = std::make_shared<TFakeSend>();
    TAccountConnectionTest test_{pop_, smtp_};
};

TEST_F(ConnectionTest, BothPassWithTheirOwnSettings) {
    TEmailAccount a = Good().Account;
    // Security and login differ here between the two servers, so settings handed to the wrong
    // transport would show.
    a.POPSecure = SECURE_SSLTLS;
    a.SMTPUser = QStringLiteral("sender");
    const TConnectionTestResult r = test_.Run(a);
    EXPECT_TRUE(r.Passed);
    EXPECT_TRUE(r.FailureText.isEmpty());
    EXPECT_EQ(pop_->GetHost(), QStringLiteral("pop.firm.test"));
    EXPECT_EQ(pop_->GetSecure(), SECURE_SSLTLS);
    EXPECT_EQ(smtp_->GetUserLogin(), QStringLiteral("sender"));
    EXPECT_EQ(smtp_->GetPort(), QStringLiteral("25"));
    EXPECT_EQ(pop_->GetTimeOut(), 30); // the transport's own
    EXPECT_EQ(AllLogs(), QString()); // nothing logged when both pass
}

TEST_F(ConnectionTest, Pop3FailureSkipsSmtpAndLogsNoPassword) {
    pop_->Code = 530;
    const TConnectionTestResult r = test_.Run(Good().Account);
    EXPECT_FALSE(r.Passed);
    EXPECT_FALSE(r.Aborted);
    // The text names the protocol that failed and then, after a blank line, gives the transport's
    // own ErrorText.
    EXPECT_EQ(r.FailureText, QStringLiteral("Помилка при перевірці POP налаштувань: \r\n\r\nДоступ заборонено."));
    EXPECT_EQ(smtp_->Tests, 0);
    const QString logs = AllLogs();
    // Shows that the session did reach the log; without this the missing password would prove
    // nothing.
    EXPECT_TRUE(logs.contains(QStringLiteral("Host: pop.firm.test:110")));
    EXPECT_FALSE(logs.contains(kPassword));
    EXPECT_TRUE(QFile::exists(DebugDir() + QStringLiteral("connection_test.log")));
}

TEST_F(ConnectionTest, SmtpFailureHasItsOwnText) {
    smtp_->Code = 535;
    const TConnectionTestResult r = test_.Run(Good().Account);
    EXPECT_EQ(pop_->Tests, 1);
    EXPECT_EQ(r.FailureText, QStringLiteral("Помилка при перевірці SMTP налаштувань: \r\n\r\nДоступ заборонено."));
    EXPECT_FALSE(AllLogs().contains(kPassword));
}

TEST_F(ConnectionTest, AbortStopsTheRunningTransportWithoutText) {
    // Abort is called from inside the running POP3 test, so there is a transport for it to stop.
    pop_->During = [this] {
        EXPECT_TRUE(pop_->GetInProgress());
        test_.Abort();
    };
    // The stopped test also ends with an error code, yet the result must say Aborted and carry no
    // failure text.
    pop_->Code = 10053;
    const TConnectionTestResult r = test_.Run(Good().Account);
    EXPECT_TRUE(r.Aborted);
    EXPECT_FALSE(r.Passed);
    EXPECT_TRUE(r.FailureText.isEmpty());
    EXPECT_TRUE(pop_->GetTerminatedByUser());
    EXPECT_FALSE(smtp_->GetTerminatedByUser());
    EXPECT_EQ(smtp_->Tests, 0);
}
