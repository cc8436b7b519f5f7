// Archives made to harm: a restore of any of them writes nothing outside its own
// temporary folder, leaves the catalog as it was and keeps the database.
#include "client/services/backup/BackupFormat.h"
#include "client/services/backup/DatabaseBackup.h"
#include "tests/client/services/backup/BackupTestSupport.h"
#include "tests/client/services/backup/RawZip.h"

#include <gtest/gtest.h>

namespace {

// Every file of the root except the logs, which the restore itself writes.
QStringList RootFiles(const TBackupRoot& root) {
    QStringList files = FilesBelow(root.Path());
    files.removeIf([](const QString& f) { return f.startsWith(QLatin1String("debug/")); });
    return files;
}

TEST(HostileArchive, NothingIsWrittenAndTheDatabaseIsKept) {
    TBackupRoot root;
    // The restores' working folders go below the root, where the test can see them.
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", root.Folder("tmp").toUtf8());
    const QString out = root.Folder("out");
    const QString outside = root.Folder("outside");
    WriteBytes(outside + "/target.xml", "must stay");
    QFile::link(outside + "/target.xml", out + "/planted.xml");
    root.AddProfile("Ціль", out);
    const QByteArray database = ReadBytes(DatabasePath()); // sound, with the catalog "out"

    auto listed = [](const QByteArray& name, const QString& path) {
        return TRawEntry{"files.txt", "\xEF\xBB\xBF" + name + "=" + path.toUtf8() + "\r\n"};
    };
    const TRawEntry info{"info.txt", "revision=3\r\nfiles=1\r\n"};
    const TRawEntry db{"database.sqlite", database};
    const TRawEntry report{"R", "<xml/>"};
    struct Case {
        const char* what;
        QList<TRawEntry> entries;
        const char* reason; // a part of the error text
    } cases[] = {
        {"parent steps", {report, listed("R", out + "/../outside/evil.xml"), info, db}, ".."},
        {"absolute path outside the catalogs", {report, listed("R", outside + "/evil.xml"), info, db},
         "поза каталогами"},
        {"relative path", {report, listed("R", "out/evil.xml"), info, db}, "не є повним"},
        {"drive form", {report, listed("R", "C:\\out\\evil.xml"), info, db}, "Windows"},
        {"network form", {report, listed("R", "\\\\server\\share\\evil.xml"), info, db}, "Windows"},
        {"another kind of file", {report, listed("R", out + "/evil.sh"), info, db}, ".xml"},
        {"an entry that is a link",
         {{"R", outside.toUtf8() + "/target.xml", false, -1, kLinkMode},
          listed("R", out + "/link.xml"), info, db},
         "R"},
        {"a link already in the catalog", {report, listed("R", out + "/planted.xml"), info, db},
         "посилання"},
        {"a report of 4 GiB declared size",
         {{"R", QByteArray(4096, 'x'), true, 0xFFFFFFF0LL}, listed("R", out + "/big.xml"), info, db},
         "завеликий"},
        {"a database that is no SQLite file",
         {report, listed("R", out + "/ok.xml"), info, {"database.sqlite", "MZ this is a program"}},
         "SQLite"},
        {"a damaged database",
         {report, listed("R", out + "/ok.xml"), info,
          {"database.sqlite", database.left(100) + QByteArray(database.size() - 100, '\x5A')}},
         "базою даних"},
        {"a database of 4 GiB declared size",
         {report, listed("R", out + "/ok.xml"), info,
          {"database.sqlite", QByteArray(4096, 'x'), true, 0xFFFFFFF0LL}},
         "межу"},
        {"an entry name with a parent step", {{"../evil.xml", "x"}, info, db}, "../evil.xml"},
        {"an absolute entry name", {{"/tmp/evil.xml", "x"}, info, db}, "/tmp/evil.xml"},
    };
    const QStringList before = RootFiles(root);
    for (const Case& c : cases) {
        WriteBytes(root.Path() + "hostile.backup", RawZip(c.entries));
        const QStringList expected = RootFiles(root);
        TDatabaseBackup backup;
        EXPECT_FALSE(backup.Restore(root.Path() + "hostile.backup")) << c.what;
        EXPECT_TRUE(backup.GetError().contains(QString::fromUtf8(c.reason)))
            << c.what << ": " << backup.GetError().toStdString();
        EXPECT_EQ(RootFiles(root), expected) << c.what;
        EXPECT_EQ(ReadBytes(DatabasePath()), database) << c.what;
        EXPECT_EQ(ReadBytes(outside + "/target.xml"), QByteArray("must stay")) << c.what;
        EXPECT_TRUE(QFileInfo(out + "/planted.xml").isSymLink()) << c.what;
        QFile::remove(root.Path() + "hostile.backup");
    }
    EXPECT_EQ(RootFiles(root), before);
    EXPECT_EQ(FilesBelow(root.Path() + "tmp"), QStringList()); // every working folder gone
    qputenv("TMPDIR", savedTemp);
}

} // namespace
