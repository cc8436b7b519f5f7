// Archives written here are read by other zip readers (unzip, Python's zipfile), and
// archives made by another writer (Python's zipfile, stored and deflated) are read here.
#include "client/services/backup/BackupFormat.h"
#include "client/services/backup/DatabaseBackup.h"
#include "tests/client/services/backup/BackupTestSupport.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// An absolute path, so PATH has no say in which Python runs; unzip is looked up by name instead.
const QString kPython = QStringLiteral("/usr/bin/python3");

// Runs a program; its standard output, or a failure of the test.
QByteArray RunTool(const QString& program, const QStringList& arguments) {
    // No shell is involved: each argument reaches the program as it stands, so paths and the
    // Python source passed after -c need no quoting.
    QProcess process;
    process.start(program, arguments);
    // These checks are EXPECT_ because ASSERT_ returns without a value, which a function returning
    // QByteArray cannot do. After a failure the caller therefore goes on with whatever output
    // there was.
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Python's reader: every entry's CRC checked, then "name<TAB>size" lines.
const char* kPythonList = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    for i in z.infolist():
        print(i.filename + "\t" + str(len(z.read(i))))
)";

// Python's writer: argv[1] the archive, then name=file pairs; odd entries deflated.
const char* kPythonWrite = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for n, pair in enumerate(sys.argv[2:]):
        name, path = pair.split("=", 1)
        method = zipfile.ZIP_DEFLATED if n % 2 else zipfile.ZIP_STORED
        z.write(path, name, compress_type=method)
)";

// A missing tool fails the test in SetUp, before its body runs, and each test gets a root of its
// own.
class InteropTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(kPython).isExecutable()) << "python3 is not installed";
        ASSERT_FALSE(QStandardPaths::findExecutable("unzip").isEmpty()) << "unzip is not installed";
    }
    TBackupRoot root;
};

TEST_F(InteropTest, ArchivesWrittenHereAreReadByUnzipAndPython) {
    const QString out = root.Folder("out");
    // A long run of one letter packs to very little, so the 50000 checked below can only be the
    // unpacked size.
    WriteBytes(out + "/J0100115.xml", QByteArray(50000, 'a'));
    WriteBytes(out + QStringLiteral("/звіт.rpl"), "rpl");
    root.AddProfile("Перше", out);
    const QString archive = root.Path() + "interop.backup";
    TDatabaseBackup backup;
    ASSERT_TRUE(backup.Backup(archive, QStringLiteral("коментар"), true));

    const QByteArray test = RunTool("unzip", {"-t", archive});
    EXPECT_TRUE(test.contains("No errors detected")) << test.toStdString();

    const QStringList lines =
        QString::fromUtf8(RunTool(kPython, {"-c", kPythonList, archive})).split('\n', Qt::SkipEmptyParts);
    // Two reports, files.txt, info.txt and the database, in archive order. The assertion stops the
    // test before the fixed indexes below could run past a shorter list.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], ReportEntryName(out + "/J0100115.xml") + "\t50000");
    EXPECT_TRUE(lines[2].startsWith("files.txt\t"));
    EXPECT_TRUE(lines[3].startsWith("info.txt\t"));
    EXPECT_EQ(lines[4], "database.sqlite\t" + QString::number(QFileInfo(DatabasePath()).size()));

    // The debug pack keeps the non-ASCII file names readable elsewhere.
    TZipArchive pack;
    pack.AddBytes(QStringLiteral("помилки.log"), "log");
    pack.SaveToFile(root.Path() + "debug.zip");
    // Python decodes an entry name as UTF-8 only if the entry's flag says so, and as code page 437
    // otherwise, so this comparison also covers the flag. The three bytes of "log" give the 3.
    EXPECT_EQ(QString::fromUtf8(RunTool(kPython, {"-c", kPythonList, root.Path() + "debug.zip"})),
              QStringLiteral("помилки.log\t3\n"));
}

TEST_F(InteropTest, ArchivesMadeByPythonAreReadAndRestoredHere) {
    const QString out = root.Folder("out");
    // Added before the database is copied: the archived database must know this catalog for the
    // restore to accept a file in it.
    root.AddProfile("З іншого архіватора", out);
    const QString source = root.Folder("source");
    WriteBytes(source + "/report.xml", QByteArray(30000, 'q'));
    WriteBytes(source + "/files.txt", ("\xEF\xBB\xBF" "R1=" + out + "/report.xml\r\n").toUtf8());
    // 0xE7 is "з" in Windows-1251 and, followed by a space, is not valid UTF-8. The comment
    // expected below thus depends on the reader handling that encoding.
    WriteBytes(source + "/info.txt", "comment=\xE7 Python\r\nrevision=3\r\nfiles=1\r\n");
    QFile::copy(DatabasePath(), source + "/database.sqlite");
    // Added after the copy, so this profile is in the live database only; its absence at the end
    // shows that the database was replaced.
    root.AddProfile("Пізніше", root.Folder("later"));

    const QString archive = root.Path() + "python.backup";
    // The order sets the methods, counting from 0: the report (0) and info.txt (2) are stored,
    // files.txt (1) and the database (3) are deflated. Reordering the pairs changes what is
    // covered.
    RunTool(kPython, {"-c", kPythonWrite, archive, "R1=" + source + "/report.xml",
                  "files.txt=" + source + "/files.txt", "info.txt=" + source + "/info.txt",
                  "database.sqlite=" + source + "/database.sqlite"});
    TDatabaseBackup backup;
    const TBackupInfo info = backup.GetInfo(archive);
    EXPECT_EQ(info.Comment, QStringLiteral("з Python"));
    EXPECT_EQ(info.FilesCount, 1);
    ASSERT_TRUE(backup.Restore(archive)) << backup.GetError().toStdString();
    // The report comes back at the path files.txt gives for R1, not at the source path it was
    // packed from.
    EXPECT_EQ(ReadBytes(out + "/report.xml"), QByteArray(30000, 'q'));
    EXPECT_EQ(root.ProfileNames(), QStringList{QStringLiteral("З іншого архіватора")});
}

} // namespace
