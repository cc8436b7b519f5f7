// The backup and restore windows and the main window's actions that open them, headless,
// with every question answered by a script; a screenshot of each window is kept.
#include "client/services/backup/DatabaseBackup.h"
#include "client/services/backup/ZipArchive.h"
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/data/Profile.h"
#include "client/services/data/SqliteConnection.h"
#include "client/ui/backup/BackupForm.h"
#include "client/ui/backup/RestoreForm.h"
#include "client/ui/main/MainForm.h"
#include "client/ui/startup/ClientApplication.h"
#include "client/ui/startup/SplashImpl.h"
#include "tests/client/ClientTestRoot.h"
#include "tests/client/services/backup/BackupTestSupport.h"
#include "tests/client/ui/WindowTestSupport.h"

#include "platform/qt/ScriptedPrompts.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// The script, and a user who accepts the file name the save dialog proposes.
class TPrompts : public prompts::ScriptedPrompts {
public:
    // Runs the hook before the base class takes its scripted answer, so whatever OnList does
    // happens while the question is still open. An unset hook leaves the plain scripted behaviour.
    // The hook is not cleared after use, so it would run again for a second list question.
    int listBox(const QString& text, const QStringList& lines, const QString& caption,
                unsigned flags, QWidget* owner) override {
        if (OnList) {
            OnList();
        }
        return ScriptedPrompts::listBox(text, lines, caption, flags, owner);
    }
    std::function<void()> OnList; // what the user does while a list question is up
    std::optional<QString> saveFile(const prompts::FileDialogRequest& request,
                                    QWidget* owner) override {
        // Kept before either way of answering, so a test can check the proposed name and filter
        // whether the path came from AcceptIn or from the script.
        LastSave = request;
        // A set AcceptIn answers without the base class, so no scripted path is needed. With
        // ".../archives" and a proposed "Backup_2012_03_05.backup" the result is
        // ".../archives/Backup_2012_03_05.backup".
        if (!AcceptIn.isEmpty()) {
            return AcceptIn + QLatin1Char('/') + request.defaultName;
        }
        return ScriptedPrompts::saveFile(request, owner);
    }
    QString AcceptIn; // the folder the user goes to before accepting the proposed name
    prompts::FileDialogRequest LastSave;
};

// The list questions the script answered: their text and every line of their list.
QList<prompts::AskedPrompt> ListQuestions(const prompts::ScriptedPrompts& prompts) {
    QList<prompts::AskedPrompt> questions;
    for (const prompts::AskedPrompt& p : prompts.asked()) {
        // Message boxes and file dialogs are recorded in the same list under other kinds, so they
        // are skipped. The order of asking is kept, and first() on the result is the earliest list
        // question.
        if (p.kind == QLatin1String("list")) {
            questions << p;
        }
    }
    return questions;
}

// A file that cannot be opened reads as empty, the same as one with no bytes. Comparing with
// non-empty expected bytes therefore also proves that the file exists.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, so callers can name a nested path directly. The QVERIFY here
// leaves only this helper when it fails: the failure is recorded, but the calling test goes on.
// The file is closed, and its bytes flushed, when the QFile goes out of scope on return.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The window stays shown afterwards. The backup test relies on this: its later check that the
// window is no longer visible means something only because it was shown here.
void Screenshot(QWidget& window, const QString& name) {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString folder = QStringLiteral(PROJECT_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    QVERIFY(window.grab().save(folder + QLatin1Char('/') + name));
}

} // namespace

// QtTest calls init and cleanup around every test and every data row, so each one starts with its
// own program root, home folder, profile, report catalog and prompt script. Tests queue answers in
// the script first, then drive a window, then read back the questions asked and the files on disk.
class BackupWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        root = std::make_unique<TClientTestRoot>();
        // The program's own revision in these tests. The archive descriptions are judged against
        // it: 4 is newer, 3 the same, 1 older.
        root->WriteRevisionParams(3);
        // The user's home folder, apart from the program's root: the catalogs lie there.
        home = std::make_unique<QTemporaryDir>();
        savedHome = qgetenv("HOME");
        qputenv("HOME", home->path().toUtf8());
        catalog = home->path() + QStringLiteral("/out");
        // Two reports, one of them in a subfolder, of 4 and 3 bytes. The later expectations of 2
        // files and 7 bytes in all come from these, so changing the contents here means changing
        // those numbers too.
        WriteAll(catalog + "/J0100115.xml", "<a/>");
        WriteAll(catalog + "/sub/J1201.rpl", "rpl");
        TProfile profile;
        profile.Name = QStringLiteral("ТОВ \"Зразок\"");
        profile.Code = QStringLiteral("12345678");
        profile.CatalogOutNorva = catalog;
        InsertProfile(profile);
        scripted = std::make_shared<TPrompts>();
        // The test keeps its own pointer to the script so that it can queue answers and read the
        // questions, while install hands back the service that was active before, for cleanup to
        // put back.
        previous = prompts::install(scripted);
        archives = root->Path() + QStringLiteral("archives");
        QDir().mkpath(archives);
    }
    void cleanup() {
        // The earlier prompt service returns first. HOME is put back before the temporary home is
        // deleted, so the variable never names a folder that is already gone.
        prompts::install(previous);
        root.reset();
        qputenv("HOME", savedHome);
        home.reset();
    }

    void backupWindowWritesTheProposedFileWithTheReports() {
        TFormBackup form;
        // A fixed clock makes the proposed file name predictable: 5 March 2012 gives
        // Backup_2012_03_05.backup.
        form.Clock = [] { return QDateTime(QDate(2012, 3, 5), QTime(10, 0)); };
        QCOMPARE(form.windowTitle(), QStringLiteral("Збереження резервної копії даних"));
        QCOMPARE(form.CheckBoxReportsTickets->text(),
                 QStringLiteral("Всі відіслані звіти та прийняті й розшифровані квитанції (2)"));
        QCOMPARE(form.MemoComment->placeholderText(), QStringLiteral("Введіть коментар"));
        form.CheckBoxReportsTickets->setChecked(true);
        Screenshot(form, QStringLiteral("backup_window.png"));

        scripted->AcceptIn = archives;
        form.BackupExecute();
        QCOMPARE(scripted->LastSave.defaultName, QStringLiteral("Backup_2012_03_05.backup"));
        QCOMPARE(scripted->LastSave.filter,
                 QStringLiteral("Файл резервної копії (*.backup)|*.backup|Всі файли|*"));
        const QString file = archives + QStringLiteral("/Backup_2012_03_05.backup");
        QVERIFY(QFile::exists(file));
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QVERIFY(!form.isVisible());
        // Comparing the whole list also proves that no overwrite question came up, since the
        // archives folder held no file of that name.
        QCOMPARE(MessageTexts(*scripted), QStringList{QStringLiteral("Файл архівної копії успішно збережено.")});
        // The placeholder was left: no comment; the reports went in.
        const TBackupInfo info = CreateBackup()->GetInfo(file);
        QCOMPARE(info.Comment, QString());
        QCOMPARE(info.FilesCount, 2);
    }

    // Each row gives the name typed in the save dialog and the name expected on disk. The
    // extension is added only to a name without one, so copy.zip stays as typed and does not
    // become copy.zip.backup.
    void typedNamesGetTheExtensionOnlyWhenTheyHaveNone_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << "copy" << "copy.backup";
        QTest::newRow("other extension") << "copy.zip" << "copy.zip";
        QTest::newRow("own extension") << "copy.backup" << "copy.backup";
    }
    void typedNamesGetTheExtensionOnlyWhenTheyHaveNone() {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        TFormBackup form;
        scripted->answerPath(archives + QLatin1Char('/') + typed);
        form.BackupExecute();
        QVERIFY(QFile::exists(archives + QLatin1Char('/') + written));
        // Hidden files are listed as well, so the archive must be the only thing left in the
        // folder: a leftover working file or a second copy under another name would fail here.
        QCOMPARE(QDir(archives).entryList(QDir::Files | QDir::Hidden), QStringList{written});
    }

    void overwritingAsksAndNoKeepsTheFileAndTheWindow() {
        const QString file = archives + QStringLiteral("/old.backup");
        WriteAll(file, "old archive");
        TFormBackup form;
        form.show();
        scripted->answerPath(file);
        // The path answers the save dialog and the button answers the overwrite question that
        // follows it. After No the same window is used again below, which shows that refusing
        // leaves it ready for another try.
        scripted->answerButton(prompts::IdNo);
        form.BackupExecute();
        QCOMPARE(ReadAll(file), QByteArray("old archive"));
        QVERIFY(form.isVisible());
        QCOMPARE(MessageTexts(*scripted),
                 QStringList{QStringLiteral("Файл old.backup вже існує. Перезаписати його?")});
        QCOMPARE(scripted->asked().last().caption, QStringLiteral("Тарнея"));

        scripted->answerPath(file);
        scripted->answerButton(prompts::IdYes);
        form.BackupExecute();
        // A zip file starts with the letters PK, so the old text has really been replaced by an
        // archive.
        QVERIFY(ReadAll(file).startsWith("PK"));
        QVERIFY(!form.isVisible());
    }

    void aFailedBackupKeepsTheWindowOpen() {
        TFormBackup form;
        form.show();
        // The folder does not exist and the backup does not create it, which makes the writing
        // fail after a path has been chosen.
        scripted->answerPath(root->Path() + QStringLiteral("no/such/folder/x.backup"));
        form.BackupExecute();
        QVERIFY(form.isVisible());
        QCOMPARE(MessageTexts(*scripted).size(), 1);
        QVERIFY(MessageTexts(*scripted).first().startsWith(
            QStringLiteral("Помилка при створенні резервної копії: \r\n")));
        // The error path has to undo the blocking done for the run, or the user would be left with
        // a window that can neither retry nor close.
        QVERIFY(form.ButtonOK->isEnabled());
        QVERIFY(!form.GUIBlocked());
    }

    void commentTakesLinesAndDropsThePlaceholderText() {
        TFormBackup form;
        // The placeholder typed in as text counts as no comment, whatever its letter case.
        form.MemoComment->setPlainText(QStringLiteral("ВВЕДІТЬ КОМЕНТАР"));
        QCOMPARE(form.Comment(), QString());
        form.MemoComment->setPlainText(QStringLiteral("перший\nдругий"));
        // Line breaks become CR LF in the comment, and the same form is expected back from the
        // archive's description below.
        QCOMPARE(form.Comment(), QStringLiteral("перший\r\nдругий"));
        scripted->answerPath(archives + QStringLiteral("/c.backup"));
        form.BackupExecute();
        QCOMPARE(CreateBackup()->GetInfo(archives + QStringLiteral("/c.backup")).Comment,
                 QStringLiteral("перший\r\nдругий"));
    }

    void theWindowIsBlockedWhileTheBackupRuns() {
        TFormBackup form;
        form.show();
        // Each flag starts at the value that fails its check, so the test also fails if the timer
        // never fires during the backup. It can fire only if BackupExecute lets events run while
        // it works.
        bool blocked = false, closed = true, buttonsOn = true;
        QTimer::singleShot(0, &form, [&] {
            blocked = form.GUIBlocked();
            buttonsOn = form.ButtonOK->isEnabled() || form.ButtonCancel->isEnabled();
            // close() returns false when the window refuses to close, which is what a blocked
            // window must do. The result checked at the end shows that the attempt did not spoil
            // the backup.
            closed = form.close();
        });
        scripted->answerPath(archives + QStringLiteral("/blocked.backup"));
        form.BackupExecute();
        QVERIFY(blocked);
        QVERIFY(!buttonsOn);
        QVERIFY(!closed);
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }

    void restoreWindowDescribesTheArchive() {
        const QString file = archives + QStringLiteral("/with-comment.backup");
        QVERIFY(CreateBackup()->Backup(file, QStringLiteral("Перед звітом\r\nза квартал"), true));
        TFormRestore form;
        form.SetFileName(file);
        QCOMPARE(form.windowTitle(), QStringLiteral("Відновлення резервної копії даних"));
        QCOMPARE(form.LabelReportsCaption->text(), QStringLiteral("Звітів та квитанцій: 2"));
        QCOMPARE(form.LabelDateCaption->text(),
                 QStringLiteral("Дата створення копії: ") +
                     QDate::currentDate().toString(QStringLiteral("dd.MM.yy"))); // Ukrainian, whatever the system's
        QCOMPARE(form.LabelFileName->text(), QStringLiteral("Розташування файлу: ") + file);
        // The comment was stored with CR LF, while the text edit gives its lines back separated by
        // a plain LF.
        QCOMPARE(form.MemoComment->toPlainText(), QStringLiteral("Перед звітом\nза квартал"));
        QVERIFY(form.ActionRestore->isEnabled());
        Screenshot(form, QStringLiteral("restore_window.png"));
        QVERIFY(!form.MemoComment->isHidden());

        const QString plain = archives + QStringLiteral("/plain.backup");
        QVERIFY(CreateBackup()->Backup(plain, QString(), false));
        TFormRestore shorter;
        shorter.SetFileName(plain);
        // This window is never shown, so isVisible() would be false for all its widgets.
        // isHidden() is true only for those hidden on purpose, which is the thing to check.
        QVERIFY(shorter.MemoComment->isHidden());
        QVERIFY(shorter.LabelCommentCaption->isHidden());
        QCOMPARE(shorter.height(), 190);
        QCOMPARE(shorter.LabelReportsCaption->text(), QStringLiteral("Звітів та квитанцій: 0"));
    }

    void anArchiveOfANewerProgramIsShownButNotRestored_data() {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("newer") << QByteArray("revision=4\r\nfiles=0\r\n") << false;
        QTest::newRow("same") << QByteArray("revision=3\r\nfiles=0\r\n") << true;
        QTest::newRow("older") << QByteArray("revision=1\r\nfiles=0\r\n") << true;
    }
    void anArchiveOfANewerProgramIsShownButNotRestored() {
        QFETCH(QByteArray, info);
        QFETCH(bool, allowed);
        // An archive with nothing but a description is enough here, since the window only reads
        // and shows it and no restore is started.
        TZipArchive archive;
        archive.AddBytes(QStringLiteral("info.txt"), info);
        archive.SaveToFile(archives + QStringLiteral("/rev.backup"));
        TFormRestore form;
        form.SetFileName(archives + QStringLiteral("/rev.backup"));
        QCOMPARE(form.ActionRestore->isEnabled(), allowed);
        QCOMPARE(form.ButtonOK->isEnabled(), allowed);
        // The warning must appear exactly when the restore is refused: the comparison fails both
        // when it is missing for a newer archive and when it shows for an allowed one.
        QCOMPARE(form.LabelWarning->text().startsWith(QStringLiteral("Резервна копія містить дані, версія "
                                                                     "яких вища за програмну.")),
                 !allowed);
    }

    void aRestoreClosesWithOkWhateverItGave() {
        const QString good = archives + QStringLiteral("/good.backup");
        QVERIFY(CreateBackup()->Backup(good, QString(), false));
        TFormRestore form;
        form.SetFileName(good);
        form.show();
        form.ButtonOK->click();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QCOMPARE(MessageTexts(*scripted),
                 QStringList{QStringLiteral("Дані успішно відновлено з резервної копії.")});

        // Forgets the questions of the first run, so the message list checked next holds only
        // those of the failing one.
        scripted->clear();
        TZipArchive broken; // a description but no database
        broken.AddBytes(QStringLiteral("info.txt"), "revision=3\r\nfiles=0\r\n");
        broken.SaveToFile(archives + QStringLiteral("/broken.backup"));
        TFormRestore failing;
        failing.SetFileName(archives + QStringLiteral("/broken.backup"));
        failing.show();
        failing.ButtonOK->click();
        QCOMPARE(failing.result(), int(QDialog::Accepted));
        QCOMPARE(MessageTexts(*scripted),
                 QStringList{QStringLiteral("Помилка при відновленні з резервної копії:\r\nФайл бази "
                                            "даних не знайдено в архіві")});
        QVERIFY(scripted->asked().first().flags & prompts::MbIconError);
    }

    void aRestoreAsksWhereTheFilesGoBeforeWritingAny() {
        const QString file = archives + QStringLiteral("/reports.backup");
        QVERIFY(CreateBackup()->Backup(file, QString(), true));
        // With the catalog gone, its absence after No proves that nothing was written. It also
        // means no file would be replaced, so the question has a single line for the catalog.
        QDir(catalog).removeRecursively();
        TFormRestore form;
        form.SetFileName(file);
        form.show();

        scripted->answerButton(prompts::IdNo);
        form.ButtonOK->click();
        QCOMPARE(scripted->asked().size(), 1);
        QCOMPARE(ListQuestions(*scripted).size(), 1);
        const prompts::AskedPrompt question = ListQuestions(*scripted).first();
        QCOMPARE(question.lines, QStringList{catalog + QStringLiteral(" (файлів: 2, 7 Б)")});
        QVERIFY(question.text.endsWith(QStringLiteral("Продовжити відновлення?")));
        QVERIFY2(question.text.contains(QStringLiteral("(2, разом 7 Б)")), qPrintable(question.text));
        // The mask keeps the low four bits, which are compared with the set of buttons, so other
        // flags in the same value do not matter.
        QCOMPARE(question.flags & 0x0Fu, unsigned(prompts::MbYesNo));
        QVERIFY(!QFileInfo::exists(catalog)); // No: nothing written, the window stays
        QVERIFY(form.isVisible());
        QVERIFY(form.ButtonOK->isEnabled());

        // The same window is used for a second try. Clearing drops the first question and its
        // answer, so that Yes is the answer to the new one.
        scripted->clear();
        scripted->answerButton(prompts::IdYes);
        form.ButtonOK->click();
        QCOMPARE(ReadAll(catalog + QStringLiteral("/J0100115.xml")), QByteArray("<a/>"));
        QCOMPARE(ReadAll(catalog + QStringLiteral("/sub/J1201.rpl")), QByteArray("rpl"));
        QCOMPARE(MessageTexts(*scripted).last(),
                 QStringLiteral("Дані успішно відновлено з резервної копії."));
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }

    void aCraftedArchiveIsCountedAndItsForeignTargetsNamedAndLeftAlone() {
        // Its database names the program's own folder and an unrelated one as catalogs.
        const QString config = QDir::cleanPath(ConfigDir());
        const QByteArray params = ReadAll(config + QStringLiteral("/params.xml"));
        QTemporaryDir unrelated;
        WriteAll(unrelated.path() + QStringLiteral("/their.xml"), "theirs");
        const QString crafted = root->Path() + QStringLiteral("crafted.sqlite");
        // Starting from a copy of the live database keeps everything else in it valid: only the
        // two catalog paths are changed.
        QVERIFY(QFile::copy(DatabasePath(), crafted));
        {
            // The inner block closes the connection before the archive takes the file, so the
            // changes are complete in it.
            TSqliteConnection db(crafted, /*ReadOnly=*/false);
            db.Run(QStringLiteral("update PROFILE set CATALOG_OUT_NORVA=?1, CATALOG_OUT_DKS=?2"),
                   {config, unrelated.path()}, nullptr);
        }
        TZipArchive archive;
        archive.AddBytes(QStringLiteral("AAAA"), "<params><param name=\"update_url\">x</param></params>");
        archive.AddBytes(QStringLiteral("BBBB"), "<mine/>");
        // Each line maps an entry name in the archive to the full path it should be restored to:
        // AAAA goes to params.xml in the program's folder and BBBB to their.xml in the unrelated
        // one.
        archive.AddBytes(QStringLiteral("files.txt"),
                         (QStringLiteral("AAAA=") + config + QStringLiteral("/params.xml\r\nBBBB=") +
                          unrelated.path() + QStringLiteral("/their.xml\r\n")).toUtf8());
        archive.AddBytes(QStringLiteral("info.txt"), "revision=3\r\nfiles=0\r\n");
        archive.AddFileReference(QStringLiteral("database.sqlite"), crafted);
        const QString file = archives + QStringLiteral("/crafted.backup");
        archive.SaveToFile(file);

        TFormRestore form;
        form.SetFileName(file);
        // The description says files=0, yet the window shows 2: the count follows what the archive
        // really holds, not what it says about itself.
        QCOMPARE(form.LabelReportsCaption->text(), QStringLiteral("Звітів та квитанцій: 2"));
        form.show();
        scripted->answerButton(prompts::IdYes);
        form.ButtonOK->click();
        const QStringList texts = MessageTexts(*scripted);
        QCOMPARE(texts.size(), 1);
        QCOMPARE(ListQuestions(*scripted).size(), 1);
        const QString question = ListQuestions(*scripted).first().lines.join(QLatin1Char('\n'));
        // Even though the user answered Yes, both targets must be named twice, in the question and
        // in the closing message, and both files must keep their old bytes.
        for (const QString& target :
             {config + QStringLiteral("/params.xml"), unrelated.path() + QStringLiteral("/their.xml")}) {
            QVERIFY2(question.contains(target), qPrintable(question));
            QVERIFY2(texts.last().contains(target), qPrintable(texts.last()));
        }
        QVERIFY(texts.last().startsWith(QStringLiteral("Не всі дані відновлено з резервної копії")));
        QCOMPARE(ReadAll(config + QStringLiteral("/params.xml")), params);
        QCOMPARE(ReadAll(unrelated.path() + QStringLiteral("/their.xml")), QByteArray("theirs"));
        QFile::remove(crafted);
    }

    void theWindowKeepsDrawingWhileTheArchiveIsChecked() {
        const QString file = archives + QStringLiteral("/reports.backup");
        QVERIFY(CreateBackup()->Backup(file, QString(), true));
        TFormRestore form;
        form.SetFileName(file);
        form.show();
        bool ran = false, blocked = false;
        // Starts at -1, a count that can never occur, so the 0 expected below can only have come
        // from the timer.
        qsizetype askedBefore = -1;
        QTimer::singleShot(0, &form, [&] {
            ran = true;
            blocked = form.GUIBlocked() && !form.ButtonOK->isEnabled();
            askedBefore = scripted->asked().size();
        });
        scripted->answerButton(prompts::IdNo);
        form.ButtonOK->click();
        QVERIFY(ran);
        QVERIFY(blocked);
        QCOMPARE(askedBefore, qsizetype(0)); // it ran before the question came
        QCOMPARE(scripted->asked().size(), 1);
        QCOMPARE(scripted->asked().first().kind, QStringLiteral("list"));
        QCOMPARE(scripted->asked().first().flags & 0x0Fu, unsigned(prompts::MbYesNo));
    }

    // Ten harmless catalogs and an eleventh where the archive would replace a file of the
    // user's: every catalog is listed with its count and size, the file is named under its
    // catalog, and answering No writes nothing.
    void theQuestionListsEveryCatalogAndTheFilesItReplaces() {
        const QString desktop = home->path() + QStringLiteral("/Desktop");
        const QString contract = desktop + QStringLiteral("/contract.xml");
        WriteAll(contract, "signed");
        QStringList catalogs;
        QList<QPair<QString, QByteArray>> reports;
        // Catalogs c1 to c10 get one new file each, and the eleventh is the desktop, where
        // contract.xml already exists. File number i has i * 100 bytes: the last has 1100, shown
        // as 1,1 кБ, and all eleven make 6600, shown as 6,4 кБ.
        for (int i = 1; i <= 11; ++i) {
            const QString folder = i < 11 ? home->path() + QStringLiteral("/c%1").arg(i) : desktop;
            catalogs << folder;
            reports.append({folder + (i < 11 ? QStringLiteral("/r.xml") : QStringLiteral("/contract.xml")),
                            QByteArray(i * 100, 'x')});
        }
        const QString file = archives + QStringLiteral("/eleven.backup");
        WriteReportArchive(file, reports, catalogs);

        TFormRestore form;
        form.SetFileName(file);
        form.show();
        scripted->answerButton(prompts::IdNo);
        form.ButtonOK->click();
        QCOMPARE(ListQuestions(*scripted).size(), 1);
        const prompts::AskedPrompt question = ListQuestions(*scripted).first();
        QStringList expected;
        for (int i = 1; i <= 10; ++i) {
            expected << catalogs[i - 1] + QStringLiteral(" (файлів: 1, %1 Б)").arg(i * 100);
        }
        // The replaced file gets its own indented line right after its catalog, so the order of
        // the lines matters as well as their text.
        expected << desktop + QStringLiteral(" (файлів: 1, 1,1 кБ)")
                 << QStringLiteral("    буде замінено: ") + contract;
        QCOMPARE(question.lines, expected);
        QVERIFY2(question.text.contains(QStringLiteral("(11, разом 6,4 кБ)")), qPrintable(question.text));
        QVERIFY2(question.text.contains(QStringLiteral("\"буде замінено\" (1)")), qPrintable(question.text));
        QCOMPARE(ReadAll(contract), QByteArray("signed"));
        QVERIFY(!QFileInfo::exists(catalogs.first()));
        QVERIFY(form.isVisible());
    }

    // The overlay's cancel button stops the check (nothing written, the window stays for
    // another try) or the writing (the files already whole stay, no part of another, the
    // database as it was); the window keeps running its events meanwhile.
    void aRunningRestoreCanBeCancelled_data() {
        QTest::addColumn<bool>("whileWriting");
        QTest::newRow("while the archive is checked") << false;
        QTest::newRow("while the files are written") << true;
    }
    void aRunningRestoreCanBeCancelled() {
        QFETCH(bool, whileWriting);
        constexpr int kFiles = 100;
        const QByteArray report(1 << 20, 'r'); // a megabyte each, packed to a kilobyte
        QList<QPair<QString, QByteArray>> reports;
        for (int i = 0; i < kFiles; ++i) {
            reports.append({catalog + QStringLiteral("/big/r%1.xml").arg(i), report});
        }
        const QString file = archives + QStringLiteral("/big.backup");
        WriteReportArchive(file, reports, {catalog});
        // Added after the archive was written, so the archive cannot hold this profile. A database
        // replaced from it would differ from the bytes kept just below.
        TProfile later;
        later.Name = QStringLiteral("Пізніше");
        InsertProfile(later);
        const QByteArray database = ReadAll(DatabasePath());

        TFormRestore form;
        form.SetFileName(file);
        form.show();
        bool cancelShown = false, blocked = false;
        auto cancel = [&] {
            // Queues the click instead of making it, so it happens when the running restore next
            // handles events. Visibility and blocking are read before the click, because both are
            // gone once the restore has stopped.
            QTimer::singleShot(0, &form, [&] {
                auto* splash = form.findChild<TFormSplash*>();
                QVERIFY(splash != nullptr);
                cancelShown = splash->ButtonCancel->isVisible();
                blocked = form.GUIBlocked() && form.isVisible();
                splash->ButtonCancel->click();
            });
        };
        if (whileWriting) {
            // Queued from inside the list question, the click cannot run during the check, which
            // is over by then, and so lands in the writing. In the other case it is queued before
            // the restore starts and lands in the check.
            scripted->OnList = cancel;
            scripted->answerButton(prompts::IdYes);
        } else {
            cancel();
        }
        form.ButtonOK->click();
        QVERIFY(cancelShown);
        QVERIFY(blocked);
        QVERIFY(!form.findChild<TFormSplash*>()->ButtonCancel->isVisible());
        QVERIFY(!form.GUIBlocked());
        QCOMPARE(ReadAll(DatabasePath()), database);
        QStringList written = FilesBelow(catalog + QStringLiteral("/big"));
        for (const QString& name : written) {
            QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name)); // no part of a file
            QCOMPARE(ReadAll(catalog + QStringLiteral("/big/") + name), report);
        }
        // Fewer than all 100 files proves that the cancel really cut the work short and did not
        // arrive after the end.
        QVERIFY(written.size() < kFiles);
        if (!whileWriting) {
            QCOMPARE(scripted->asked().size(), 0);
            QVERIFY(written.isEmpty());
            QVERIFY(form.isVisible());
            QVERIFY(form.ButtonOK->isEnabled());
            return;
        }
        // The number in the message must match the files actually found on disk, so it cannot be a
        // fixed text or count a file that was dropped halfway.
        QCOMPARE(MessageTexts(*scripted),
                 QStringList{QStringLiteral("Відновлення скасовано. Відновлено файлів звітів і "
                                            "квитанцій: %1 з %2; базу даних не змінено.")
                                 .arg(written.size())
                                 .arg(kFiles)});
        QVERIFY(scripted->asked().last().flags & prompts::MbIconWarning);
        // A cancel during the writing closes the window with OK, unlike one during the check,
        // which leaves it open.
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }

    void anUnreadableArchiveReachesTheCaller() {
        WriteAll(archives + QStringLiteral("/text.backup"), "no zip");
        // A file that is no zip at all is not reported in a message box here: the exception leaves
        // ShowRestoreForm, and its caller has to handle it.
        QVERIFY_THROWS_EXCEPTION(EClientError,
                                 ShowRestoreForm(nullptr, archives + QStringLiteral("/text.backup")));
    }

    void mainWindowActionsOpenTheWindowsAndReloadAfterARestore() {
        TzrmMainForm main;
        main.show();
        bool backupShown = false;
        // Must be set up before the action is triggered: the trigger returns only after the modal
        // window has closed, so the click has to come from a timer running inside it.
        OnWindow<TFormBackup>([&](TFormBackup* form) {
            backupShown = true;
            form->ButtonCancel->click();
        });
        main.ActionBackup->trigger();
        QVERIFY(backupShown);

        const QString file = archives + QStringLiteral("/main.backup");
        // The archive holds one profile, and the second is added only afterwards. The count going
        // from 2 back to 1 shows both that the database was restored and that the main window read
        // its profiles again.
        QVERIFY(CreateBackup()->Backup(file, QString(), false));
        TProfile later;
        later.Name = QStringLiteral("Пізніше");
        InsertProfile(later);
        main.ReloadProfiles();
        QCOMPARE(main.Profiles().size(), 2);

        scripted->answerPath(file);
        OnWindow<TFormRestore>([](TFormRestore* form) { form->ButtonOK->click(); });
        main.ActionRestore->trigger();
        QCOMPARE(main.Profiles().size(), 1);
        QCOMPARE(main.Profiles().first().first, QStringLiteral("ТОВ \"Зразок\""));
        QVERIFY(!main.BlockGUI());
        QCOMPARE(scripted->asked().first().kind, QStringLiteral("open"));
        QCOMPARE(scripted->asked().first().text, DataDir()); // the open dialog starts in data/
    }

private:
    std::unique_ptr<TClientTestRoot> root;
    std::unique_ptr<QTemporaryDir> home;
    QByteArray savedHome;
    std::shared_ptr<TPrompts> scripted;
    // The service that was active before init. Cleanup puts it back, so no script outlives its
    // test.
    std::shared_ptr<prompts::PromptService> previous;
    QString catalog;
    QString archives;
};

// Written out because the tests need the client's own application class, where QTEST_MAIN would
// create a plain Qt one. It has to exist before any window is built. The exit code comes from
// qExec and is zero only when no test failed.
int main(int argc, char** argv) {
    TClientApplication app(argc, argv);
    BackupWindowsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "BackupWindowsTest.moc"
