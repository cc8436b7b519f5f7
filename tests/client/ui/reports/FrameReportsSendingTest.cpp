// The reports page's "Відправити" against aiosmtpd on 127.0.0.1: protected reports of the
// working folder go out and show "Відправлений", OK turns into "Завершити"; a refused
// login shows the error and the mail account link, the account edited through the link is
// used by the next send; a profile without a mail account is told so.
#include "tests/client/ClientTestRoot.h"
#include "tests/client/services/mail/MailTestSupport.h"
#include "tests/client/ui/WindowTestSupport.h"

#include "client/services/core/CorePath.h"
#include "client/services/data/EmailAccount.h"
#include "client/services/documents/TransportHeaders.h"
#include "client/ui/editors/MailAccountEditForm.h"
#include "client/ui/reports/FrameReports.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The test server accepts this password alone. The refused-login test also searches the send log
// for it.
const QString kPassword = QStringLiteral("Page-Smtp-Secret-3");

// The number is padded to seven digits, so 1 becomes 0000001. The tail is a separate literal
// because Qt takes up to two digits for a place marker: joined to it, "%1" and the next digit
// would be read as "%11" and that digit would be lost.
QString TaxName(int Number) {
    return QStringLiteral("26500012345678J0100108100%1").arg(Number, 7, 10, QLatin1Char('0')) +
           QStringLiteral("10320122650.xml");
}

// Column 1 holds the status text. Taking the rows as one list lets a test compare them all at
// once, before and after a send.
QStringList States(const TFrameReports& Page) {
    QStringList out;
    for (int i = 0; i < Page.ListView->topLevelItemCount(); ++i) {
        out << Page.ListView->topLevelItem(i)->text(1);
    }
    return out;
}

} // namespace

// One SMTP server serves the whole run, while init gives each test a new root and a new prompt
// script. Profile fills the root, a page is pointed at that profile, and the test queues an
// answer, triggers an action and then reads the prompts, the rows and the server's letters.
class FrameReportsSendingTest : public QObject {
    Q_OBJECT

private:
    // Declared before the server, so it is destroyed after it.
    QTemporaryDir FServerDir;
    // Letters pile up here across tests, which is why the tests compare with a count taken
    // beforehand.
    TSmtpTestServer FSmtp;
    std::unique_ptr<TClientTestRoot> FRoot;
    std::unique_ptr<prompts::ScopedScriptedPrompts> FPrompts;

    // Valid only between init and cleanup; outside them the pointer is null.
    prompts::ScriptedPrompts& Prompts() { return FPrompts->get(); }

    // A profile whose working folder holds two protected tax reports; with a main account
    // for the test server when Password is given.
    int32_t Profile(const std::optional<QString>& Password) {
        TProfile p;
        p.Name = QStringLiteral("ТОВ Ромашка");
        p.Code = QStringLiteral("12345678");
        p.SignType = stSignTwo;
        p.SignAfterAction = asSendWiaEmail;
        p.CatalogOutTavir = FRoot->Path() + QStringLiteral("out/");
        if (Password) {
            TEmailAccount a;
            a.Email = QStringLiteral("firm@firm.test");
            a.SMTPHost = QStringLiteral("127.0.0.1");
            // Read from the server object, so the server has to be started before a profile is
            // made.
            a.SMTPPort = QString::number(FSmtp.Port);
            a.SMTPSecure = SECURE_STARTTLS;
            a.SMTPUser = QStringLiteral("sender");
            a.SMTPPassword = *Password;
            a.POPUser = QStringLiteral("firm");
            a.POPHost = QStringLiteral("127.0.0.1");
            a.POPPort = QStringLiteral("110");
            a.POPPassword = *Password;
            // A helper that returns a value cannot use QVERIFY, whose failure is a bare return, so
            // a failed insert ends the run.
            if (!InsertEmailAccount(a)) qFatal("account");
            // The account goes in first because the profile refers to it by Id. Without a password
            // this stays at its default, which is the case of no mail account.
            p.DefaultAccountId = a.Id;
        }
        if (!InsertProfile(p)) qFatal("profile");
        // The folder is named by the profile's code, so this literal and p.Code have to change
        // together.
        const QString folder = DataDir() + QStringLiteral("reports/12345678/");
        QDir().mkpath(folder);
        for (int i = 1; i <= 2; ++i) {
            // The header alone gives the file its fully protected status, so the tests need no
            // keys and no real signing.
            WriteAll(folder + TaxName(i), transport::ProtectedHeader("<report/>", transport::kFullyProtected));
        }
        return p.Id;
    }

private slots:
    void initTestCase() {
        QVERIFY(FServerDir.isValid());
        // The user and password have to match SMTPUser in Profile and kPassword, or the sends
        // meant to succeed are refused.
        QVERIFY(StartTrustedSmtp(FSmtp, FServerDir.path(), QStringLiteral("sender"), kPassword));
    }
    void cleanupTestCase() { FSmtp.Stop(); }
    void init() {
        FRoot = std::make_unique<TClientTestRoot>();
        FRoot->WriteParams("<params><param name=\"email_tavir\">tavir@gateway.test</param></params>");
        FPrompts = std::make_unique<prompts::ScopedScriptedPrompts>();
    }
    void cleanup() {
        // The list is copied before the script is destroyed, and checked last: a failed QVERIFY2
        // returns at once and would skip the resets. value(0) gives a blank prompt for an empty
        // list, where indexing would be out of range.
        const QList<prompts::AskedPrompt> unexpected = Prompts().unexpected();
        FPrompts.reset();
        FRoot.reset();
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.value(0).text));
    }

    void sendsProtectedReports() {
        TFrameReports page(nullptr);
        page.SetProfileId(Profile(kPassword));
        QCOMPARE(page.ListView->topLevelItemCount(), 2);
        const int before = int(FSmtp.Letters().size());
        // The answer is queued first, because the message is asked and closed inside trigger().
        Prompts().answerButton(prompts::IdOk);
        page.ActionSend->trigger();
        QCOMPARE(MessageTexts(Prompts()), QStringList{QStringLiteral("Звіти (2) успішно відправлені.")});
        // Both reports travel in a single letter, so the count grows by one and not by two.
        QCOMPARE(FSmtp.Letters().size(), before + 1);
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(States(page), (QStringList{QStringLiteral("Відправлений"), QStringLiteral("Відправлений")}));
        QCOMPARE(page.ButtonOK->text(), QStringLiteral("Завершити"));
        // The page is never shown, so isVisible() would be false in any case; isHidden() tells
        // whether the label itself was hidden.
        QVERIFY(page.LabelConfigMailAccount->isHidden());
        QVERIFY(page.ActionSend->isEnabled()); // the busy section ended
    }

    void refusedLoginShowsTheLinkAndTheEditedAccountIsUsed() {
        TFrameReports page(nullptr);
        // Only the password is wrong; host, port and user are right, so the failure comes from the
        // login.
        page.SetProfileId(Profile(kPassword + QStringLiteral("-wrong")));
        const QStringList before = States(page);
        Prompts().answerButton(prompts::IdOk);
        page.ActionSend->trigger();
        const QStringList texts = MessageTexts(Prompts());
        QCOMPARE(texts.size(), 1);
        // Just the beginning is compared, so text that follows it may vary.
        QVERIFY2(texts[0].startsWith(QStringLiteral("Помилка при надсиланні пошти: \r\n\r\nПомилка аутентифікації, "
                                                    "неправильне ім'я або пароль.\r\nСервер вихідної пошти (SMTP) не "
                                                    "прийняв ім'я користувача або пароль.")),
                 qPrintable(texts[0]));
        // A failed send leaves the statuses alone, so the same reports can go out in the second
        // attempt below.
        QCOMPARE(States(page), before);
        QVERIFY(!page.LabelConfigMailAccount->isHidden());

        // Set up before the link is activated, since the editor is opened and finished during that
        // signal. A failed QVERIFY in here leaves only the lambda, and OkClick is then not
        // reached.
        OnWindow<TMailAccountEditForm>([](TMailAccountEditForm* editor) {
            QVERIFY(editor->Detailed());
            // The POP password keeps its wrong value, so the later success depends on the SMTP one
            // alone.
            editor->EditSMTPPassword->setText(kPassword);
            editor->OkClick();
        });
        emit page.LabelConfigMailAccount->linkActivated(QStringLiteral("#"));
        // Read back through the profile to prove that the edit was stored and not just held by the
        // form.
        TEmailAccount stored;
        QVERIFY(LoadDefaultEmailAccount(page.ProfileId(), stored));
        QCOMPARE(stored.SMTPPassword, kPassword);

        // Drops the error message, so that the next comparison sees the second send alone.
        Prompts().clear();
        Prompts().answerButton(prompts::IdOk);
        page.ActionSend->trigger();
        QCOMPARE(MessageTexts(Prompts()), QStringList{QStringLiteral("Звіти (2) успішно відправлені.")});
        QVERIFY(page.LabelConfigMailAccount->isHidden());
        // The refused password begins with the right one, so this search would find either of
        // them.
        QVERIFY(!ReadAll(DebugDir() + QStringLiteral("send_reports.log")).contains(kPassword.toUtf8()));
    }

    // With nothing protected and unsent no letter goes, and the page says why instead of
    // counting zero reports as sent.
    void nothingToSendIsSaidSo() {
        const int32_t id = Profile(kPassword);
        const QString folder = DataDir() + QStringLiteral("reports/12345678/");
        for (int i = 1; i <= 2; ++i) {
            // Overwrites the files made by Profile under the same names, now without the
            // protection header.
            WriteAll(folder + TaxName(i), "<unsigned/>");
        }
        const int before = int(FSmtp.Letters().size());
        {
            // The block destroys this page before the files change; a new page then lists them
            // afresh.
            TFrameReports page(nullptr);
            page.SetProfileId(id);
            Prompts().answerButton(prompts::IdOk);
            page.ActionSend->trigger();
            QCOMPARE(MessageTexts(Prompts()),
                     QStringList{QStringLiteral("Немає звітів для відправки: жоден звіт у списку не підписано. "
                                                "Спочатку підпишіть звіти кнопкою \"Підписати...\".")});
            QCOMPARE(page.ButtonOK->text(), QStringLiteral("Підписати..."));
        }
        for (int i = 1; i <= 2; ++i) {
            WriteAll(folder + TaxName(i), transport::ProtectedHeader("<report/>", transport::kFullyProtected));
        }
        TFrameReports page(nullptr);
        page.SetProfileId(id);
        Prompts().clear();
        Prompts().answerButton(prompts::IdOk);
        page.ActionSend->trigger(); // both go
        Prompts().answerButton(prompts::IdOk);
        page.ActionSend->trigger(); // again: nothing left
        QCOMPARE(MessageTexts(Prompts()),
                 (QStringList{QStringLiteral("Звіти (2) успішно відправлені."),
                              QStringLiteral("Немає звітів для відправки: усі підписані звіти вже відправлено.")}));
        // Counted over all three attempts: none for the unsigned files, one for the protected
        // ones, none for the repeat.
        QCOMPARE(FSmtp.Letters().size(), before + 1);
    }

    void profileWithoutAccount() {
        TFrameReports page(nullptr);
        page.SetProfileId(Profile(std::nullopt));
        Prompts().answerButton(prompts::IdOk);
        page.ActionSend->trigger();
        // The second action shows a message of its own and needs its own answer.
        Prompts().answerButton(prompts::IdOk);
        page.ActionConfigMailAccount->trigger();
        QCOMPARE(MessageTexts(Prompts()),
                 (QStringList{QStringLiteral("Не знайдено основного облікового запису електронної пошти. "
                                             "Перевірте установки профілю."),
                              QStringLiteral("Не знайдено поштового акаунту для даного профілю. Налаштуйте "
                                             "його в діалозі редагування підприємства.")}));
        QCOMPARE(page.ButtonOK->text(), QStringLiteral("Підписати..."));
    }
};

QTEST_MAIN(FrameReportsSendingTest)
#include "FrameReportsSendingTest.moc"
