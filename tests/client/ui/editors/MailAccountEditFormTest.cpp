// The mail account editor, headless, with every question answered by a script: a new
// account's values, presets filled from the address, the compact password, ports by
// security, the checks of OK, stored passwords kept masked, and the live connection test
// against Dovecot (POP3) and aiosmtpd (SMTP) on 127.0.0.1: success, a POP3 failure that
// skips SMTP, an SMTP failure, and a test cancelled from the overlay. No password reaches a
// log. Screenshots of both views are kept.
#include "tests/Screenshot.h"
#include "tests/client/ui/WindowTestSupport.h"
#include "tests/client/services/mail/MailTestSupport.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/core/TlsRoots.h"
#include "client/ui/editors/MailAccountEditForm.h"
#include "client/ui/startup/SplashImpl.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

// The two passwords differ, so a form that mixed up the POP3 and SMTP fields would not get through
// the live servers, which are started with exactly these values. The log search looks for each of
// them separately.
const QString kPopPassword = QStringLiteral("Pop-Secret-41");
const QString kSmtpPassword = QStringLiteral("Smtp-Secret-42");

// Reads the current text, not the index, because the port boxes are editable and a port such as
// 2525 need not be an item of the list.
QString PortOf(const QComboBox* Combo) {
    return Combo->currentText();
}

} // namespace

// Qt Test runs initTestCase once, then init and cleanup around each case and each data row, and
// cleanupTestCase at the end. The servers and the root directory are shared by all cases, while
// the prompt script is new each time. Each case builds its own form, so no case depends on the
// outcome of another. The cases work on the form's widgets directly and then read back either the
// widgets or Account().
class MailAccountEditFormTest : public QObject {
    Q_OBJECT

private:
    // Removes the directory with its contents on destruction. It is declared before the servers,
    // so it is destroyed after them.
    QTemporaryDir FDir;
    QString FRoot;
    TDovecotTestServer FPop;
    TSmtpTestServer FSmtp;
    // Becomes true only when both servers have started. The cases that need them check it and skip
    // otherwise; cancelStopsTheTest uses its own fake servers and runs regardless.
    bool FServers = false;
    // Holds the script from init to cleanup. Through (*FPrompts)-> a case queues answers and reads
    // what was asked.
    std::unique_ptr<prompts::ScopedScriptedPrompts> FPrompts;

    // A form filled for the test servers (STARTTLS on their plain ports).
    void FillForServers(TMailAccountEditForm& Form, const QString& PopPassword,
                        const QString& SmtpPassword, quint16 PopPort, quint16 SmtpPort) {
        // The user names differ as well and match the accounts the servers are started with: box1
        // for POP3, sender for SMTP. A case that needs a refusal passes a changed password, and
        // the rest of the account stays valid.
        TEmailAccount a;
        a.Id = 1;
        a.Email = QStringLiteral("box1@firm.test");
        a.POPHost = a.SMTPHost = QStringLiteral("127.0.0.1");
        a.POPPort = QString::number(PopPort);
        a.SMTPPort = QString::number(SmtpPort);
        a.POPSecure = a.SMTPSecure = SECURE_STARTTLS;
        a.POPUser = QStringLiteral("box1");
        a.POPPassword = PopPassword;
        a.SMTPUser = QStringLiteral("sender");
        a.SMTPPassword = SmtpPassword;
        Form.SetAccount(a);
    }

    // Looks for each password as plain text and in base64, the form in which SMTP AUTH LOGIN sends
    // it. On a failure the message lists the files that contain it. A failed QVERIFY2 returns only
    // from this helper; Qt still marks the calling case as failed.
    void ExpectNoPasswordInLogs() {
        for (const QString& secret : {kPopPassword, kSmtpPassword}) {
            const QStringList found = FilesContaining(DebugDir(), secret.toUtf8());
            QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char(' '))));
            const QStringList encoded = FilesContaining(DebugDir(), secret.toUtf8().toBase64());
            QVERIFY2(encoded.isEmpty(), qPrintable(encoded.join(QLatin1Char(' '))));
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(FDir.isValid());
        FRoot = MakeTestRoot(FDir); // with the shipped presets
        FinalizeFactories();
        // Leaving early is not a failure here: FServers stays false, and the cases that need no
        // real server still run.
        if (!TDovecotTestServer::Available()) {
            return; // the live cases skip
        }
        const QString cert = MakeCertificate(FRoot, QStringLiteral("ip"), {QStringLiteral("127.0.0.1")});
        QVERIFY(!cert.isEmpty());
        // Makes the certificate a trusted root, without which the verified TLS connections of the
        // live cases would be refused.
        QVERIFY(AddTrustedCaFile(cert + QStringLiteral("/cert.pem")));
        QVERIFY(FPop.Start(FRoot, cert, {QStringLiteral("box1:") + kPopPassword}));
        QVERIFY(FSmtp.Start(FRoot, cert, QStringLiteral("sender"), kSmtpPassword));
        // Reached only if every check above passed, since a failed QVERIFY returns from the
        // function. Qt Test then runs none of the cases.
        FServers = true;
    }
    // Also runs when Dovecot is missing, so Stop is then called on servers that were never
    // started.
    void cleanupTestCase() {
        FPop.Stop();
        FSmtp.Stop();
        FinalizeFactories();
    }
    void init() { FPrompts = std::make_unique<prompts::ScopedScriptedPrompts>(); }
    void cleanup() {
        // The order matters. The list is copied out first because reset destroys the script, and
        // the check comes last because a failing QVERIFY2 returns at once and would leave the
        // script in place. value(0) gives a default prompt for an empty list, where an index would
        // be out of range.
        const QList<prompts::AskedPrompt> unexpected = (*FPrompts)->unexpected();
        FPrompts.reset();
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.value(0).text));
    }

    void newAccountOpensCompactWithTls() {
        TEmailAccount account;
        // A leftover value, to show that opening the editor for a new account starts from defaults
        // and drops what the structure held.
        account.Email = QStringLiteral("left@over.test");
        bool seen = false;
        // Registered before EditEmailAccount, because that call returns only once the form is
        // closed. The lambda does its checks on the open form and ends with the click on Cancel,
        // which lets the call return.
        OnWindow<TMailAccountEditForm>([&](TMailAccountEditForm* form) {
            seen = true;
            QCOMPARE(form->windowTitle(), QStringLiteral("Налаштування поштового акаунту"));
            QVERIFY(!form->Detailed());
            QVERIFY(!form->PanelPassword->isHidden());
            QVERIFY(form->PanelSettings->isHidden());
            QCOMPARE(form->ButtonDetails->text(), QStringLiteral("Показати деталі"));
            QCOMPARE(form->EditEmail->text(), QString());
            QCOMPARE(PortOf(form->EditPOPPort), QStringLiteral("110"));
            QCOMPARE(PortOf(form->EditSMTPPort), QStringLiteral("25"));
            QCOMPARE(form->ComboBoxPOPSecure->currentText(), QStringLiteral("STARTTLS"));
            QCOMPARE(form->ComboBoxSMTPSecure->currentText(), QStringLiteral("STARTTLS"));
            // This input must be lost: after Cancel the account's address is compared with an
            // empty string, so neither the typed address nor the leftover one may come back.
            Type(form->EditEmail, QStringLiteral("ivan@gmail.com"));
            Type(form->EditPassword, QStringLiteral("typed"));
            SaveScreenshot(form, QStringLiteral("mail-account-compact"));
            form->ButtonCancel->click();
        });
        QVERIFY(!EditEmailAccount(account, false));
        // Without this flag the case would pass even if the window had never appeared and none of
        // the checks in the lambda had run.
        QVERIFY(seen);
        // Cancel copies nothing back; only the defaults of a new account remain.
        QCOMPARE(account.Email, QString());
        QCOMPARE(account.POPSecure, SECURE_STARTTLS);
    }

    void presetFillsServersAndShowsItsWarning() {
        TMailAccountEditForm form;
        // The lambda is called on the spot, because PrepareNewAccount fills an account passed by
        // reference and SetAccount needs the finished value.
        form.SetAccount([] {
            TEmailAccount a;
            mailaccount::PrepareNewAccount(a);
            return a;
        }());
        Type(form.EditEmail, QStringLiteral("ivan@gmail.com"));
        QCOMPARE(form.EditPOPUser->text(), QStringLiteral("ivan@gmail.com"));
        QCOMPARE(form.EditSMTPUser->text(), QStringLiteral("ivan@gmail.com"));
        QCOMPARE(form.EditPOPHost->text(), QStringLiteral("pop.gmail.com"));
        // The preset replaces the defaults of a new account: 110 becomes 995 here, and 25 becomes
        // 465 for SMTP below.
        QCOMPARE(PortOf(form.EditPOPPort), QStringLiteral("995"));
        QCOMPARE(form.ComboBoxPOPSecure->currentIndex(), int(SECURE_SSLTLS));
        QCOMPARE(form.EditSMTPHost->text(), QStringLiteral("smtp.gmail.com"));
        QCOMPARE(PortOf(form.EditSMTPPort), QStringLiteral("465"));
        // isHidden is used because this form is never shown. isVisible would be false for every
        // widget in it, hidden or not.
        QVERIFY(!form.LabelServerWarning->isHidden());
        QVERIFY(form.LabelServerWarning->text().startsWith(QStringLiteral("Для Gmail")));

        // A provider whose SMTP preset is STARTTLS on 587.
        form.EditEmail->clear();
        // What the first preset filled in does not block the second: the user name moves from the
        // first address to this one, and the SMTP port from 465 to 587.
        Type(form.EditEmail, QStringLiteral("olena@outlook.com"));
        QCOMPARE(form.ComboBoxSMTPSecure->currentIndex(), int(SECURE_STARTTLS));
        QCOMPARE(PortOf(form.EditSMTPPort), QStringLiteral("587"));
        QCOMPARE(form.EditPOPUser->text(), QStringLiteral("olena@outlook.com"));

        // An unknown domain hides the warning and changes nothing else.
        form.EditEmail->setText(QStringLiteral("olena@firm.test"));
        QVERIFY(form.LabelServerWarning->isHidden());
        QCOMPARE(form.EditPOPUser->text(), QStringLiteral("olena@outlook.com"));
        QCOMPARE(PortOf(form.EditSMTPPort), QStringLiteral("587"));
    }

    // The address matches a preset that would give pop.gmail.com, 995 and 465, so every stored
    // value here is chosen to differ from it. The Id must also survive the way through the form.
    void storedValuesPrevailOverThePreset() {
        TMailAccountEditForm form;
        TEmailAccount a;
        a.Id = 4;
        a.Email = QStringLiteral("ivan@gmail.com");
        a.POPHost = QStringLiteral("own.pop.test");
        a.POPPort = QStringLiteral("1110");
        a.POPSecure = SECURE_NONE;
        a.POPUser = QStringLiteral("ivan");
        a.SMTPPort = QStringLiteral("2525");
        form.SetAccount(a);
        QCOMPARE(form.EditPOPHost->text(), QStringLiteral("own.pop.test"));
        QCOMPARE(PortOf(form.EditPOPPort), QStringLiteral("1110"));
        QCOMPARE(form.ComboBoxPOPSecure->currentIndex(), int(SECURE_NONE));
        QCOMPARE(form.EditPOPUser->text(), QStringLiteral("ivan"));
        QCOMPARE(PortOf(form.EditSMTPPort), QStringLiteral("2525"));
        QCOMPARE(form.Account().Id, 4);
    }

    void compactPasswordGoesToBothServers() {
        TMailAccountEditForm form;
        Type(form.EditPassword, QStringLiteral("once"));
        QCOMPARE(form.EditPOPPassword->text(), QStringLiteral("once"));
        QCOMPARE(form.EditSMTPPassword->text(), QStringLiteral("once"));
        QCOMPARE(form.EditPassword->echoMode(), QLineEdit::Password);
        // Typed here, it may be shown and hidden again.
        QVERIFY(form.ButtonShowPassword->isEnabled());
        // The button is a toggle: the first click reveals the text and the second masks it again.
        form.ButtonShowPassword->click();
        QCOMPARE(form.EditPassword->echoMode(), QLineEdit::Normal);
        form.ButtonShowPassword->click();
        QCOMPARE(form.EditPassword->echoMode(), QLineEdit::Password);
    }

    void storedPasswordStaysMasked() {
        TMailAccountEditForm form;
        TEmailAccount a;
        a.Id = 2;
        a.POPPassword = QStringLiteral("stored");
        a.SMTPPassword = QStringLiteral("other");
        form.SetAccount(a);
        // Loading an account must not copy the compact password over a different SMTP password.
        // Only typing does that, as the last check of this case shows with "fresh".
        QCOMPARE(form.EditSMTPPassword->text(), QStringLiteral("other")); // its own value
        QVERIFY(!form.ButtonShowPassword->isEnabled());
        // setChecked works on a disabled button too, so the masking may not rest on the button's
        // state alone.
        form.ButtonShowPassword->setChecked(true);
        QCOMPARE(form.EditPassword->echoMode(), QLineEdit::Password);
        // Moves the cursor to the end and drops any selection, so that the next key adds to the
        // stored password and does not replace it.
        QTest::keyClick(form.EditPassword, Qt::Key_End);
        Type(form.EditPassword, QStringLiteral("x")); // changed, still stored text
        QCOMPARE(form.EditPassword->echoMode(), QLineEdit::Password);
        // Selecting everything and deleting it empties the field in one step. After that nothing
        // of the stored password is left, so the text typed next may be shown.
        QTest::keyClick(form.EditPassword, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(form.EditPassword, Qt::Key_Backspace);
        Type(form.EditPassword, QStringLiteral("fresh"));
        QVERIFY(form.ButtonShowPassword->isEnabled());
        QCOMPARE(form.EditPassword->echoMode(), QLineEdit::Normal); // the button was left on
        QCOMPARE(form.EditSMTPPassword->text(), QStringLiteral("fresh"));
    }

    // Without a preset the port follows the security: 110 or 995 for POP3, 25 or 465 for SMTP. The
    // last two rows show that a preset's port counts only for the preset's own kind of security:
    // STARTTLS gives 587, but SSL/TLS gives the usual 465.
    void securityChoiceSetsPort_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("smtp");
        QTest::addColumn<int>("secure");
        QTest::addColumn<QString>("port");
        QTest::newRow("pop none") << "a@firm.test" << false << int(SECURE_NONE) << "110";
        QTest::newRow("pop starttls") << "a@firm.test" << false << int(SECURE_STARTTLS) << "110";
        QTest::newRow("pop ssl/tls") << "a@firm.test" << false << int(SECURE_SSLTLS) << "995";
        QTest::newRow("smtp none") << "a@firm.test" << true << int(SECURE_NONE) << "25";
        QTest::newRow("smtp starttls") << "a@firm.test" << true << int(SECURE_STARTTLS) << "25";
        QTest::newRow("smtp ssl/tls") << "a@firm.test" << true << int(SECURE_SSLTLS) << "465";
        QTest::newRow("preset starttls 587") << "a@outlook.com" << true << int(SECURE_STARTTLS) << "587";
        QTest::newRow("preset other kind") << "a@outlook.com" << true << int(SECURE_SSLTLS) << "465";
    }
    void securityChoiceSetsPort() {
        QFETCH(QString, email);
        QFETCH(bool, smtp);
        QFETCH(int, secure);
        QFETCH(QString, port);
        TMailAccountEditForm form;
        form.EditEmail->setText(email);
        QComboBox* combo = smtp ? form.ComboBoxSMTPSecure : form.ComboBoxPOPSecure;
        // A combo box emits no change signal when set to the index it already has. For index 0 the
        // detour goes through 2, for the others through 0.
        combo->setCurrentIndex(secure == 0 ? 2 : 0); // away first, so that the choice is a change
        combo->setCurrentIndex(secure);
        QCOMPARE(PortOf(smtp ? form.EditSMTPPort : form.EditPOPPort), port);
    }

    // A port the user typed survives any change of the security; once it is a default
    // again, the next change moves it along.
    void aTypedPortStaysWhenTheSecurityChanges() {
        TMailAccountEditForm form;
        form.SetAccount([] {
            TEmailAccount a;
            mailaccount::PrepareNewAccount(a);
            return a;
        }());
        form.EditEmail->setText(QStringLiteral("a@firm.test"));
        form.SetDetailed(true);
        // Emptied first, so that the typed digits are the whole port and are not added to the
        // default one.
        form.EditSMTPPort->setCurrentText(QString());
        Type(form.EditSMTPPort->lineEdit(), QStringLiteral("2525"));
        // A new account starts with STARTTLS, so beginning with SSL/TLS and ending with STARTTLS
        // makes each of the three steps a real change.
        for (int secure : {int(SECURE_SSLTLS), int(SECURE_NONE), int(SECURE_STARTTLS)}) {
            form.ComboBoxSMTPSecure->setCurrentIndex(secure);
            QCOMPARE(PortOf(form.EditSMTPPort), QStringLiteral("2525"));
        }
        // The POP3 side keeps its own default moving meanwhile.
        form.ComboBoxPOPSecure->setCurrentIndex(SECURE_SSLTLS);
        QCOMPARE(PortOf(form.EditPOPPort), QStringLiteral("995"));
        // 25 is the default for the current STARTTLS, so the port counts as untouched again and
        // the next change moves it to 465.
        form.EditSMTPPort->setCurrentText(QStringLiteral("25"));
        form.ComboBoxSMTPSecure->setCurrentIndex(SECURE_SSLTLS);
        QCOMPARE(PortOf(form.EditSMTPPort), QStringLiteral("465"));
        QCOMPARE(form.Account().SMTPPort, QStringLiteral("465"));
    }

    void checksOnOk_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        // Each row spoils one field. The blanks in the password and user rows show that white
        // space alone counts as empty.
        QTest::newRow("address") << "EditEmail" << "ivan" << "Вкажіть коректну поштову адресу. Наприклад: buhgalter@pidpryiemstvo.ua" << "EditEmail";
        QTest::newRow("password") << "EditPassword" << "  " << "Вкажіть пароль до скриньки." << "EditPassword";
        QTest::newRow("pop user") << "EditPOPUser" << " " << "Вкажіть ім'я користувача." << "EditPOPUser";
        QTest::newRow("pop host") << "EditPOPHost" << "" << "Вкажіть сервер вхідної пошти." << "EditPOPHost";
        QTest::newRow("pop port") << "EditPOPPort" << "" << "Вкажіть порт для серверу вхідної пошти." << "EditPOPPort";
        QTest::newRow("smtp host") << "EditSMTPHost" << "" << "Вкажіть сервер вихідної пошти." << "EditSMTPHost";
        QTest::newRow("smtp port") << "EditSMTPPort" << "" << "Вкажіть порт для серверу вихідної пошти." << "EditSMTPPort";
    }
    void checksOnOk() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        TMailAccountEditForm form;
        // Starts from an account that passes all checks, so that the one field spoiled below is
        // the only cause of the single message expected.
        FillForServers(form, kPopPassword, kSmtpPassword, 110, 25);
        form.EditPassword->setText(kPopPassword);
        // Finds the widget by its object name, so the names in the rows must match those the form
        // sets.
        QWidget* input = form.findChild<QWidget*>(field);
        QVERIFY(input);
        // The ports are combo boxes and the other fields line edits, hence the two ways to set the
        // value.
        if (auto* edit = qobject_cast<QLineEdit*>(input)) {
            edit->setText(value);
        } else {
            qobject_cast<QComboBox*>(input)->setCurrentText(value);
        }
        (*FPrompts)->answerButton(prompts::IdOk);
        // The answer has to be queued before this call, because the message is asked inside it.
        form.OkClick();
        QCOMPARE(MessageTexts(FPrompts->get()), QStringList{message});
        // A dialog that has not finished has the result 0, which equals Rejected. The check
        // therefore shows that OkClick did not accept the form.
        QCOMPARE(form.result(), int(QDialog::Rejected)); // still open
        QCOMPARE(form.focusWidget(), form.findChild<QWidget*>(focus));
        // The server fields are found in the detailed view.
        QCOMPARE(form.Detailed(), field.contains(QStringLiteral("POP")) || field.contains(QStringLiteral("SMTP")));
    }

    // The compact password is never filled here. In the detailed view the POP3 password is enough
    // for OK to pass, and the domain has no preset, so the servers are only those typed.
    void accountEnteredInDetailedViewPasses() {
        TMailAccountEditForm form;
        form.SetDetailed(true);
        QVERIFY(form.PanelPassword->isHidden());
        QCOMPARE(form.ButtonDetails->text(), QStringLiteral("Приховати деталі"));
        TEmailAccount a;
        mailaccount::PrepareNewAccount(a);
        form.SetAccount(a);
        Type(form.EditEmail, QStringLiteral("box@firm.test"));
        Type(form.EditPOPUser, QStringLiteral("box"));
        Type(form.EditPOPHost, QStringLiteral("pop.firm.test"));
        Type(form.EditPOPPassword, QStringLiteral("pw"));
        Type(form.EditSMTPHost, QStringLiteral("smtp.firm.test"));
        form.OkClick();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        const TEmailAccount out = form.Account();
        QCOMPARE(out.POPPassword, QStringLiteral("pw"));
        QCOMPARE(out.SMTPPassword, QString()); // not required
        // Nobody touched the port or the SMTP security; both come from PrepareNewAccount.
        QCOMPARE(out.POPPort, QStringLiteral("110"));
        QCOMPARE(out.SMTPSecure, SECURE_STARTTLS);
        SaveScreenshot(&form, QStringLiteral("mail-account-detailed"));
    }

    void emptyHostSwitchesToDetailedView() {
        TMailAccountEditForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Measured while the form is still compact, as the base for the comparison after the
        // switch.
        const int compactHeight = form.height();
        FillForServers(form, kPopPassword, kSmtpPassword, 110, 25);
        form.EditPassword->setText(kPopPassword);
        form.EditPOPHost->clear();
        (*FPrompts)->answerButton(prompts::IdOk);
        form.OkClick();
        QVERIFY(form.Detailed());
        QVERIFY(!form.PanelSettings->isHidden());
        // The window may get its new size only through later events, so the check is repeated for
        // a while before it fails.
        QTRY_VERIFY(form.height() > compactHeight);
        QCOMPARE(form.focusWidget(), form.EditPOPHost);
    }

    void liveTestPasses_data() {
        QTest::addColumn<int>("secure");
        QTest::newRow("starttls") << int(SECURE_STARTTLS);
        QTest::newRow("ssl/tls") << int(SECURE_SSLTLS);
    }
    void liveTestPasses() {
        if (!FServers) QSKIP(kDovecotMissing);
        QFETCH(int, secure);
        TMailAccountEditForm form;
        const bool implicit = secure == SECURE_SSLTLS;
        FillForServers(form, kPopPassword, kSmtpPassword, implicit ? FPop.Pop3sPort : FPop.Port,
                       implicit ? FSmtp.SmtpsPort : FSmtp.Port);
        form.ComboBoxPOPSecure->setCurrentIndex(secure);
        form.ComboBoxSMTPSecure->setCurrentIndex(secure);
        // Set again after the security choice, so that the test server's own port is the one
        // tried, whatever that choice did to the field.
        form.EditPOPPort->setCurrentText(QString::number(implicit ? FPop.Pop3sPort : FPop.Port));
        form.EditSMTPPort->setCurrentText(QString::number(implicit ? FSmtp.SmtpsPort : FSmtp.Port));
        (*FPrompts)->answerButton(prompts::IdOk);
        form.show();
        // Returns only when the test is over, so the message and the state of the form can be
        // checked straight away.
        form.CheckClick();
        QCOMPARE(MessageTexts(FPrompts->get()), QStringList{QStringLiteral("Перевірка пройшла успішно.")});
        // The form must be usable again after the test: not blocked, OK enabled, and the focus on
        // the button that started it.
        QVERIFY(!form.GUIBlocked());
        QVERIFY(form.ButtonOK->isEnabled());
        QCOMPARE(form.focusWidget(), form.ButtonCheck);
        ExpectNoPasswordInLogs();
    }

    void pop3FailureSkipsSmtp() {
        if (!FServers) QSKIP(kDovecotMissing);
        // Would greet and accept any command. It is there only to record what it receives, which
        // must be nothing.
        TFakeLineServer smtp("220 fake.test ESMTP\r\n", [](const QByteArray&) { return QByteArray("250 ok\r\n"); });
        TMailAccountEditForm form;
        FillForServers(form, kPopPassword + QStringLiteral("-wrong"), kSmtpPassword, FPop.Port, smtp.Port());
        (*FPrompts)->answerButton(prompts::IdOk);
        form.CheckClick();
        const QStringList texts = MessageTexts(FPrompts->get());
        QCOMPARE(texts.size(), 1);
        // Only the beginning is compared, since the details after it depend on the failure.
        QVERIFY2(texts[0].startsWith(QStringLiteral("Помилка при перевірці POP налаштувань: \r\n\r\n")),
                 qPrintable(texts[0]));
        QVERIFY(form.Detailed()); // the failure shows the settings
        // Delivers events still in the queue, so that data already on its way to the fake server
        // would be noticed by the next check.
        QCoreApplication::processEvents();
        QVERIFY(smtp.Received.isEmpty());
        const QByteArray log = ReadAll(DebugDir() + QStringLiteral("connection_test.log"));
        // These two lines prove that the log was really written and that the login was reached.
        // Otherwise an empty log would pass the search for passwords as well.
        QVERIFY(log.contains("> USER box1"));
        QVERIFY(log.contains("PASS *********"));
        ExpectNoPasswordInLogs();
        QVERIFY(!FilesContaining(DebugDir(), (kPopPassword + QStringLiteral("-wrong")).toUtf8()).size());
    }

    void smtpFailureHasItsOwnText() {
        if (!FServers) QSKIP(kDovecotMissing);
        TMailAccountEditForm form;
        // The POP3 password is right, so the test gets past the first server and fails at the
        // second.
        FillForServers(form, kPopPassword, kSmtpPassword + QStringLiteral("-wrong"), FPop.Port, FSmtp.Port);
        (*FPrompts)->answerButton(prompts::IdOk);
        form.CheckClick();
        const QStringList texts = MessageTexts(FPrompts->get());
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts[0].startsWith(QStringLiteral("Помилка при перевірці SMTP налаштувань: \r\n\r\n"
                                                    "Помилка аутентифікації, неправильне ім'я або пароль.\r\n"
                                                    "Сервер вихідної пошти (SMTP) не прийняв ім'я користувача або "
                                                    "пароль.")),
                 qPrintable(texts[0]));
        ExpectNoPasswordInLogs();
        QVERIFY(FilesContaining(DebugDir(), (kSmtpPassword + QStringLiteral("-wrong")).toUtf8()).isEmpty());
    }

    // A POP3 server that never greets keeps the test waiting until the overlay's cancel.
    void cancelStopsTheTest() {
        // An empty greeting and empty replies leave the POP3 side waiting for a line that does not
        // come.
        TFakeLineServer silent("", [](const QByteArray&) { return QByteArray(); });
        TFakeLineServer smtp("220 fake.test ESMTP\r\n", [](const QByteArray&) { return QByteArray("250 ok\r\n"); });
        TMailAccountEditForm form;
        FillForServers(form, kPopPassword, kSmtpPassword, silent.Port(), smtp.Port());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        bool checked = false;
        // Must be set before CheckClick, which does not return until the test ends. The callback
        // runs from the event loop inside that call, so it sees the form blocked. With the form as
        // context it cannot fire once the form is gone.
        QTimer::singleShot(300, &form, [&] {
            checked = true;
            QVERIFY(form.GUIBlocked());
            QVERIFY(!form.ButtonOK->isEnabled());
            QVERIFY(!form.ButtonCancel->isEnabled());
            QVERIFY(!form.PanelSettings->isEnabled());
            QVERIFY(!form.close()); // refused while the test runs
            // Escape closes a dialog by default, so it needs a check of its own besides close().
            QTest::keyClick(&form, Qt::Key_Escape);
            QVERIFY(form.isVisible());
            auto* splash = form.findChild<TFormSplash*>();
            QVERIFY(splash && splash->isVisible());
            QCOMPARE(splash->LabelMessage->text(), QStringLiteral("Перевірка налаштувань..."));
            QVERIFY(splash->ButtonCancel->isVisible());
            // Ends the wait. Without this click CheckClick would go on until the transport gave
            // up.
            splash->ButtonCancel->click();
        });
        QElapsedTimer timer;
        timer.start();
        form.CheckClick();
        QVERIFY(checked);
        // The click comes after about 300 ms, so the limit leaves ample room for a slow machine.
        QVERIFY(timer.elapsed() < 10000); // not the transport's time-out
        QVERIFY((*FPrompts)->asked().isEmpty()); // an aborted test shows no box
        QVERIFY(!form.GUIBlocked());
        QVERIFY(form.ButtonOK->isEnabled());
        // The overlay is hidden, not destroyed, and so is still found as a child of the form.
        QVERIFY(!form.findChild<TFormSplash*>()->isVisible());
        // Unlike a failed test, a cancelled one leaves the form in the compact view.
        QVERIFY(!form.Detailed());
        QCoreApplication::processEvents();
        // Cancelling ends the whole test, not only its POP3 part: the SMTP server must not have
        // been contacted.
        QVERIFY(smtp.Received.isEmpty());
    }
};

// Creates the QApplication that widgets need and runs the slots. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MailAccountEditFormTest)
#include "MailAccountEditFormTest.moc"
