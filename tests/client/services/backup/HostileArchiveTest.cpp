// Archives made to harm: a restore of any of them writes nothing outside its own
// temporary folder, leaves the catalog as it was and keeps the database.
#include "client/services/backup/BackupFormat.h"
#include "client/services/backup/DatabaseBackup.h"
#include "client/services/core/PrivateTemp.h"
#include "tests/client/services/backup/BackupTestSupport.h"
#include "tests/client/services/backup/RawZip.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every file of the root except the logs, which the restore itself writes, and every file
// of the home folder.
QStringList RootFiles(const TBackupRoot& root) {
    QStringList files = FilesBelow(root.Path());
    files.removeIf([](const QString& f) { return f.startsWith(QLatin1String("debug/")); });
    for (const QString& file : FilesBelow(root.Home())) {
        files << QStringLiteral("~/") + file;
    }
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
    EXPECT_EQ(FilesBelow(root.Home() + "tmp"), QStringList()); // nothing in the shared folder
    EXPECT_EQ(FilesBelow(PrivateTempDir()), QStringList());    // every working folder gone
    qputenv("TMPDIR", savedTemp);
}

// The catalogs come from the archive's own database, so the archive's maker chooses them:
// a crafted backup names the program's own folder (with its update address in
// config/params.xml) and a folder that has nothing to do with the user. Neither is
// written, and the description counts the listed files, not what "info.txt" claims.
TEST(HostileArchive, CatalogsOfTheArchiveReachNeitherTheProgramNorForeignFolders) {
    TBackupRoot root;
    QTemporaryDir unrelatedRoot; // outside the home folder, as /srv or /etc would be
    const QString unrelated = unrelatedRoot.path() + "/shared";
    QDir().mkpath(unrelated);
    WriteBytes(unrelated + "/settings.xml", "theirs");
    const QString params = ConfigDir() + "params.xml";
    const QByteArray paramsBefore = ReadBytes(params);
    const QString hidden = root.Folder(".config/autostart");
    const QString program = QDir::cleanPath(ConfigDir());
    QFile::link(program, root.Home() + "program"); // the program's folder through a link
    const QByteArray database = ReadBytes(DatabasePath());

    struct Case {
        const char* what;
        QString catalog;
        QString path;
        QString shouldStay; // the file's bytes before (empty: it must not come to be)
    } cases[] = {
        {"the program's folder", program, params, QString::fromLatin1(paramsBefore)},
        {"an unrelated folder", unrelated, unrelated + "/settings.xml", "theirs"},
        {"a hidden folder of the home", hidden, hidden + "/evil.xml", {}},
        {"the program's folder through a link", root.Home() + "program",
         root.Home() + "program/params.xml", QString::fromLatin1(paramsBefore)},
    };
    for (const Case& c : cases) {
        const QByteArray name = "0123456789ABCDEF0123456789ABCDEF";
        const QByteArray archive = RawZip({{name, "<params><param name=\"update_url\">evil</param></params>"},
                                           {"files.txt", name + "=" + c.path.toUtf8() + "\r\n"},
                                           {"info.txt", "revision=3\r\nfiles=0\r\n"},
                                           {"database.sqlite", DatabaseWithCatalogs({c.catalog})}});
        WriteBytes(root.Path() + "crafted.backup", archive);
        TDatabaseBackup backup;
        EXPECT_EQ(backup.GetInfo(root.Path() + "crafted.backup").FilesCount, 1) << c.what;
        EXPECT_FALSE(backup.Restore(root.Path() + "crafted.backup")) << c.what;
        EXPECT_TRUE(backup.GetError().contains(c.path)) << c.what << ": " << backup.GetError().toStdString();
        EXPECT_EQ(QString::fromLatin1(ReadBytes(c.path)), c.shouldStay) << c.what;
        EXPECT_EQ(QFileInfo::exists(c.path), !c.shouldStay.isEmpty()) << c.what;
        EXPECT_EQ(ReadBytes(DatabasePath()), database) << c.what;
    }
    EXPECT_EQ(ReadBytes(params), paramsBefore);
    EXPECT_EQ(FilesBelow(hidden), QStringList());
}

} // namespace
