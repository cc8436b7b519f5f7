// Runs cut short in the middle of a backup, a restore or a settings write: their large
// files are only ever in the program's private folder or claimed there, nothing reaches
// the shared temporary folder, and the next start removes what they left. A working
// folder that a running client holds is left alone.
#include "client/services/backup/DatabaseBackup.h"
#include "client/services/core/PrivateTemp.h"
#include "client/services/core/SettingsFile.h"
#include "tests/client/services/backup/BackupTestSupport.h"

#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

QByteArray Incompressible(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(20240229);
    for (char& c : bytes) {
        c = char(random.generate() & 0xFF);
    }
    return bytes;
}

// Every entry of the private folder, locks and empty folders included.
QStringList PrivateEntries() {
    return QDir(PrivateTempDir())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The files of the data folder apart from the private folder.
QStringList DataFiles() {
    QStringList files = FilesBelow(DataDir());
    files.removeIf([](const QString& f) { return f.startsWith(QLatin1String("tmp/")); });
    return files;
}

class InterruptedRun : public ::testing::Test {
protected:
    void SetUp() override {
        savedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", shared.toUtf8());
    }
    void TearDown() override { qputenv("TMPDIR", savedTemp); }

    TBackupRoot root;
    QString shared = root.Folder("shared-tmp"); // stands for the shared temporary folder
    QByteArray savedTemp;
};

TEST_F(InterruptedRun, LeftoversStayPrivateAndGoAtTheNextStart) {
    const QString out = root.Folder("out");
    WriteBytes(out + "/big.xml", Incompressible(2 << 20));
    root.AddProfile("Перше", out);
    const QString archives = root.Folder("archives");
    const QString ready = archives + "/ready.backup";
    TDatabaseBackup backup;
    ASSERT_TRUE(backup.Backup(ready, QString(), true)) << backup.GetError().toStdString();
    const QString settings = DataDir() + "settings.ini";
    WriteIniValue(settings, "main", "kept", "value");
    const QByteArray settingsBefore = ReadBytes(settings);
    const QByteArray database = ReadBytes(DatabasePath());
    const QStringList dataFiles = DataFiles();

    // Each run is killed at its first large write: the archive being written, the copy of
    // the archive being restored, the new settings file.
    struct Case {
        const char* what;
        QStringList arguments;
    } cases[] = {
        {"a backup", {"1048576", "backup", archives + "/new.backup"}},
        {"a restore", {"1048576", "restore", ready}},
        {"a settings write", {"65536", "settings", "200000"}},
    };
    for (const Case& c : cases) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QStringLiteral(INTERRUPTED_RUN_PATH), c.arguments);
        ASSERT_TRUE(run.waitForFinished(120000)) << c.what;
        ASSERT_EQ(run.exitStatus(), QProcess::CrashExit) << c.what << ": not cut short";

        EXPECT_EQ(FilesBelow(shared), QStringList()) << c.what;
        EXPECT_EQ(DataFiles(), dataFiles) << c.what;
        EXPECT_FALSE(PrivateEntries().isEmpty()) << c.what; // what it left is in there

        EXPECT_GT(RemoveStaleTemporaries(), 0) << c.what;
        EXPECT_EQ(PrivateEntries(), QStringList()) << c.what;
        EXPECT_EQ(FilesBelow(archives), QStringList{"ready.backup"}) << c.what;
        EXPECT_EQ(FilesBelow(out), QStringList{"big.xml"}) << c.what;
        EXPECT_EQ(ReadBytes(settings), settingsBefore) << c.what;
        EXPECT_EQ(ReadBytes(DatabasePath()), database) << c.what;
    }
}

TEST_F(InterruptedRun, AFolderARunningClientHoldsIsLeftAlone) {
    // Another client, and this one.
    QProcess other;
    other.start(QStringLiteral(INTERRUPTED_RUN_PATH), {"0", "hold"});
    ASSERT_TRUE(other.waitForReadyRead(60000));
    const QString held = QString::fromLocal8Bit(other.readLine()).trimmed();
    TPrivateWorkFolder own(QStringLiteral("restore"));
    WriteBytes(own.File("archive.zip"), "in use");

    EXPECT_EQ(RemoveStaleTemporaries(), 0);
    EXPECT_EQ(FilesBelow(held), QStringList{"held"});
    EXPECT_EQ(ReadBytes(own.File("archive.zip")), QByteArray("in use"));

    // Once the other client is killed, its folder is a leftover.
    other.kill();
    other.waitForFinished();
    EXPECT_EQ(RemoveStaleTemporaries(), 1);
    EXPECT_FALSE(QFileInfo::exists(held));
    EXPECT_EQ(ReadBytes(own.File("archive.zip")), QByteArray("in use"));
}

} // namespace
