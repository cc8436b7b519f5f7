// The main window over a real database: profiles, the current profile and its setting,
// the pages and the close rules.
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/data/Profile.h"
#include "client/services/data/Query.h"
#include "client/services/protection/Crypto.h"
#include "client/ui/main/MainForm.h"
#include "client/ui/main/PageFrames.h"
#include "client/ui/editors/MailAccountEditForm.h"
#include "client/ui/editors/ProfileEditForm.h"
#include "client/ui/receipts/FrameTickets.h"
#include "client/ui/reports/FrameReports.h"
#include "client/ui/startup/FormDatabaseSelect.h"

#include "platform/qt/ScriptedPrompts.h"
#include "tests/client/services/protection/FakeVeldan.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <dlfcn.h>

namespace {

// Stores a profile and returns the id that InsertProfile has put into p. It throws on failure
// because QVERIFY expands to a bare return, which does not compile in a function with a result.
int32_t AddProfile(const QString& name, const QString& code) {
    TProfile p;
    p.Name = name;
    p.Code = code;
    if (!InsertProfile(p)) {
        throw std::runtime_error("insert failed");
    }
    return p.Id;
}

QString Setting(const QString& key) {
    return GetConfiguration()->ReadSetting(key);
}

// Separators become "-", so a test can compare their position along with the captions in one list.
QStringList ProfileMenuTexts(TzrmMainForm& form) {
    QStringList out;
    for (QAction* a : form.MenuProfile->actions()) {
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    return out;
}

// Stands in for the desktop's mail program: records the links it is asked to open.
class TMailCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    // QDesktopServices calls the handler by its name, given as the string "open", so this has to
    // stay a slot taking one QUrl. Renaming it breaks the tests at run time, not when they are
    // built.
    void open(const QUrl& Url) { Opened.append(Url); }
};

// Lists the tables through a read-only query, so that looking at a file cannot itself create
// anything in it. Sorting by name gives a fixed order to compare with, and a null result ends the
// loop at once and gives an empty list.
QStringList Tables(const QString& path) {
    IQueryPtr query = CreateReadOnlyQuery(path);
    QStringList names;
    for (auto rows = query->Select(QStringLiteral("select name from sqlite_master where type='table' order by name"));
         rows && !rows->Eof(); rows->Next()) {
        names << rows->GetValue(QStringLiteral("name")).toString();
    }
    return names;
}

} // namespace

class MainFormTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        root_ = std::make_unique<QTemporaryDir>();
        // The variable is set before the factories and the cached database path are dropped below,
        // so whatever is created next finds its files under the new folder and not under the
        // previous test's.
        qputenv("TARNEYA_ROOT_DIR", root_->path().toUtf8());
        QDir(root_->path()).mkpath("config");
        QFile::copy(QStringLiteral(PROJECT_BIN_DIR "/../config/params.xml"),
                    root_->filePath("config/params.xml"));
        FinalizeFactories();
        ClearDatabasePathCache();
    }
    void cleanup() {
        // The factories go while the folder still exists: root_ keeps it until the next init()
        // replaces the pointer.
        FinalizeFactories();
        ClearDatabasePathCache();
    }

    void emptyDatabaseShowsTheStub() {
        TzrmMainForm form;
        QCOMPARE(form.windowTitle(), QString::fromUtf8("Тарнея"));
        // An id of -1 stands for "no current profile", and the same value is expected in the
        // stored setting at the end of this test.
        QCOMPARE(form.CurrentProfileId(), -1);
        QVERIFY(!form.PanelStub->isHidden());
        QVERIFY(form.PanelAction->isHidden());
        QCOMPARE(ProfileMenuTexts(form), QStringList{QString::fromUtf8("Нове підприємство")});
        // These actions are expected to stay disabled while there is no profile. The database
        // action checked after the loop has to remain available, since choosing another database
        // is a way out of this state.
        for (QAction* a : {form.ActionSendReports, form.ActionReceiveTickets, form.ActionViewTickets,
                           form.ActionBackup, form.ActionReportContractPerson}) {
            QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
        }
        QVERIFY(form.ActionDatabase->isEnabled());
        QCOMPARE(Setting("profile_current"), QString("-1"));
    }

    void twoProfilesTitleSwitchingAndRestart() {
        const int32_t first = AddProfile(QString::fromUtf8("Перше ТОВ"), "12345678");
        const int32_t second = AddProfile(QString::fromUtf8("Друге ПП"), "87654321");
        {
            TzrmMainForm form;
            QCOMPARE(form.CurrentProfileId(), first); // nothing stored: the first profile
            QCOMPARE(form.windowTitle(), QString::fromUtf8("Тарнея - Перше ТОВ (ЄДРПОУ - 12345678)"));
            QCOMPARE(form.LabelProfileName->text(), QString::fromUtf8("Перше ТОВ (ЄДРПОУ - 12345678)"));
            // The menu lists the profiles in reverse order above the separator.
            const QStringList menu = ProfileMenuTexts(form);
            // Just the first three entries are compared: both profiles and the separator. What the
            // menu holds below them is left open here.
            QCOMPARE(menu.mid(0, 3), (QStringList{QString::fromUtf8("Друге ПП"), QString::fromUtf8("Перше ТОВ"), "-"}));
            QCOMPARE(form.MenuProfile->menuAction()->text(), QString::fromUtf8("Змінити підприємство"));
            QAction* secondItem = form.MenuProfile->actions().first();
            QVERIFY(!secondItem->isChecked());
            // The same QAction is read again after the switch, so switching has to update the
            // check mark in place. A menu rebuilt during the switch would leave this pointer
            // dangling.
            secondItem->trigger();
            QCOMPARE(form.CurrentProfileId(), second);
            QVERIFY(secondItem->isChecked());
            QCOMPARE(form.windowTitle(), QString::fromUtf8("Тарнея - Друге ПП (ЄДРПОУ - 87654321)"));
            QCOMPARE(Setting("profile_current"), QString::number(second));
            QVERIFY(form.ActionSendReports->isEnabled());
        }
        // The first window is already destroyed by the end of the block above. Dropping the
        // factories as well means the second window gets a newly created configuration, so the
        // choice has to come from what was stored.
        FinalizeFactories();
        TzrmMainForm again; // remembered across a restart
        QCOMPARE(again.CurrentProfileId(), second);
    }

    void storedDeletedProfileFallsBackToTheFirst() {
        const int32_t first = AddProfile("A", "11111111");
        // With a single profile just inserted, 999 matches no row. The window must both select the
        // first profile and overwrite the stale number, as the last comparison shows.
        GetConfiguration()->WriteSetting("profile_current", "999");
        TzrmMainForm form;
        QCOMPARE(form.CurrentProfileId(), first);
        QCOMPARE(Setting("profile_current"), QString::number(first));
    }

    // Walks through three questions: Yes removes A and makes B current, No leaves B, and a second
    // Yes removes B and leaves -1. The open reports page has to follow both changes, and at the
    // end LoadProfiles returns false because no profile is left.
    void deletingProfilesDownToNone() {
        AddProfile("A", "11111111");
        const int32_t b = AddProfile("B", "22222222");
        TzrmMainForm form;
        form.ShowReportsPage(); // an open page follows the current profile
        prompts::ScopedScriptedPrompts scripted;
        // Answers are queued before the call that asks, because the question is answered while
        // DeleteProfileExecute is still running.
        scripted->answerButton(prompts::IdYes);
        form.DeleteProfileExecute();
        QVERIFY(scripted->asked()[0].text.contains(QString::fromUtf8("Ви дійсно хочете видалити \"A\" ?")));
        QCOMPARE(form.CurrentProfileId(), b);
        QCOMPARE(form.CurrentFrame()->ProfileId(), b);
        scripted->answerButton(prompts::IdNo);
        form.DeleteProfileExecute(); // No keeps it
        QCOMPARE(form.CurrentProfileId(), b);
        scripted->answerButton(prompts::IdYes);
        form.DeleteProfileExecute();
        QCOMPARE(form.CurrentProfileId(), -1);
        QCOMPARE(Setting("profile_current"), QString("-1"));
        QCOMPARE(form.CurrentFrame()->ProfileId(), -1);
        QVERIFY(!form.PanelStub->isHidden());
        TProfiles left;
        QVERIFY(!LoadProfiles(left));
    }

    // Closing has two meanings. On a page other than the start page, close() is refused and leads
    // back to page 0; on page 0 it closes the window unless the interface is blocked.
    void pagesAndClosing() {
        AddProfile("A", "11111111");
        TzrmMainForm form;
        form.show();
        form.ActionSendReports->trigger();
        QCOMPARE(form.PageIndex(), 1);
        QVERIFY(!form.PanelReports->isHidden());
        QVERIFY(form.PanelMain->isHidden());
        TPageFrame* frame = form.CurrentFrame();
        form.ActionSendReports->trigger(); // on page 1 it does nothing
        // Comparing pointers shows that the open page was kept. A page created anew would also
        // give index 1, but would have lost whatever the user had done on it.
        QCOMPARE(form.CurrentFrame(), frame);
        // Viewing receipts is no way off the reports page: the index stays 1 after this action
        // too.
        form.ActionViewTickets->trigger();
        QCOMPARE(form.PageIndex(), 1);
        QVERIFY(!form.close()); // back to the start page, still open
        QCOMPARE(form.PageIndex(), 0);
        QVERIFY(form.isVisible());
        form.SetBlockGUI(true);
        // The window is on page 0 by now, so the block alone can be the reason for this refusal.
        // The same call succeeds once the block is lifted.
        QVERIFY(!form.close()); // busy: stays
        QVERIFY(!form.ActionSendReports->isEnabled());
        form.SetBlockGUI(false);
        QVERIFY(form.close());
    }

    // A page that was left is released and never acts again: after the receipts page was
    // open once, a change of the current profile does not bring its "Прийняти квитанції?"
    // (nor a fetch) onto the start page.
    void aClosedReceiptsPageNeverActsAgain_data() {
        // Each row names one way in which the current profile is changed or loaded again after the
        // receipts page was left; the test branches on this word.
        QTest::addColumn<QString>("change");
        QTest::newRow("switching the profile") << QStringLiteral("switch");
        QTest::newRow("deleting the profile") << QStringLiteral("delete");
        QTest::newRow("reloading the profiles (restore, database choice)") << QStringLiteral("reload");
    }
    void aClosedReceiptsPageNeverActsAgain() {
        QFETCH(QString, change);
        int32_t ids[2] = {};
        // Two profiles are needed so that switching has a target and deleting still leaves a
        // current profile. Their codes come out as 12345670 and 12345671.
        for (int i = 0; i < 2; ++i) {
            TProfile p;
            p.Name = QStringLiteral("Пошта %1").arg(i);
            p.Code = QStringLiteral("1234567%1").arg(i);
            p.SignAfterAction = asSendWiaEmail; // an empty folder: the page asks to fetch
            QVERIFY(InsertProfile(p));
            ids[i] = p.Id;
        }
        const QString question = QString::fromUtf8("Прийняти квитанції?");
        prompts::ScopedScriptedPrompts scripted;
        TzrmMainForm form;
        form.show();
        scripted->answerButton(prompts::IdNo);
        form.ActionReceiveTickets->trigger();
        QCOMPARE(form.PageIndex(), 2);
        // The page asks from the event loop and not inside trigger(), so the test has to wait for
        // the question.
        QTRY_COMPARE(scripted->asked().size(), 1); // asked while the page is shown
        QCOMPARE(scripted->asked().first().text, question);

        QVERIFY(!form.close()); // back to the start page
        QCOMPARE(form.PageIndex(), 0);

        if (change == QLatin1String("switch")) {
            form.SelectProfile(ids[1]);
        } else if (change == QLatin1String("delete")) {
            // Deleting asks a question of its own, so this branch ends with two prompts. That is
            // why the check below counts prompts by their text and not by their number.
            scripted->answerButton(prompts::IdYes);
            form.DeleteProfileExecute();
        } else {
            form.ReloadProfiles();
        }
        QTest::qWait(300); // longer than the page's one-shot question waits
        int questions = 0;
        for (const auto& asked : scripted->asked()) {
            // The comparison adds 1 for a match and 0 otherwise.
            questions += asked.text == question;
        }
        QCOMPARE(questions, 1); // only while the page was shown
        QVERIFY(scripted->unexpected().isEmpty());
        QVERIFY(form.PanelTickets->findChildren<TPageFrame*>().isEmpty()); // released
        QCOMPARE(form.PageIndex(), 0);
    }

    // The certificate, CRL and settings actions reach the protection library through the
    // crypto manager; a library that cannot be loaded says so each time, never silence.
    void cryptoActionsReachTheLibrary() {
        QTemporaryDir folder;
        // The folder is empty at this point, so the first round of actions cannot load a library
        // and has to report that three times, once for each action.
        SetCryptoLibraryFolder(folder.path());
        TzrmMainForm form;
        prompts::ScopedScriptedPrompts scripted;
        for (QAction* a : {form.ActionShowCertificates, form.ActionShowCRLs, form.ActionCryptoSettings}) {
            scripted->answerButton(prompts::IdOk);
            a->trigger();
        }
        QCOMPARE(scripted->asked().size(), 3);
        for (const auto& asked : scripted->asked()) {
            QCOMPARE(asked.text, QString::fromUtf8("Can not load crypto library."));
        }

        const QString library = folder.filePath(QStringLiteral("Veldan.so"));
        // The fake is copied in under the file name the client looks for. The same window then
        // repeats the three actions, so an earlier failed load must not be remembered as final.
        QVERIFY(QFile::copy(QStringLiteral(CLIENT_FAKES_DIR "/fake_veldan.so"), library));
        for (QAction* a : {form.ActionShowCertificates, form.ActionShowCRLs, form.ActionCryptoSettings}) {
            a->trigger();
        }
        // Still the three prompts of the first round: with the library in place, the second round
        // shows no message.
        QCOMPARE(scripted->asked().size(), 3);
        // RTLD_NOLOAD returns a handle just for a library that is already in the process. A
        // non-null handle therefore proves that the client loaded this very file, and the counters
        // read below are the ones its calls changed. The handle adds a reference, which dlclose
        // gives back.
        void* handle = ::dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_NOLOAD);
        QVERIFY(handle);
        FakeVeldanState* fake = reinterpret_cast<FakeVeldanStateFn>(::dlsym(handle, "FakeVeldanState_"))();
        QCOMPARE(fake->showCertificates, 1);
        QCOMPARE(fake->showCrls, 1);
        QCOMPARE(fake->setSettings, 1);
        ::dlclose(handle);
        // The factories are dropped before the folder setting is reset and while the temporary
        // folder still exists, so later tests do not go on with the fake.
        FinalizeFactories();
        SetCryptoLibraryFolder(QString());
        QCOMPARE(form.ActionShowCertificates->shortcut(), QKeySequence(Qt::Key_F8));
        QCOMPARE(form.ActionShowCRLs->shortcut(), QKeySequence(Qt::Key_F9));
        QCOMPARE(form.ActionCryptoSettings->shortcut(), QKeySequence(Qt::Key_F10));
    }

    // Without an address the action says which setting to set and where; an address that is
    // no web address is not opened either, and the message says so; a web address opens.
    void certificateSearchOpensTheSettingsAddressOrSaysWhatToSet() {
        TzrmMainForm form;
        prompts::ScopedScriptedPrompts scripted;
        scripted->answerButton(prompts::IdOk);
        form.ActionCertSearch->trigger();
        QCOMPARE(scripted->asked().size(), 1);
        const QString unset = scripted->asked()[0].text;
        // The message has to name the setting and the full path of the file that holds it, so that
        // the user can act on it without asking.
        QVERIFY2(unset.contains(QStringLiteral("не задано")) && unset.contains(QStringLiteral("cert_search_url")) &&
                     unset.contains(DataDir() + QStringLiteral("settings.ini")),
                 qPrintable(unset));

        // A file address is well formed but leads to something local. The message must repeat the
        // rejected value and show the https form that is expected.
        GetConfiguration()->WriteSetting("cert_search_url", "file:///etc/passwd");
        scripted->answerButton(prompts::IdOk);
        form.ActionCertSearch->trigger();
        QCOMPARE(scripted->asked().size(), 2);
        const QString wrong = scripted->asked()[1].text;
        QVERIFY2(wrong.contains(QStringLiteral("file:///etc/passwd")) && wrong.contains(QStringLiteral("https://")),
                 qPrintable(wrong));

        TMailCatcher catcher;
        // With this handler Qt passes https links to the catcher instead of starting a browser. It
        // is removed before the comparisons, because a failed one returns early and would leave Qt
        // holding a pointer to a destroyed object.
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        GetConfiguration()->WriteSetting("cert_search_url", "https://ca.example/search");
        form.ActionCertSearch->trigger();
        QDesktopServices::unsetUrlHandler("https");
        QCOMPARE(scripted->asked().size(), 2); // nothing more to say
        QCOMPARE(catcher.Opened, QList<QUrl>{QUrl(QStringLiteral("https://ca.example/search"))});
    }

    // The menu's help, the editors' help buttons and the pages' "?" all answer, and all in
    // the same words: the help is not available, and whom to ask.
    void everyHelpSaysTheSameThing() {
        TzrmMainForm form;
        TFrameReports reports(nullptr);
        TFrameTickets receipts(nullptr);
        TMailAccountEditForm account;
        TProfileEditForm profile;
        prompts::ScopedScriptedPrompts scripted;
        // The presses are stored as lambdas holding references to the local forms and run in the
        // loop below. The editors expose their button as a member, while on the two pages it is
        // found by object name.
        const QList<QPair<QString, std::function<void()>>> helps = {
            {QStringLiteral("Документація"), [&] { form.ActionHelp->trigger(); }},
            {QStringLiteral("reports ?"), [&] { reports.findChild<QPushButton*>(QStringLiteral("ButtonHelp"))->click(); }},
            {QStringLiteral("receipts ?"), [&] { receipts.findChild<QPushButton*>(QStringLiteral("ButtonHelp"))->click(); }},
            {QStringLiteral("mail account"), [&] { account.ButtonHelp->click(); }},
            {QStringLiteral("profile"), [&] { profile.ButtonHelp->click(); }},
        };
        // These checks come before the loop because the lambdas dereference the result of
        // findChild; building the list above has not called them yet.
        QVERIFY(reports.findChild<QPushButton*>(QStringLiteral("ButtonHelp")));
        QVERIFY(receipts.findChild<QPushButton*>(QStringLiteral("ButtonHelp")));
        for (const auto& [name, press] : helps) {
            scripted->answerButton(prompts::IdOk);
            // The count is taken anew in each round, so a help that stays silent or asks twice is
            // reported under its own name.
            const qsizetype before = scripted->asked().size();
            press();
            QVERIFY2(scripted->asked().size() == before + 1, qPrintable(name));
        }
        const QString first = scripted->asked().first().text;
        QVERIFY2(first.startsWith(QStringLiteral("Довідка недоступна")) &&
                     first.contains(QStringLiteral("support@tarneya.example")),
                 qPrintable(first));
        for (const auto& asked : scripted->asked()) {
            QCOMPARE(asked.text, first);
        }
    }

    void feedbackOpensTheLetterOrShowsWhereToWrite() {
        TzrmMainForm form;
        TMailCatcher catcher;
        QDesktopServices::setUrlHandler("mailto", &catcher, "open");
        prompts::ScopedScriptedPrompts scripted;
        form.ActionFeedback->trigger();
        // Removing the handler serves the second half of the test too: from here on, the catcher
        // no longer accepts the letter.
        QDesktopServices::unsetUrlHandler("mailto");
        QCOMPARE(catcher.Opened.size(), 1);
        QCOMPARE(catcher.Opened[0].scheme(), QString("mailto"));
        QCOMPARE(catcher.Opened[0].path(), QString("support@tarneya.example"));
        QVERIFY(scripted->asked().isEmpty());

        // No mail program: the address and the subject are shown instead.
        scripted->answerButton(prompts::IdOk);
        form.ActionFeedback->trigger();
        QCOMPARE(scripted->asked().size(), 1);
        QVERIFY(scripted->asked()[0].text.contains("support@tarneya.example"));
        QVERIFY(scripted->asked()[0].text.contains(QString::fromUtf8("Відгук про роботу програми Тарнея")));
    }

    // A database file that cannot be read leaves the window up without profiles, so that
    // another database can be chosen, and keeps the stored current profile.
    void unreadableDatabaseLeavesTheWindowUsable() {
        GetConfiguration()->WriteSetting("profile_current", "7");
        QFile bad(DatabasePath());
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // 4096 bytes of "x" lack the header that an SQLite file starts with, so the file exists
        // and has content but cannot be opened as a database.
        bad.write(QByteArray(4096, 'x'));
        bad.close();
        TzrmMainForm form;
        QCOMPARE(form.CurrentProfileId(), -1);
        QVERIFY(!form.PanelStub->isHidden());
        QVERIFY(form.ActionDatabase->isEnabled());
        // An unreadable database is not the same as one without the stored profile: there the
        // setting is replaced, here 7 has to survive, so that it still applies once the file can
        // be read again. The size check after it shows that the file was not replaced by a new
        // one.
        QCOMPARE(Setting("profile_current"), QString("7"));
        QCOMPARE(QFileInfo(DatabasePath()).size(), 4096);
    }

    // The database choice creates the client's tables in a new file only once the user has
    // confirmed the choice with OK; closing the dialog leaves the file as it was.
    void databaseChoiceCreatesTablesOnlyOnConfirmation() {
        const QString chosen = root_->filePath("chosen.sqlite");
        // SQLite accepts a file of zero length as a database without tables, so the dialog can
        // examine it.
        QFile(chosen).open(QIODevice::WriteOnly); // a new, empty file
        const QString before = DatabasePath();
        TzrmMainForm form;
        prompts::ScopedScriptedPrompts scripted;
        // The refused round comes first: it has to leave the file empty, so the confirmed round
        // starts from the same state.
        for (const bool confirm : {false, true}) {
            scripted->answerPath(chosen);
            // The timer is set before the action because trigger() does not return until the
            // dialog is closed. It fires inside the dialog's own event loop, and the locals it
            // refers to are still alive there.
            QTimer::singleShot(0, [&] {
                auto* dialog = qobject_cast<TFormDatabaseSelect*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                // This click takes the path queued above as the user's choice. At this point the
                // choice belongs to the dialog alone, and the file must still have no tables.
                dialog->ChangeClick();
                QCOMPARE(dialog->DatabasePath(), chosen);
                QVERIFY(Tables(chosen).isEmpty()); // counted, not changed
                if (confirm) {
                    dialog->OKClick();
                } else {
                    dialog->close(); // the close box
                }
            });
            form.ActionDatabase->trigger();
            if (!confirm) {
                QCOMPARE(DatabasePath(), before);
                QVERIFY(Tables(chosen).isEmpty());
                QCOMPARE(QFileInfo(chosen).size(), 0);
            }
        }
        // After the confirmed round the path in use, the stored setting and the file itself have
        // to agree.
        QCOMPARE(DatabasePath(), chosen);
        QCOMPARE(Setting("database"), chosen);
        QCOMPARE(Tables(chosen), (QStringList{"EMAIL_ACCOUNT", "PROFILE", "SETTINGS", "TICKET"}));
        QVERIFY(scripted->unexpected().isEmpty());
    }

private:
    std::unique_ptr<QTemporaryDir> root_;
};

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
