// A backup taken while another client writes the database holds one consistent state of
// it: SQLite's integrity check passes and every batch of the writer is there whole.
#include "client/services/backup/DatabaseBackup.h"
#include "client/services/data/SqliteConnection.h"
#include "tests/client/services/backup/BackupTestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Ten receipts per batch, and the integrity check's verdict; the number of batches.
qlonglong ExpectConsistent(const QString& path, const char* what) {
    TSqliteConnection db(path, /*ReadOnly=*/true);
    QList<INamedValuesPtr> rows;
    db.Run(QStringLiteral("PRAGMA integrity_check"), {}, &rows);
    EXPECT_EQ(rows.first()->GetValue("integrity_check").toString(), QStringLiteral("ok")) << what;
    rows.clear();
    db.Run(QStringLiteral("select (select count(*) from TICKET) as N, (select cast(VALUE as "
                          "integer) from SETTINGS where PARAM='batches') as B"),
           {}, &rows);
    const qlonglong batches = rows.first()->GetValue("b").toLongLong();
    EXPECT_EQ(rows.first()->GetValue("n").toLongLong(), 10 * batches) << what;
    return batches;
}

// The writer's batch count as it stands in the database now.
qlonglong Batches(const QString& path) {
    TSqliteConnection db(path, /*ReadOnly=*/true);
    QList<INamedValuesPtr> rows;
    db.Run(QStringLiteral("select cast(VALUE as integer) as B from SETTINGS where PARAM='batches'"), {}, &rows);
    return rows.isEmpty() ? -1 : rows.first()->GetValue("b").toLongLong();
}

TEST(ConcurrentBackup, ABackupTakenWhileAnotherClientWritesRestoresConsistently) {
    TBackupRoot root;
    CreateQuery()->Exec(QStringLiteral("insert into SETTINGS(PARAM, VALUE) values('batches', '0')"));
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QStringLiteral(BACKUP_WRITER_PATH), {DatabasePath(), QStringLiteral("3000")});
    ASSERT_TRUE(writer.waitForStarted());
    // A slow start (a loaded machine, the sanitizers) must not let every backup pass before
    // the first batch: wait for the writer's word that it has committed one.
    ASSERT_TRUE(writer.waitForReadyRead(60000));

    QStringList archives;
    while (archives.size() < 6 && writer.state() == QProcess::Running) {
        const QString archive = root.Path() + QStringLiteral("during-%1.backup").arg(archives.size());
        TDatabaseBackup backup;
        ASSERT_TRUE(backup.Backup(archive, QString(), false)) << backup.GetError().toStdString();
        archives << archive;
        // Let the writer finish at least one more batch before the next backup, however
        // slow a loaded machine makes it.
        const qlonglong seen = Batches(DatabasePath());
        QElapsedTimer wait;
        wait.start();
        while (Batches(DatabasePath()) == seen && writer.state() == QProcess::Running && wait.elapsed() < 20000) {
            QThread::msleep(5);
        }
    }
    const bool overlapped = writer.state() == QProcess::Running;
    writer.kill();
    writer.waitForFinished();
    ASSERT_FALSE(archives.isEmpty());
    if (!overlapped) {
        GTEST_SKIP() << "the writer ended before the backups did";
    }

    QList<qlonglong> batches;
    for (const QString& archive : archives) {
        WriteBytes(root.Path() + "unpacked.sqlite", EntryBytes(archive, "database.sqlite"));
        batches << ExpectConsistent(root.Path() + "unpacked.sqlite", qPrintable(archive));
        QFile::remove(root.Path() + "unpacked.sqlite");
    }
    EXPECT_LT(batches.first(), batches.last()); // the writer wrote between the backups
    // And the last one restored over the database the writer left.
    TDatabaseBackup restore;
    ASSERT_TRUE(restore.Restore(archives.last())) << restore.GetError().toStdString();
    ExpectConsistent(DatabasePath(), "restored");
}

} // namespace
