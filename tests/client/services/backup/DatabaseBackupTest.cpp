// Backups and restores of the client's data: what an archive holds, how its description
// reads (also from the older form), and how a restore puts files and database back.
#include "client/services/backup/ArchiveText.h"
#include "client/services/backup/BackupFormat.h"
#include "client/services/backup/DatabaseBackup.h"
#include "client/services/data/EmailAccount.h"
#include "client/services/data/SqliteConnection.h"
#include "tests/client/services/backup/BackupTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Runs TDatabaseBackup against real files: a test fills catalogs and profiles below its own root,
// takes or hand-builds an archive, then reads the entries back or changes the data and restores.
// Results are judged from outside the class, by entry names and bytes, files on disk, profile
// names and the error text. The return value and GetError are checked apart, because a restore can
// succeed and still have something to tell. The fixture is built anew for each test, so tests
// share no state.
class DatabaseBackupTest : public ::testing::Test {
protected:
    // The same name gives the same path on each call, so tests call this again instead of keeping
    // the path in a variable.
    QString Archive(const QString& name = QStringLiteral("copy.backup")) const {
        return root.Folder(QStringLiteral("archives")) + QLatin1Char('/') + name;
    }
    // Makes an archive with the given entries (name, bytes) in this order.
    QString MakeArchive(const QList<QPair<QString, QByteArray>>& entries,
                        const QString& name = QStringLiteral("made.backup")) {
        // Goes round TDatabaseBackup on purpose, so an archive can hold what Backup would not
        // write, such as a list naming an entry that is absent.
        TZipArchive archive;
        for (const auto& [entry, bytes] : entries) {
            archive.AddBytes(entry, bytes);
        }
        archive.SaveToFile(Archive(name));
        return Archive(name);
    }
    // The raw file is compared, so a rewrite shows even if the rows would read the same.
    QByteArray DatabaseBytes() const { return ReadBytes(DatabasePath()); }

    // Declared before the backup object, so it is built first and destroyed last.
    TBackupRoot root;
    TDatabaseBackup backup;
};

TEST_F(DatabaseBackupTest, WithoutReportsOnlyTheDescriptionAndTheDatabase) {
    const QString catalog = root.Folder("out");
    // A report does exist here, so its absence from the archive comes from the false argument and
    // not from an empty catalog.
    WriteBytes(catalog + "/J1.xml", "report");
    root.AddProfile("Перше", catalog);
    ASSERT_TRUE(backup.Backup(Archive(), QString(), false)) << backup.GetError().toStdString();
    EXPECT_EQ(EntryNames(Archive()), QStringList({"info.txt", "database.sqlite"}));
    // The exact bytes matter: an empty comment leaves no "comment=" line, and each line ends in
    // CRLF.
    EXPECT_EQ(EntryBytes(Archive(), "info.txt"), QByteArray("revision=3\r\nfiles=0\r\n"));
    EXPECT_TRUE(backup.GetError().isEmpty());
}

TEST_F(DatabaseBackupTest, ReportsAskedForButNoneFound) {
    root.AddProfile("Перше", root.Folder("empty"));
    ASSERT_TRUE(backup.Backup(Archive(), QString(), true));
    // No "files.txt" is written when no report is found, although reports were asked for.
    EXPECT_EQ(EntryNames(Archive()), QStringList({"info.txt", "database.sqlite"}));
    EXPECT_EQ(backup.GetInfo(Archive()).FilesCount, 0);
}

TEST_F(DatabaseBackupTest, ReportsOfSharedCatalogsGoInOnceInCatalogOrder) {
    const QString out = root.Folder("out");
    const QString dks = root.Folder("dks");
    WriteBytes(out + "/top.xml", "top");
    WriteBytes(out + "/sub/inner.rpl", "inner");
    // Two folders below the catalog is too deep: the search takes the catalog itself and one level
    // of subfolders. Of the five files written here three qualify; "note.txt" falls out by its
    // extension, while "D.XML" shows that the extension's case does not matter.
    WriteBytes(out + "/sub/deeper/too-deep.xml", "deep");
    WriteBytes(out + "/note.txt", "not a report");
    WriteBytes(dks + "/D.XML", "dks");
    root.AddProfile("Перше", out, QString(), dks);
    // If the trailing slash made this a second catalog, "top.xml" and "inner.rpl" would go in
    // twice and the count would be 5, not 3.
    root.AddProfile("Друге", out + "/"); // the same catalog spelled otherwise
    ASSERT_TRUE(backup.Backup(Archive(), QString(), true)) << backup.GetError().toStdString();

    // Catalogs keep their order, "out" before "dks"; within "out" the file of the subfolder
    // precedes "top.xml".
    const QStringList paths = {out + "/sub/inner.rpl", out + "/top.xml", dks + "/D.XML"};
    QStringList expected;
    for (const QString& p : paths) {
        expected << ReportEntryName(p);
    }
    expected << "files.txt" << "info.txt" << "database.sqlite";
    EXPECT_EQ(EntryNames(Archive()), expected);
    EXPECT_EQ(EntryBytes(Archive(), ReportEntryName(out + "/top.xml")), QByteArray("top"));
    const QByteArray list = EntryBytes(Archive(), "files.txt");
    EXPECT_TRUE(list.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(ParseFilesList(ArchiveTextLines(list)).size(), 3);
    // An empty path names no archive, yet the count must agree with the one read from the archive
    // just made.
    EXPECT_EQ(backup.GetInfo(QString()).FilesCount, 3);
    EXPECT_EQ(backup.GetInfo(Archive()).FilesCount, 3);
}

TEST_F(DatabaseBackupTest, CommentsGoOnOneLineAndComeBackAsLines) {
    ASSERT_TRUE(backup.Backup(Archive("c.backup"), QStringLiteral("рядок 1\r\nрядок 2"), false));
    const TBackupInfo info = backup.GetInfo(Archive("c.backup"));
    EXPECT_EQ(info.Comment, QStringLiteral("рядок 1\r\nрядок 2"));
    EXPECT_EQ(info.Revision, 3);
    EXPECT_EQ(info.BackupSize, QFileInfo(Archive("c.backup")).size());
    EXPECT_GT(info.CreationDate, 0);
    // In "info.txt" the line break of the comment is stored as a tab, which keeps one setting per
    // line; GetInfo turns the tab back into CRLF. The text takes one byte per Cyrillic letter,
    // unlike the UTF-8 of the source.
    EXPECT_TRUE(EntryBytes(Archive("c.backup"), "info.txt").startsWith("comment=\xF0\xFF\xE4\xEE\xEA 1\t"));

    ASSERT_TRUE(backup.Backup(Archive("e.backup"), QString(), false));
    EXPECT_EQ(backup.GetInfo(Archive("e.backup")).Comment, QString());
    EXPECT_FALSE(EntryBytes(Archive("e.backup"), "info.txt").contains("comment"));
}

TEST_F(DatabaseBackupTest, OlderArchivesDescribeThemselvesThroughTheirFileList) {
    const QString old = MakeArchive({{"AAA", "x"}, {"BBB", "y"},
                                     {"files.txt", "AAA=/o/a.xml\r\nBBB=/o/b.xml\r\n"},
                                     {"comment.txt", "\xF1\xF2\xE0\xF0\xE8\xE9\r\n\xEA\xEE\xEC\xE5\xED\xF2\xE0\xF0"},
                                     {"info.txt", "files=0\r\n"},
                                     {"database.sqlite", "not read here"}},
                                    "old.backup");
    // With no "revision" line the revision is 0 and "files=0" is not believed: the count 2 comes
    // from the two lines of "files.txt". The comment comes from "comment.txt", and each of its
    // lines gets a CRLF, also the last, which has none in the entry.
    const TBackupInfo info = backup.GetInfo(old);
    EXPECT_EQ(info.Revision, 0);
    EXPECT_EQ(info.FilesCount, 2);
    EXPECT_EQ(info.Comment, QStringLiteral("старий\r\nкоментар\r\n"));

    // The same "info.txt" without a list is an error, because an archive with no revision has no
    // other source for its count.
    const QString noList = MakeArchive({{"info.txt", "files=0\r\n"}}, "nolist.backup");
    try {
        backup.GetInfo(noList);
        // Reached only if GetInfo did not throw; the catch is written out because the message is
        // checked too.
        FAIL() << "no error";
    } catch (const EClientError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Файл files.txt не знайдено в архіві"));
    }
    EXPECT_THROW(backup.GetInfo(Archive("missing.backup")), EClientError);
}

TEST_F(DatabaseBackupTest, RestorePutsFilesAndDatabaseBackAndCreatesFolders) {
    const QString out = root.Folder("out");
    WriteBytes(out + "/top.xml", "top");
    WriteBytes(out + "/sub/inner.rpl", "inner");
    root.AddProfile("Збережене", out);
    ASSERT_TRUE(backup.Backup(Archive(), QStringLiteral("коментар"), true));

    // Everything changes after the backup: files gone, catalog gone, another profile.
    QDir(out).removeRecursively();
    root.AddProfile("Пізніше", root.Folder("later"));
    // A fresh object, so the restore can lean only on the archive and not on anything remembered
    // from the backup.
    TDatabaseBackup restore;
    ASSERT_TRUE(restore.Restore(Archive())) << restore.GetError().toStdString();
    EXPECT_TRUE(restore.GetError().isEmpty());
    EXPECT_EQ(ReadBytes(out + "/top.xml"), QByteArray("top"));
    EXPECT_EQ(ReadBytes(out + "/sub/inner.rpl"), QByteArray("inner"));
    // The later profile must be gone: the database is replaced as a whole, not merged.
    EXPECT_EQ(root.ProfileNames(), QStringList{QStringLiteral("Збережене")});
}

TEST_F(DatabaseBackupTest, ADamagedDatabaseIsReplacedByTheRestore) {
    root.AddProfile("Збережене", QString());
    ASSERT_TRUE(backup.Backup(Archive(), QString(), false));
    // These bytes lack the SQLite header, so the restore must not depend on reading the database
    // it replaces.
    WriteBytes(DatabasePath(), QByteArray(8192, '\x13'));
    ASSERT_TRUE(backup.Restore(Archive())) << backup.GetError().toStdString();
    EXPECT_EQ(root.ProfileNames(), QStringList{QStringLiteral("Збережене")});
}

TEST_F(DatabaseBackupTest, WithoutAFileListOnlyTheDatabaseIsRestored) {
    root.AddProfile("Збережене", root.Folder("out"));
    ASSERT_TRUE(backup.Backup(Archive(), QString(), false));
    root.AddProfile("Пізніше", root.Folder("later"));
    // A missing "files.txt" counts as nothing to put back, not as a failure.
    ASSERT_TRUE(backup.Restore(Archive()));
    EXPECT_TRUE(backup.GetError().isEmpty());
    EXPECT_EQ(root.ProfileNames(), QStringList{QStringLiteral("Збережене")});
}

TEST_F(DatabaseBackupTest, AFileThatCannotBeWrittenIsNamedAndTheRestGoesOn) {
    const QString out = root.Folder("out");
    WriteBytes(out + "/good.xml", "good");
    WriteBytes(out + "/sub/blocked.xml", "blocked");
    root.AddProfile("Збережене", out);
    ASSERT_TRUE(backup.Backup(Archive(), QString(), true));
    QDir(out).removeRecursively();
    // A plain file where the subfolder should be: its report cannot be written (also for
    // root, whom no permission stops).
    WriteBytes(out + "/sub", "a file, not a folder");
    root.AddProfile("Пізніше", root.Folder("later"));

    // True together with an error text is partial success: a report that fails does not hold back
    // the database, so a caller has to look at GetError even after true.
    ASSERT_TRUE(backup.Restore(Archive()));
    EXPECT_EQ(backup.GetError(),
              QStringLiteral("Не вдалося відновити файли: \r\n") + out + "/sub/blocked.xml");
    EXPECT_EQ(ReadBytes(out + "/good.xml"), QByteArray("good"));
    EXPECT_EQ(root.ProfileNames(), QStringList{QStringLiteral("Збережене")});
}

TEST_F(DatabaseBackupTest, AMissingListedEntryStopsTheRestoreBeforeAnythingIsWritten) {
    const QString out = root.Folder("out");
    root.AddProfile("Поточне", out);
    // Taken while the only added profile points at "out", so the archive's own database covers
    // both listed paths.
    const QByteArray before = DatabaseBytes();
    // A database with the same catalog, so only the missing entry stops the restore.
    const QString archive = MakeArchive(
        {{ReportEntryName(out + "/a.xml"), "a"},
         {"files.txt", (ReportEntryName(out + "/a.xml") + "=" + out + "/a.xml\r\nLOST=" + out +
                        "/b.xml\r\n").toUtf8()},
         {"info.txt", "revision=3\r\nfiles=2\r\n"},
         {"database.sqlite", before}});
    // Makes the current database differ from the one in the archive; otherwise a wrongly restored
    // copy would pass the comparison below.
    root.AddProfile("Пізніше", root.Folder("later"));
    const QByteArray current = DatabaseBytes();

    EXPECT_FALSE(backup.Restore(archive));
    EXPECT_EQ(backup.GetError(), QStringLiteral("Файл LOST не знайдено в архіві"));
    EXPECT_EQ(DatabaseBytes(), current);
    // The entry for "a.xml" is present and listed first, so its absence on disk shows that the
    // whole list is checked before the first write.
    EXPECT_FALSE(QFile::exists(out + "/a.xml"));

    const QString noDatabase = MakeArchive({{"info.txt", "files=0\r\n"}}, "nodb.backup");
    EXPECT_FALSE(backup.Restore(noDatabase));
    EXPECT_EQ(backup.GetError(), QStringLiteral("Файл бази даних не знайдено в архіві"));
    EXPECT_FALSE(backup.Restore(Archive("missing.backup")));
    EXPECT_EQ(backup.GetError(), QStringLiteral("Файл не знайдено: ") + Archive("missing.backup"));
    // One comparison covers all three refused restores, since none of them may touch the database.
    EXPECT_EQ(DatabaseBytes(), current);
}

TEST_F(DatabaseBackupTest, BackingUpOverAnArchiveReplacesItOnlyWhenTheNewOneIsComplete) {
    WriteBytes(Archive(), "previous archive");
    SetDatabasePath(root.Path() + "data/gone/none.sqlite"); // no database to copy
    EXPECT_FALSE(backup.Backup(Archive(), QString(), false));
    EXPECT_FALSE(backup.GetError().isEmpty());
    // The failed backup must leave the older file byte for byte, which rules out writing straight
    // into the chosen name.
    EXPECT_EQ(ReadBytes(Archive()), QByteArray("previous archive"));

    SetDatabasePath(root.Path() + "data/database.sqlite");
    root.AddProfile("Перше", QString());
    ASSERT_TRUE(backup.Backup(Archive(), QString(), false));
    EXPECT_EQ(EntryNames(Archive()), QStringList({"info.txt", "database.sqlite"}));
    // Also shows that no working file of either backup stays beside the archive.
    EXPECT_EQ(FilesBelow(root.Home() + "archives"), QStringList{"copy.backup"});

    // A folder under the chosen name: the final rename fails and is reported as a failure.
    WriteBytes(Archive("folder.backup") + "/kept.txt", "kept");
    EXPECT_FALSE(backup.Backup(Archive("folder.backup"), QString(), false));
    EXPECT_TRUE(backup.GetError().contains(QStringLiteral("перейменувати")))
        << backup.GetError().toStdString();
    EXPECT_EQ(ReadBytes(Archive("folder.backup") + "/kept.txt"), QByteArray("kept"));
}

TEST_F(DatabaseBackupTest, TheLogTellsWhatReplacedWhat) {
    const QString log = DebugDir() + "backup.log";
    struct Case {
        const char* what;
        QByteArray before; // the file under the chosen name (empty: none)
    } cases[] = {{"a new file", {}}, {"over an older archive", "previous archive"}};
    for (const Case& c : cases) {
        QFile::remove(Archive());
        if (!c.before.isEmpty()) {
            WriteBytes(Archive(), c.before);
        }
        // Starts the log afresh, so the lines read below belong to this backup alone.
        QFile::remove(log);
        ASSERT_TRUE(backup.Backup(Archive(), QString(), false)) << c.what;
        const QString lines = QString::fromUtf8(ReadBytes(log));
        const QString size = QString::number(QFileInfo(Archive()).size());
        EXPECT_TRUE(lines.contains(QStringLiteral("архів переіменовано в %1 (%2 bytes)\r\n").arg(Archive(), size)))
            << c.what << ": " << lines.toStdString();
        // For the second case the line must carry the old file's size, 16 bytes for "previous
        // archive", and not that of the new archive.
        EXPECT_EQ(lines.contains(QStringLiteral("попередній файл видалено %1 (%2 bytes)\r\n")
                                     .arg(Archive())
                                     .arg(c.before.size())),
                  !c.before.isEmpty())
            << c.what << ": " << lines.toStdString();
        // The shorter text also catches a removal line with another path or size, which the exact
        // match would overlook when no line is expected.
        EXPECT_EQ(lines.contains(QStringLiteral("попередній файл")), !c.before.isEmpty()) << c.what;
    }
}

TEST_F(DatabaseBackupTest, MailPasswordsOfAnotherUserReadAsEmptyAndTheUserIsTold) {
    root.AddProfile("Перше", QString());
    TEmailAccount account;
    account.Email = "buh@example.test";
    account.SMTPPassword = "secret";
    ASSERT_TRUE(InsertEmailAccount(account));
    ASSERT_TRUE(backup.Backup(Archive(), QString(), false));
    const QString archive = Archive();

    // Another user on another machine: a new root with its own protection key.
    TBackupRoot other;
    const QString moved = other.Path() + "copy.backup";
    ASSERT_TRUE(QFile::copy(archive, moved));
    TDatabaseBackup restore;
    // Unreadable passwords do not fail the restore: the account arrives with its address, its
    // password is empty, and the error text asks the user to enter it again.
    ASSERT_TRUE(restore.Restore(moved));
    EXPECT_TRUE(restore.GetError().contains(QStringLiteral("Введіть паролі знову")))
        << restore.GetError().toStdString();
    TEmailAccounts accounts;
    ASSERT_TRUE(LoadEmailAccounts(accounts));
    EXPECT_EQ(accounts.first().Email, QStringLiteral("buh@example.test"));
    EXPECT_EQ(accounts.first().SMTPPassword, QString());
}

} // namespace
