// The start-up windows: the preloader closes on every path, the busy overlay, the database
// choice (which changes nothing in a file it only looks at) and the input-folder dialog.
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/ui/startup/ClientApplication.h"
#include "client/ui/startup/FormDatabaseSelect.h"
#include "client/ui/startup/FormInputFolder.h"
#include "client/ui/startup/PreloaderForm.h"
#include "client/ui/startup/SplashImpl.h"

#include "platform/qt/ScriptedPrompts.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

namespace {

// Runs this thread's events until the form reports itself closed or five seconds have passed. The
// last look at Closed() decides the result, so a form that hangs gives false and fails the calling
// QVERIFY instead of blocking the whole run.
bool WaitClosed(TPreloaderForm& form) {
    QElapsedTimer t;
    t.start();
    while (!form.Closed() && t.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return form.Closed();
}

// Lists the table names of a database through a connection of its own, so a test sees what is in
// the file and not what the dialog believes. The read-only flag comes without the create flag:
// looking can neither make a missing file nor write to an existing one.
QStringList Tables(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QStringList names;
    sqlite3_exec(db, "select name from sqlite_master where type='table' order by name",
                 [](void* out, int, char** values, char**) {
                     // The callback runs once per row; returning 0 tells SQLite to go on, any
                     // other value would stop the query after the first name.
                     static_cast<QStringList*>(out)->append(QString::fromUtf8(values[0]));
                     return 0;
                 },
                 &names, nullptr);
    sqlite3_close(db);
    return names;
}

// Fills a new file with the two tables the dialog counts. QVERIFY returns from the function it
// stands in, so this helper has to be void, and a failed open ends only the helper, not the test
// that called it.
void MakeDatabase(const QString& path, int profiles, int tickets) {
    sqlite3* db = nullptr;
    QVERIFY(sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK);
    sqlite3_exec(db, "create table PROFILE (ID integer primary key); create table TICKET (ID integer primary key)",
                 nullptr, nullptr, nullptr);
    for (int i = 0; i < profiles; ++i) {
        // The integer primary key numbers itself, so each insert adds exactly one row: profiles =
        // 2 leaves IDs 1 and 2 and a count of 2.
        sqlite3_exec(db, "insert into PROFILE default values", nullptr, nullptr, nullptr);
    }
    for (int i = 0; i < tickets; ++i) {
        sqlite3_exec(db, "insert into TICKET default values", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
}

} // namespace

// Each test works in its own temporary root folder. Where a dialog would ask the user, the answers
// are queued in a ScopedScriptedPrompts first, then the click handler is called directly, and
// asked() afterwards holds the prompts in the order they came up, pickers as well as messages.
class StartUpWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        root_ = std::make_unique<QTemporaryDir>();
        // Set before the path cache is cleared, so that a database path worked out from here on
        // lies in this test's folder and not in the folder of the test before.
        qputenv("TARNEYA_ROOT_DIR", root_->path().toUtf8());
        ClearDatabasePathCache();
        FinalizeFactories();
    }
    void cleanup() {
        FinalizeFactories();
        ClearDatabasePathCache();
    }

    void preloaderRunsBothStepsInOrder() {
        QStringList order;
        // Both steps write to one list, so the comparison below catches a swapped order as well as
        // a step that is skipped or run twice.
        TPreloaderForm form({[&] { order << "data"; }, [&] { order << "crypto"; }});
        QVERIFY(form.LabelVersion->text().startsWith(QString::fromUtf8("Версія ")));
        QVERIFY(WaitClosed(form));
        QCOMPARE(order, (QStringList{"data", "crypto"}));
        // The progress label keeps the text of the last step after the form has closed.
        QCOMPARE(form.LabelProgress->text(), QString::fromUtf8("Ініціалізація криптобібліотеки..."));
    }

    void preloaderShowsErrorsAndStillCloses() {
        prompts::ScopedScriptedPrompts scripted;
        // One answer for each failing step: an error in the first does not stop the second, so two
        // messages come up. The first error gets a prefix naming the data check, the second is
        // shown as thrown.
        scripted->answerButton(prompts::IdOk);
        scripted->answerButton(prompts::IdOk);
        TPreloaderForm form(
            {[] { throw EClientError(QString::fromUtf8("Базу даних було створено в новішій версії програми.")); },
             [] { throw EClientError("Can not load crypto library."); }});
        QVERIFY(WaitClosed(form));
        QCOMPARE(scripted->asked().size(), 2);
        QCOMPARE(scripted->asked()[0].text,
                 QString::fromUtf8("Помилка перевірки цілісності даних: Базу даних було створено в "
                                   "новішій версії програми."));
        QCOMPARE(scripted->asked()[0].caption, QString::fromUtf8("Тарнея"));
        QCOMPARE(scripted->asked()[1].text, QString("Can not load crypto library."));
        // Even an error that is not the client's own does not keep it open.
        TPreloaderForm odd({[] { throw 42; }, nullptr});
        // Has to be queued before WaitClosed runs the events, or the message would find no answer
        // waiting.
        scripted->answerButton(prompts::IdOk);
        QVERIFY(WaitClosed(odd));
    }

    void splashShowsHidesAndCentres() {
        QWidget host;
        host.resize(600, 400);
        host.show();
        auto splash = CreateSplash(&host);
        // The splash interface has no access to its widgets; the cast reaches the form behind it
        // to check text and position.
        auto* impl = dynamic_cast<TSplashImpl*>(splash.get());
        QVERIFY(impl);
        QVERIFY(!splash->GetVisible());
        splash->ShowMessage(QString::fromUtf8("Зачекайте..."));
        QVERIFY(splash->GetVisible());
        QCOMPARE(impl->Form()->LabelMessage->text(), QString::fromUtf8("Зачекайте..."));
        // Each half is cut to a whole number before subtracting: 300 - 170 = 130 and 200 - 63 =
        // 137. Writing it as (600 - 341) / 2 would give 129 and miss by one pixel.
        QCOMPARE(impl->Form()->pos(), QPoint(600 / 2 - 341 / 2, 400 / 2 - 126 / 2));
        QCOMPARE(host.cursor().shape(), Qt::WaitCursor);
        host.resize(801, 301); // follows the host
        QCoreApplication::processEvents();
        // The odd sizes are cut the same way: 400 - 170 = 230 and 150 - 63 = 87.
        QCOMPARE(impl->Form()->pos(), QPoint(801 / 2 - 341 / 2, 301 / 2 - 126 / 2));
        splash->ShowMessage(QString::fromUtf8("Інший текст")); // only the text changes
        QCOMPARE(impl->Form()->LabelMessage->text(), QString::fromUtf8("Інший текст"));
        bool cancelled = false;
        splash->SetOnCancel([&] { cancelled = true; });
        // Setting a cancel handler does not show the button; that takes a separate call.
        QVERIFY(!splash->GetCancelVisible());
        splash->SetCancelVisible(true);
        QVERIFY(splash->GetCancelVisible());
        impl->Form()->ButtonCancel->click();
        QVERIFY(cancelled);
        splash->SetVisible(false);
        QVERIFY(!splash->GetVisible());
        QVERIFY(impl->Form()->isHidden());
        // The wait cursor belongs to the host only while the splash is up, so hiding must give the
        // arrow back.
        QCOMPARE(host.cursor().shape(), Qt::ArrowCursor);
        splash->SetVisible(true); // showing keeps the text
        QCOMPARE(impl->Form()->LabelMessage->text(), QString::fromUtf8("Інший текст"));
    }

    void databaseDialogCountsWithoutCreatingTables() {
        const QString other = root_->filePath("other.sqlite");
        MakeDatabase(other, 2, 3);
        const QString empty = root_->filePath("empty.sqlite");
        // The temporary QFile creates the file and closes it at the end of the statement. SQLite
        // takes a file of zero bytes for a valid empty database, so this is the case without
        // tables, not the case of a bad file.
        QFile(empty).open(QIODevice::WriteOnly);

        TFormDatabaseSelect dialog;
        // Nothing has been created under the fresh root, so the default path has no data to count
        // and both labels start at 0.
        QCOMPARE(dialog.DatabasePath(), root_->filePath("data/database.sqlite"));
        QCOMPARE(dialog.LabelProfiles->text(), QString::fromUtf8("Профілів підприємств: 0"));
        QCOMPARE(dialog.LabelTickets->text(), QString::fromUtf8("Збережених квитанцій: 0"));

        prompts::ScopedScriptedPrompts scripted;
        scripted->answerPath(other);
        dialog.ChangeClick();
        QCOMPARE(dialog.DatabasePath(), other);
        QCOMPARE(dialog.LabelProfiles->text(), QString::fromUtf8("Профілів підприємств: 2"));
        QCOMPARE(dialog.LabelTickets->text(), QString::fromUtf8("Збережених квитанцій: 3"));

        scripted->answerPath(empty);
        dialog.ChangeClick();
        QCOMPARE(dialog.LabelProfiles->text(), QString::fromUtf8("Профілів підприємств: 0"));
        QVERIFY(Tables(empty).isEmpty()); // only looked at
        // Creating even one table would have written at least a page, so a size of 0 shows that
        // nothing was stored.
        QCOMPARE(QFileInfo(empty).size(), 0);
    }

    void databaseDialogKeepsThePreviousPathOnABadFile() {
        const QString bad = root_->filePath("bad.sqlite");
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // No SQLite header, so this is no database. SQLite reads the file only when first queried,
        // so the open alone may succeed and the error come later.
        f.write(QByteArray(4096, 'x'));
        f.close();
        TFormDatabaseSelect dialog;
        const QString before = dialog.DatabasePath();
        prompts::ScopedScriptedPrompts scripted;
        scripted->answerPath(bad);
        scripted->answerButton(prompts::IdOk);
        dialog.ChangeClick();
        QCOMPARE(dialog.DatabasePath(), before);
        // The first prompt is the file picker, the second the error message.
        QCOMPARE(scripted->asked().size(), 2);
        QVERIFY(scripted->asked()[1].text.contains("not a database"));
        QCOMPARE(QFileInfo(bad).size(), 4096);
    }

    void databaseDialogSamePathGivesCancel() {
        // No path is picked here, so OK finds the one the dialog started with and ends as
        // Rejected.
        TFormDatabaseSelect dialog;
        dialog.OKClick();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void inputFolderDialogWithoutFolderKeepsCheckBoxDisabled() {
        TFormInputFolder dialog;
        QVERIFY(dialog.InputFolder().isEmpty());
        QVERIFY(!dialog.CheckBoxDelete->isEnabled());
        QVERIFY(dialog.EditCurrent->text().isEmpty());
        prompts::ScopedScriptedPrompts scripted;
        scripted->answerPath(root_->path());
        dialog.FolderClick();
        QCOMPARE(dialog.InputFolder(), root_->path());
        QVERIFY(dialog.CheckBoxDelete->isEnabled());
        QCOMPARE(scripted->asked()[0].caption, QString::fromUtf8("Директорія програми Мелтіра"));
    }

    // Qt's own texts (message-box buttons, the pickers) speak Ukrainian once the start has
    // installed Qt's catalogue.
    void qtTextsAreUkrainian() {
        // Without a matching translator, translate() returns its source text, so "Cancel" would
        // come back unchanged. The key must match exactly, including the ampersand in "File
        // &name:".
        QVERIFY(InstallQtTranslations());
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Скасувати"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "File &name:"), QString::fromUtf8("&Ім'я файлу:"));
    }

    // The caption is the window's own title: no application display name is set, which the
    // window system's integration would append to every caption ("... — Тарнея"). Without a
    // display name of its own the application's display name follows its name.
    void titleIsTheApplicationNameOnly() {
        SetApplicationTitle();
        QCOMPARE(QCoreApplication::applicationName(), QString::fromUtf8("Тарнея"));
        QVERIFY(qApp->property("helpFile").toString().endsWith("/Help.chm"));
        // The rename tells the two cases apart: a display name set on its own would stay as it
        // was, while an unset one follows to "probe".
        QCoreApplication::setApplicationName(QStringLiteral("probe"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("probe"));
        // The name belongs to the whole process, so it is put back.
        QCoreApplication::setApplicationName(QString::fromUtf8("Тарнея"));
    }

private:
    // Replaced in init(), which deletes the previous test's folder; cleanup() leaves it in place.
    std::unique_ptr<QTemporaryDir> root_;
};

QTEST_MAIN(StartUpWindowsTest)
#include "StartUpWindowsTest.moc"
