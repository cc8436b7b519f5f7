// The built program and its data folder: a lock that cannot be taken ends the start as a
// lock held by another copy does, with a message that names the folder and says why; the
// data folder and what the program keeps in it are the user's alone, while a database the
// user chose elsewhere keeps the rights of its place; and without a session's runtime
// folder the program leaves nothing in the shared temporary folder.
#include "tests/client/ui/startup/ClientProcess.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The permission bits of Path itself (a link is not followed); 0 when it is missing.
mode_t Mode(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void SetMode(const QString& path, mode_t mode) {
    QVERIFY2(::chmod(QFile::encodeName(path).constData(), mode) == 0, qPrintable(path));
}

// What stands where the lock file belongs.
enum TPlanted { LinkToFile, LinkToNothing, Folder, Pipe, UnusableFile };

// Waits for a start that should end; one that goes on is stopped and fails the test.
bool Ends(QProcess& client) {
    if (client.waitForFinished(30000)) {
        return true;
    }
    Stop(client);
    return false;
}

} // namespace

class DataFolderTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        ::umask(022); // the usual one: files made without care are readable by everybody
    }

    void lockThatCannotBeTakenEndsTheStart_data() {
        QTest::addColumn<int>("planted");
        QTest::addColumn<QString>("why");
        QTest::newRow("a link to a file") << int(LinkToFile) << QStringLiteral("посилання");
        QTest::newRow("a link to nothing") << int(LinkToNothing) << QStringLiteral("посилання");
        QTest::newRow("a folder") << int(Folder) << QStringLiteral("тека");
        QTest::newRow("a pipe") << int(Pipe) << QStringLiteral("не звичайний файл");
        // Root may open any file: there the file is another user's.
        if (::geteuid() == 0) {
            QTest::newRow("a file of another user")
                << int(UnusableFile) << QStringLiteral("належить іншому користувачеві");
        } else {
            QTest::newRow("a file without rights")
                << int(UnusableFile) << QStringLiteral("немає права відкрити");
        }
    }

    void lockThatCannotBeTakenEndsTheStart() {
        QFETCH(int, planted);
        QFETCH(QString, why);
        TClientProcessEnv env;
        env.UseShippedParams();
        QVERIFY(QDir().mkpath(env.Path("data")));
        const QString lock = env.Path("data/client.lock");
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath("target");
        switch (planted) {
        case LinkToFile:
            QFile::copy(env.Path("config/params.xml"), target);
            QVERIFY(QFile::link(target, lock));
            break;
        case LinkToNothing:
            QVERIFY(QFile::link(target, lock));
            break;
        case Folder:
            QVERIFY(QDir().mkdir(lock));
            break;
        case Pipe:
            QVERIFY(::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0);
            break;
        case UnusableFile:
            env.WriteFile("data/client.lock", "kept");
            if (::geteuid() == 0) {
                QVERIFY(::chown(QFile::encodeName(lock).constData(), 65534, 65534) == 0);
            } else {
                SetMode(lock, 0);
            }
            break;
        }

        auto client = env.Start();
        QVERIFY2(Ends(*client), "the client started on a data folder it could not lock");
        QCOMPARE(client->exitStatus(), QProcess::NormalExit);
        QCOMPARE(client->exitCode(), 0);

        const QList<TPrompt> prompts = env.Prompts();
        QCOMPARE(prompts.size(), 1);
        QCOMPARE(prompts[0].Flags, 0x30); // the warning of a folder in use
        const QString text = prompts[0].Text;
        QVERIFY2(text.contains(env.Path("data/")), qPrintable(text));
        QVERIFY2(text.contains(lock), qPrintable(text));
        QVERIFY2(text.contains(why), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("видаліть")), qPrintable(text));
        QVERIFY(env.ReadFile("debug/main.log").contains("cannot be taken"));

        // Nothing of the data was touched, and what stood there stands as it was.
        QVERIFY(!env.MainWindowUp());
        QVERIFY(!QFileInfo::exists(env.Path("data/database.sqlite")));
        QVERIFY(!QFileInfo::exists(env.Path("data/settings.ini")));
        switch (planted) {
        case LinkToFile:
            QCOMPARE(QFileInfo(lock).symLinkTarget(), target);
            QCOMPARE(Mode(target), mode_t(0644));
            break;
        case LinkToNothing:
            QCOMPARE(QFileInfo(lock).symLinkTarget(), target);
            QVERIFY(!QFileInfo::exists(target)); // not made through the link
            break;
        case Folder:
            QVERIFY(QFileInfo(lock).isDir());
            break;
        case Pipe: {
            struct stat st {};
            QVERIFY(::lstat(QFile::encodeName(lock).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
            break;
        }
        case UnusableFile:
            SetMode(lock, 0644);
            QCOMPARE(env.ReadFile("data/client.lock"), QByteArray("kept"));
            break;
        }
    }

    // Modes before the start (0: missing) and after it, of the data folder, the database,
    // the settings and another file of the user's in the folder.
    void dataFolderIsTheUsersAlone_data() {
        QTest::addColumn<int>("folderBefore");
        QTest::addColumn<int>("databaseBefore");
        QTest::addColumn<int>("settingsBefore");
        QTest::addColumn<int>("otherBefore");
        QTest::addColumn<int>("otherAfter");
        QTest::newRow("a new installation") << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("made under the usual umask") << 0755 << 0644 << 0644 << 0644 << 0600;
        QTest::newRow("open to the group") << 0770 << 0660 << 0640 << 0440 << 0400;
        QTest::newRow("already the user's alone") << 0700 << 0600 << 0600 << 0400 << 0400;
    }

    void dataFolderIsTheUsersAlone() {
        QFETCH(int, folderBefore);
        QFETCH(int, databaseBefore);
        QFETCH(int, settingsBefore);
        QFETCH(int, otherBefore);
        QFETCH(int, otherAfter);
        TClientProcessEnv env;
        env.UseShippedParams();
        const QString data = env.Path("data");
        const QString database = env.Path("data/database.sqlite");
        const QString other = env.Path("data/notes.txt");
        if (folderBefore != 0) {
            env.WriteFile("data/database.sqlite", QByteArray()); // an empty file: a new database
            env.WriteFile("data/settings.ini", "[main]\r\n");
            env.WriteFile("data/notes.txt", "mine");
            SetMode(database, mode_t(databaseBefore));
            SetMode(env.Path("data/settings.ini"), mode_t(settingsBefore));
            SetMode(other, mode_t(otherBefore));
            SetMode(data, mode_t(folderBefore));
        }

        auto client = env.Start();
        QVERIFY2(WaitFor([&] { return env.MainWindowUp() || client->state() == QProcess::NotRunning; }),
                 "the main window never came up");
        QCOMPARE(client->state(), QProcess::Running);
        Stop(*client);
        QVERIFY(env.Prompts().isEmpty());

        QCOMPARE(Mode(data), mode_t(0700));
        QVERIFY(QFileInfo(database).size() > 0); // the program did make its tables there
        QCOMPARE(Mode(database), mode_t(0600));
        QCOMPARE(Mode(env.Path("data/settings.ini")), mode_t(0600));
        QCOMPARE(Mode(env.Path("data/client.lock")), mode_t(0600));
        QCOMPARE(Mode(other), mode_t(otherAfter));

        // Each change is logged with its file; nothing is logged when nothing changed.
        const QByteArray log = env.ReadFile("debug/main.log");
        const bool widerBefore = (folderBefore & 077) != 0;
        QCOMPARE(log.contains("narrowed"), widerBefore);
        if (widerBefore) {
            for (const QString& path : {data, database, other}) {
                QVERIFY2(log.contains(QStringLiteral("rights of %1").arg(path).toUtf8()), log.constData());
            }
        }
    }

    void sharedDatabaseKeepsTheRightsOfItsPlace() {
        TClientProcessEnv env;
        env.UseShippedParams();
        QTemporaryDir shared; // a folder for several users
        SetMode(shared.path(), 0775);
        const QString kept = shared.filePath("kept.sqlite");
        const QString made = shared.filePath("made.sqlite");
        QFile(kept).open(QIODevice::WriteOnly);
        SetMode(kept, 0664);

        // A database chosen there, then one that does not exist yet.
        for (const QString& database : {kept, made}) {
            env.WriteFile("data/settings.ini", "[main]\r\ndatabase=" + database.toUtf8() + "\r\n");
            SetMode(env.Path("data"), 0755);
            auto client = env.Start();
            QVERIFY2(WaitFor([&] { return env.MainWindowUp() || client->state() == QProcess::NotRunning; }),
                     "the main window never came up");
            QCOMPARE(client->state(), QProcess::Running);
            Stop(*client);
            // The socket of a copy that was stopped stays behind: gone before the next start.
            QFile::remove(env.RuntimeDir() + "/tarneya-TzrmMainForm.sock");
            QVERIFY(QFileInfo(database).size() > 0);
            QCOMPARE(Mode(env.Path("data")), mode_t(0700)); // the program's own folder only
        }
        QCOMPARE(Mode(shared.path()), mode_t(0775));
        QCOMPARE(Mode(kept), mode_t(0664));
        QCOMPARE(Mode(made), mode_t(0644)); // as the umask has it
        QVERIFY(!QFileInfo::exists(env.Path("data/database.sqlite")));
        QVERIFY(env.Prompts().isEmpty());
    }

    void withoutASessionRuntimeFolderNothingIsLeftInTheSharedTemporaryFolder() {
        TClientProcessEnv env;
        env.UseShippedParams();
        env.Unset(QStringLiteral("XDG_RUNTIME_DIR"));
        QTemporaryDir temp;
        SetMode(temp.path(), 01777); // shared by every user, as the real one
        QProcessEnvironment over;
        over.insert(QStringLiteral("TMPDIR"), temp.path());

        auto first = env.Start(over);
        const QString runtime = env.Path("data/runtime");
        QVERIFY2(WaitFor([&] { return QFileInfo::exists(runtime + "/tarneya-TzrmMainForm.sock"); }),
                 "the main window never came up");
        // The instance lock and the window's socket live there: a second copy finds the first.
        auto second = env.Start(over);
        QVERIFY(Ends(*second));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(env.Activations(), 1);
        Stop(*first);

        QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                             QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(Mode(runtime), mode_t(0700));
        QVERIFY(QFileInfo::exists(runtime + "/TAVIR_MELTIRA_INSTALL_MUTEX.lock"));
    }
};

QTEST_GUILESS_MAIN(DataFolderTest)
#include "DataFolderTest.moc"
