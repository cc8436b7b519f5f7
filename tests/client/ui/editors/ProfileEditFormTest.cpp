// The profile editor over a real database, headless, with every question answered by a
// script: a new profile's inputs, the signing options, the mail page, the checks of OK and
// the close question, account deletions that wait for OK, an account added through the
// mail account editor, the row written on OK, and the main window's two profile actions.
#include "tests/Screenshot.h"
#include "tests/client/ui/WindowTestSupport.h"
#include "tests/client/ClientTestRoot.h"
#include "tests/client/services/editors/EditorRecords.h"

#include "client/services/data/Query.h"
#include "client/ui/editors/MailAccountEditForm.h"
#include "client/ui/editors/ProfileEditForm.h"
#include "client/ui/main/MainForm.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

namespace {

// Reads the accounts back from the database, so it gives the stored number even while a form's own
// list already lacks an account that is marked for deletion.
int AccountCount() {
    TEmailAccounts all;
    LoadEmailAccounts(all);
    return int(all.size());
}

// Returns the item texts in row order, so one comparison checks the order, the number of accounts
// and which one carries the "(основний)" mark.
QStringList Lines(const QListWidget* List) {
    QStringList out;
    for (int i = 0; i < List->count(); ++i) {
        out << List->item(i)->text();
    }
    return out;
}

// Sets both the current row and the selected flag, so the form's actions find the account
// whichever of the two they read. The row must exist, because item() returns null outside the
// list.
void Select(QListWidget* List, int Row) {
    List->setCurrentRow(Row);
    List->item(Row)->setSelected(true);
}

} // namespace

// QtTest runs init and cleanup around each test function and each data row, so no test sees
// another's database or answers. Answers are queued before the click, trigger or page change that
// asks, because the question is answered inside that call. A test therefore fails in two ways
// beyond its own checks: by a question nobody expected, or by a queued answer nobody asked for.
class ProfileEditFormTest : public QObject {
    Q_OBJECT

private:
    // Held by pointer so that init can build a new root for each test and cleanup can destroy it
    // at a chosen moment, after the prompts.
    std::unique_ptr<TClientTestRoot> FRoot;
    std::unique_ptr<prompts::ScopedScriptedPrompts> FPrompts;
    // Has no trailing slash; newProfileRowAfterOk expects the stored folder to be this path with
    // one added.
    QString FCatalog;

    // Dereferences FPrompts, so it may be called only between the end of init and the reset in
    // cleanup.
    prompts::ScriptedPrompts& Prompts() { return FPrompts->get(); }

    // Name, code and catalog typed as a user would.
    void FillGood(TProfileEditForm& Form, const QString& Name, const QString& Code) {
        Type(Form.EditOrganization, Name);
        Type(Form.EditEDRPO, Code);
        // The click below opens the folder question at once, so its answer has to be waiting
        // already.
        Prompts().answerPath(FCatalog);
        Form.ButtonSelectCatalog->click();
    }

private slots:
    void init() {
        FRoot = std::make_unique<TClientTestRoot>();
        // QFile::copy does not create missing folders, so the config folder has to exist before
        // the copy.
        QDir().mkpath(ConfigDir());
        QFile::copy(QStringLiteral(PROJECT_SOURCE_DIR "/client/config/mail_servers.xml"),
                    ConfigDir() + QStringLiteral("mail_servers.xml"));
        // These values are the defaults that a new profile shows: catalog_tavir comes up in the
        // form with "~" replaced by the home folder, and email_tavir comes up unchanged.
        FRoot->WriteParams("<params><param name=\"software_revision\">1</param>"
                           "<param name=\"catalog_norva\">~/Звіти/Норва/</param>"
                           "<param name=\"catalog_tavir\">~/Звіти/Тавір/</param>"
                           "<param name=\"catalog_dks\">~/Звіти/ДКС/</param>"
                           "<param name=\"email_tavir\">zvit@tavir.test</param></params>");
        // Only the path is built here. The folder itself is looked for after OK in
        // newProfileRowAfterOk.
        FCatalog = FRoot->Path() + QStringLiteral("out/Тавір");
        FPrompts = std::make_unique<prompts::ScopedScriptedPrompts>();
    }
    // Copies the results out, then tears everything down, and checks last. A failing QVERIFY
    // returns from the function at once, so a check placed earlier would leave the prompts and the
    // root alive.
    void cleanup() {
        const QList<prompts::AskedPrompt> unexpected = Prompts().unexpected();
        const bool allUsed = Prompts().allAnswersUsed();
        FPrompts.reset();
        FRoot.reset();
        // value(0) gives a default prompt for an empty list, so the message can be built even when
        // nothing unexpected was asked.
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.value(0).text));
        // A leftover answer means an expected question never came. Tests that queue an answer
        // without looking at the message text rely on this line.
        QVERIFY(allUsed);
    }

    void newProfileWithoutAccounts() {
        TProfileEditForm form;
        // Id 0 stands for a profile that is not stored yet; newProfileRowAfterOk shows it getting
        // a real id on OK.
        form.SetProfileId(0);
        QCOMPARE(form.windowTitle(), QStringLiteral("Параметри підприємства"));
        QCOMPARE(form.PageControl->currentIndex(), 0);
        QVERIFY(form.CheckBoxUseDirectorSign->isChecked());
        // The director's signature is ticked and locked, so the user can add other signatures but
        // not remove this one.
        QVERIFY(!form.CheckBoxUseDirectorSign->isEnabled());
        QVERIFY(form.CheckBoxUseStampSign->isChecked());
        QVERIFY(!form.CheckBoxUseAccountantSign->isChecked());
        QVERIFY(form.CheckBoxSeparateSign->isEnabled());
        QVERIFY(form.RadioButtonSaveToFile->isChecked());
        // Page 2 lists the mail accounts and stays hidden while the reports are saved to a file.
        QVERIFY(!form.PageControl->isTabVisible(2));
        QCOMPARE(form.EditCatalogOutTavir->text(), QDir::homePath() + QStringLiteral("/Звіти/Тавір/"));
        QCOMPARE(form.EditEmailTavir->text(), QStringLiteral("zvit@tavir.test"));
        QVERIFY(form.EditEmailTavir->isReadOnly());
        // Filling in the defaults must not count as a change, or closing an untouched new profile
        // would ask about saving.
        QVERIFY(!form.DataWasChanged());
    }

    void newProfileWithAccountsSendsByMail() {
        // The accounts are added before the form is built, because their presence decides what a
        // new profile starts with: sending by mail, with the first account marked as main.
        AddAccount(QStringLiteral("first@firm.test"));
        AddAccount(QStringLiteral("second@firm.test"));
        TProfileEditForm form;
        form.SetProfileId(0);
        QVERIFY(form.RadioButtonSendViaEmail->isChecked());
        QVERIFY(form.PageControl->isTabVisible(2));
        QCOMPARE(Lines(form.ListViewAccounts),
                 (QStringList{QStringLiteral("first@firm.test (основний)"), QStringLiteral("second@firm.test")}));
        // The main account differs by icon as well as by text. Cache keys tell icons apart by
        // identity, so no pixels are compared.
        QVERIFY(form.ListViewAccounts->item(0)->icon().cacheKey() != form.ListViewAccounts->item(1)->icon().cacheKey());
        form.PageControl->setCurrentIndex(2);
        SaveScreenshot(&form, QStringLiteral("profile-editor-mail"));
        // Saving to a file hides the mail page.
        form.RadioButtonSaveToFile->click();
        QVERIFY(!form.PageControl->isTabVisible(2));
        QVERIFY(form.DataWasChanged());
    }

    void signOptionsStayConsistent() {
        TProfileEditForm form;
        form.SetProfileId(0);
        form.CheckBoxUseStampSign->click(); // off
        QVERIFY(!form.CheckBoxUseStampSign->isChecked());
        // Separate signing is available only while the stamp is in use, so turning the stamp off
        // disables it.
        QVERIFY(!form.CheckBoxSeparateSign->isEnabled());
        form.CheckBoxUseAccountantSign->click(); // on: the stamp comes with it
        QVERIFY(form.CheckBoxUseStampSign->isChecked());
        QVERIFY(form.CheckBoxSeparateSign->isEnabled());
        form.CheckBoxSeparateSign->click();
        QVERIFY(form.CheckBoxSeparateSign->isChecked());
        form.CheckBoxUseStampSign->click(); // off: the accountant and separate signing go too
        QVERIFY(!form.CheckBoxUseAccountantSign->isChecked());
        QVERIFY(!form.CheckBoxSeparateSign->isChecked());
        QVERIFY(!form.CheckBoxSeparateSign->isEnabled());
        QVERIFY(form.DataWasChanged());
        // The clicks above changed the profile, so reject() asks about saving, and No closes
        // without storing. That the question was really asked is proved by the used-answers check
        // in cleanup.
        Prompts().answerButton(prompts::IdNo);
        form.reject();
    }

    void catalogPageNeedsAValidCode_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "Вкажіть код ЄДРПО / ДРФО.";
        // "a/123456" has 8 characters and so fits the allowed length; it is refused for what it
        // contains, not for its size.
        QTest::newRow("path") << "a/123456" << "Необхідно ввести код ЄДРПО / ДРФО (від 8 до 10 символів) або серію та номер паспорту у форматі AA000000.";
    }
    void catalogPageNeedsAValidCode() {
        QFETCH(QString, code);
        QFETCH(QString, message);
        TProfileEditForm form;
        form.SetProfileId(0);
        Type(form.EditEDRPO, code);
        Prompts().answerButton(prompts::IdOk);
        // The page change itself runs the check. The warning is answered inside this call, so on
        // return the form is already back on page 0 with the focus in the code field.
        form.PageControl->setCurrentIndex(1);
        QCOMPARE(form.PageControl->currentIndex(), 0);
        QCOMPARE(MessageTexts(Prompts()), QStringList{message});
        QCOMPARE(form.focusWidget(), form.EditEDRPO);

        // Two letters and six digits match the passport format. No answer is queued here, so a
        // second warning would fail the test in cleanup.
        form.EditEDRPO->setText(QStringLiteral("АБ123456"));
        form.PageControl->setCurrentIndex(1);
        QCOMPARE(form.PageControl->currentIndex(), 1);
    }

    // Left at its default, the Tavir folder shows the code as the catalog page is entered
    // and is written so.
    void aNewProfilesTavirFolderTakesTheCode() {
        // Points the default folder into the test root instead of the home folder, because OK is
        // expected to leave a real folder there. It has to be written before the form reads its
        // defaults.
        FRoot->WriteParams((QStringLiteral("<params><param name=\"catalog_tavir\">") + FRoot->Path() +
                            QStringLiteral("Звіти/Тавір/</param></params>"))
                               .toUtf8());
        const QString base = FRoot->Path() + QStringLiteral("Звіти/Тавір/");
        TProfileEditForm form;
        form.SetProfileId(0);
        // No code has been typed yet, so the field shows the bare default.
        QCOMPARE(form.EditCatalogOutTavir->text(), base);
        Type(form.EditOrganization, QStringLiteral("ТОВ"));
        Type(form.EditEDRPO, QStringLiteral("12345678"));
        form.PageControl->setCurrentIndex(1);
        // Entering the page adds the code as one more folder: ".../Тавір/" becomes
        // ".../Тавір/12345678/".
        QCOMPARE(form.EditCatalogOutTavir->text(), base + QStringLiteral("12345678/"));
        QVERIFY(form.OkClick());
        TProfile saved;
        QVERIFY(LoadProfile(form.ProfileId(), saved));
        // The stored path equals the shown one, so OK does not add the code a second time.
        QCOMPARE(saved.CatalogOutTavir, base + QStringLiteral("12345678/"));
        QVERIFY(QDir(base + QStringLiteral("12345678")).exists());
    }

    void sendingByMailNeedsAnAccount() {
        TProfileEditForm form;
        form.SetProfileId(0);
        FillGood(form, QStringLiteral("ТОВ"), QStringLiteral("12345678"));
        // With no accounts a new profile starts with saving to a file, so mail has to be chosen by
        // hand, which also brings up page 2.
        form.RadioButtonSendViaEmail->click();
        QVERIFY(form.PageControl->isTabVisible(2));
        Prompts().answerButton(prompts::IdOk);
        QVERIFY(!form.OkClick());
        QCOMPARE(MessageTexts(Prompts()),
                 QStringList{QStringLiteral("Створіть хоча б один обліковий запис елекронної пошти.")});
        // The refused OK opens the page where the problem can be solved, here the empty account
        // list.
        QCOMPARE(form.PageControl->currentIndex(), 2);
        // A false result from Select is read as "no rows", so the refused OK stored nothing.
        QVERIFY(!CreateQuery()->Select(QStringLiteral("select * from PROFILE")));
    }

    void emptyCatalogShowsItsPageCut() {
        TProfileEditForm form;
        form.SetProfileId(0);
        Type(form.EditOrganization, QStringLiteral("ТОВ"));
        Type(form.EditEDRPO, QStringLiteral("12345678"));
        // Three spaces count as no folder at all. The refused OK also leaves the field cut to an
        // empty text, as checked below.
        form.EditCatalogOutTavir->setText(QStringLiteral("   "));
        Prompts().answerButton(prompts::IdOk);
        QVERIFY(!form.OkClick());
        QCOMPARE(MessageTexts(Prompts()),
                 QStringList{QStringLiteral("Вкажіть каталог для підписаних звітів та квитанцій Тавірської Інспецій.")});
        QCOMPARE(form.PageControl->currentIndex(), 1);
        QCOMPARE(form.EditCatalogOutTavir->text(), QString());
        QCOMPARE(form.focusWidget(), form.EditCatalogOutTavir);
    }

    void newProfileRowAfterOk() {
        // This one account decides two columns checked below: the profile starts with sending by
        // mail, and the account becomes its default without being picked.
        const int32_t account = AddAccount(QStringLiteral("box@firm.test"));
        TProfileEditForm form;
        form.SetProfileId(0);
        FillGood(form, QStringLiteral("ФОП Коваль"), QStringLiteral("АБ123456"));
        QCOMPARE(Prompts().asked().last().caption, QStringLiteral("Каталог для підписаних звітів та квитанцій"));
        // The director and the stamp are on from the start, so the accountant makes three
        // signatures, which is stored as stSignThree. The stamp also keeps separate signing
        // available for the next click.
        form.CheckBoxUseAccountantSign->click();
        form.CheckBoxSeparateSign->click();
        SaveScreenshot(&form, QStringLiteral("profile-editor"));
        QVERIFY(form.OkClick());
        QCOMPARE(form.result(), int(QDialog::Accepted));
        // The database is new for each test, so the first profile gets id 1, and the form takes
        // that id over from 0.
        QCOMPARE(form.ProfileId(), 1);
        // Saving makes the current values the new starting point, so closing after OK has nothing
        // to ask about.
        QVERIFY(!form.DataWasChanged());

        auto row = CreateQuery()->Select(QStringLiteral("select * from PROFILE where ID=1"));
        QVERIFY(row && !row->Eof());
        QCOMPARE(row->GetValue(QStringLiteral("NAME")).toString(), QStringLiteral("ФОП Коваль"));
        QCOMPARE(row->GetValue(QStringLiteral("CODE")).toString(), QStringLiteral("АБ123456"));
        QCOMPARE(row->GetValue(QStringLiteral("SIGN_TYPE")).toInt(), int(stSignThree));
        QCOMPARE(row->GetValue(QStringLiteral("SIGN_AFTER_ACTION")).toInt(), int(asSendWiaEmail));
        QCOMPARE(row->GetValue(QStringLiteral("SIGN_SEPARATE")).toInt(), 1);
        // The folder was picked without a trailing slash and is stored with one.
        QCOMPARE(row->GetValue(QStringLiteral("CATALOG_OUT_TAVIR")).toString(), FCatalog + QStringLiteral("/"));
        // This folder was never touched, so the default is stored with "~" already replaced by the
        // home folder.
        QCOMPARE(row->GetValue(QStringLiteral("CATALOG_OUT_NORVA")).toString(),
                 QDir::homePath() + QStringLiteral("/Звіти/Норва/"));
        QCOMPARE(row->GetValue(QStringLiteral("DEFAULT_ACCOUNT")).toInt(), account);
        QVERIFY(QDir(FCatalog).exists());
    }

    void deletingASharedAccountWaitsForOk() {
        const int32_t a = AddAccount(QStringLiteral("a@firm.test"));
        const int32_t b = AddAccount(QStringLiteral("b@firm.test"));
        // Both profiles use b as their default account, so deleting b through one of them must
        // also be settled for the other.
        const int32_t mine = AddProfile(QStringLiteral("Моє"), b);
        const int32_t other = AddProfile(QStringLiteral("Інше"), b);
        {
            TProfileEditForm form;
            form.SetProfileId(mine);
            form.ActionDeleteAccount->trigger(); // nothing selected: nothing asked
            Select(form.ListViewAccounts, 1);
            Prompts().answerButton(prompts::IdNo);
            form.ActionDeleteAccount->trigger();
            QCOMPARE(form.ListViewAccounts->count(), 2);
            QVERIFY(MessageTexts(Prompts()).value(0).contains(QStringLiteral("b@firm.test")));
            // The row is selected anew after the No, so the second attempt does not depend on what
            // the refused one left selected.
            Select(form.ListViewAccounts, 1);
            Prompts().answerButton(prompts::IdYes);
            form.ActionDeleteAccount->trigger();
            // The mark moves to the remaining account in the list at once, while the next check
            // still finds both accounts in the database.
            QCOMPARE(Lines(form.ListViewAccounts), QStringList{QStringLiteral("a@firm.test (основний)")});
            QCOMPARE(AccountCount(), 2);
            // Cancel, and No to saving: nothing is deleted.
            Prompts().answerButton(prompts::IdNo);
            form.reject();
            QCOMPARE(form.result(), int(QDialog::Rejected));
            QCOMPARE(MessageTexts(Prompts()).last(), QStringLiteral("Профіль було змінено, зберегти зміни?"));
        }
        QCOMPARE(AccountCount(), 2);
        TProfileEditForm form;
        form.SetProfileId(mine);
        // A new form reads the database again: b is back and is still the main account, so the
        // dropped form left no trace.
        QCOMPARE(Lines(form.ListViewAccounts),
                 (QStringList{QStringLiteral("a@firm.test"), QStringLiteral("b@firm.test (основний)")}));
        Select(form.ListViewAccounts, 1);
        Prompts().answerButton(prompts::IdYes);
        form.ActionDeleteAccount->trigger();
        QVERIFY(form.OkClick());
        QCOMPARE(AccountCount(), 1);
        TProfile p;
        QVERIFY(LoadProfile(mine, p));
        // The edited profile takes over a, the account its list marked as main after the deletion.
        QCOMPARE(p.DefaultAccountId, a);
        QVERIFY(LoadProfile(other, p));
        // The other profile was not open, so it gets no replacement: its reference to the deleted
        // account becomes 0, which means no default account.
        QCOMPARE(p.DefaultAccountId, 0);
    }

    void makeMainIsKeptOnlyOnOk() {
        AddAccount(QStringLiteral("a@firm.test"));
        const int32_t b = AddAccount(QStringLiteral("b@firm.test"));
        // The profile is stored with no default account (0), yet its list marks the first account
        // as main. That mark is only shown, since the stored value is still 0 further down.
        const int32_t mine = AddProfile(QStringLiteral("Моє"), 0);
        TProfileEditForm form;
        form.SetProfileId(mine);
        QCOMPARE(form.ListViewAccounts->item(0)->text(), QStringLiteral("a@firm.test (основний)"));
        Select(form.ListViewAccounts, 1);
        form.ActionMakeMain->trigger();
        QCOMPARE(Lines(form.ListViewAccounts),
                 (QStringList{QStringLiteral("a@firm.test"), QStringLiteral("b@firm.test (основний)")}));
        TProfile p;
        QVERIFY(LoadProfile(mine, p));
        // The action moved the mark in the list only; the row changes after OK.
        QCOMPARE(p.DefaultAccountId, 0);
        QVERIFY(form.OkClick());
        QVERIFY(LoadProfile(mine, p));
        QCOMPARE(p.DefaultAccountId, b);
    }

    void accountAddedThroughTheAccountEditor() {
        const int32_t mine = AddProfile(QStringLiteral("Моє"), 0);
        TProfileEditForm form;
        form.SetProfileId(mine);
        // The steps for the account editor are set up before the trigger that opens it. When the
        // trigger returns, the editor has closed and the list already holds the account.
        OnWindow<TMailAccountEditForm>([](TMailAccountEditForm* editor) {
            QVERIFY(!editor->Detailed());
            Type(editor->EditEmail, QStringLiteral("ivan@ukr.net"));
            Type(editor->EditPassword, QStringLiteral("Typed-Pass-1"));
            editor->OkClick();
        });
        form.ActionAddAccount->trigger();
        QCOMPARE(Lines(form.ListViewAccounts), QStringList{QStringLiteral("ivan@ukr.net (основний)")});
        TEmailAccounts all;
        // The account is in the database although the profile form has had no OK. Adding takes
        // effect at once, unlike deleting, which waits.
        QVERIFY(LoadEmailAccounts(all));
        // Only the address and the password were typed, so the POP host was filled in by the
        // editor.
        QCOMPARE(all[0].POPHost, QStringLiteral("pop3.ukr.net"));
        QCOMPARE(all[0].SMTPPassword, QStringLiteral("Typed-Pass-1"));
        // The stored column holds the protected form only.
        auto row = CreateQuery()->Select(QStringLiteral("select POP_PASSWORD from EMAIL_ACCOUNT"));
        QVERIFY(row);
        QVERIFY(!row->GetValue(QStringLiteral("POP_PASSWORD")).toString().contains(QStringLiteral("Typed-Pass-1")));

        // A double click edits the account; Cancel there changes nothing.
        OnWindow<TMailAccountEditForm>([](TMailAccountEditForm* editor) {
            QCOMPARE(editor->EditEmail->text(), QStringLiteral("ivan@ukr.net"));
            QVERIFY(!editor->ButtonShowPassword->isEnabled()); // a stored password
            editor->ButtonCancel->click();
        });
        // Emits the list's own signal, which runs the form's handler without needing mouse
        // coordinates for the item.
        emit form.ListViewAccounts->itemDoubleClicked(form.ListViewAccounts->item(0));
        QCOMPARE(form.ListViewAccounts->count(), 1);
    }

    void closingWithChanges_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        // Yes tries to save first, the empty name is refused, and so the window stays open just as
        // it does on Cancel.
        QTest::newRow("yes with an empty name") << int(prompts::IdYes) << false;
        QTest::newRow("cancel") << int(prompts::IdCancel) << false;
        QTest::newRow("no") << int(prompts::IdNo) << true;
    }
    void closingWithChanges() {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        TProfileEditForm form;
        form.SetProfileId(0);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Only the code is typed. That is enough to count as a change, and it leaves the name
        // empty for the Yes case.
        Type(form.EditEDRPO, QStringLiteral("12345678"));
        Prompts().answerButton(answer);
        // Yes leads to a second prompt, the warning about the missing name, so it needs a second
        // answer in the queue.
        if (answer == prompts::IdYes) {
            Prompts().answerButton(prompts::IdOk);
        }
        // QDialog turns Escape into reject(), so the key takes the same path as cancelling the
        // form.
        QTest::keyClick(&form, Qt::Key_Escape);
        QStringList expected{QStringLiteral("Профіль було змінено, зберегти зміни?")};
        if (answer == prompts::IdYes) {
            expected << QStringLiteral("Вкажіть назву організації.");
        }
        QCOMPARE(MessageTexts(Prompts()), expected);
        QCOMPARE(form.isVisible(), !closed);
        // None of the three answers may leave a row, the refused save included.
        QVERIFY(!CreateQuery()->Select(QStringLiteral("select * from PROFILE")));
    }

    void mainWindowOpensTheEditor() {
        TzrmMainForm main;
        // -1 means that no profile is open, which differs from 0, the id of a new profile in the
        // editor.
        QCOMPARE(main.CurrentProfileId(), -1);
        OnWindow<TProfileEditForm>([this](TProfileEditForm* form) {
            QCOMPARE(form->ProfileId(), 0);
            // FillGood queues the folder answer in the test's script, which is why the lambda
            // captures this.
            FillGood(*form, QStringLiteral("ТОВ Нове"), QStringLiteral("12345678"));
            form->OkClick();
        });
        main.ActionNewProfile->trigger();
        QCOMPARE(main.Profiles().size(), 1);
        // Each entry pairs the shown name with the profile id.
        const int32_t id = main.Profiles()[0].second;
        // A newly created profile becomes the current one, and the edit action below relies on
        // that.
        QCOMPARE(main.CurrentProfileId(), id);
        QCOMPARE(main.windowTitle(), QStringLiteral("Тарнея - ТОВ Нове (ЄДРПОУ - 12345678)"));
        QCOMPARE(main.MenuProfile->actions().value(0)->text(), QStringLiteral("ТОВ Нове"));

        OnWindow<TProfileEditForm>([id](TProfileEditForm* form) {
            QCOMPARE(form->ProfileId(), id);
            QCOMPARE(form->EditOrganization->text(), QStringLiteral("ТОВ Нове"));
            // The field already holds the stored name, so it is emptied before the new one is
            // typed.
            form->EditOrganization->clear();
            Type(form->EditOrganization, QStringLiteral("ТОВ Змінене"));
            form->OkClick();
        });
        main.ActionEditProfile->trigger();
        QCOMPARE(main.windowTitle(), QStringLiteral("Тарнея - ТОВ Змінене (ЄДРПОУ - 12345678)"));
        QCOMPARE(main.Profiles()[0].first, QStringLiteral("ТОВ Змінене"));
        QCOMPARE(main.MenuProfile->actions().value(0)->text(), QStringLiteral("ТОВ Змінене"));

        // Cancelled without changes: nothing asked, nothing changed.
        OnWindow<TProfileEditForm>([](TProfileEditForm* form) { form->ButtonCancel->click(); });
        main.ActionNewProfile->trigger();
        QCOMPARE(main.Profiles().size(), 1);
    }
};

// The class with Q_OBJECT is declared in this .cpp, so the code that moc generates for it has to
// be included after it.
QTEST_MAIN(ProfileEditFormTest)
#include "ProfileEditFormTest.moc"
