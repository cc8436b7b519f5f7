// A restore in two steps: what the check and the plan tell before anything is written (the
// target catalogs with their counts, the refused files), what the writing step then does
// with the refused files, and a file list of 60,000 entries.
#include "client/services/backup/ArchiveText.h"
#include "client/services/backup/BackupFormat.h"
#include "client/services/backup/DatabaseBackup.h"
#include "client/services/backup/RestoreJob.h"
#include "tests/client/services/backup/BackupTestSupport.h"
#include "tests/client/services/backup/RawZip.h"

#include <gtest/gtest.h>

namespace {

// An archive of the given report files (path and bytes), listed in this order, with a
// database whose profiles have the given catalogs.
QString MakeArchive(const TBackupRoot& root, const QList<QPair<QString, QByteArray>>& files,
                    const QStringList& catalogs) {
    TZipArchive archive;
    TFileEntries entries;
    for (const auto& [path, bytes] : files) {
        archive.AddBytes(ReportEntryName(path), bytes);
        entries.append({ReportEntryName(path), path});
    }
    archive.AddBytes(kFilesEntry, FilesListBytes(entries));
    archive.AddBytes(kInfoEntry, "revision=3\r\nfiles=0\r\n");
    archive.AddBytes(kDatabaseEntry, DatabaseWithCatalogs(catalogs));
    const QString file = root.Path() + "made.backup";
    archive.SaveToFile(file);
    return file;
}

TEST(RestoreJob, NothingIsWrittenBeforeTheTargetsAndTheRefusedFilesAreKnown) {
    TBackupRoot root;
    const QString out = root.Folder("out");
    const QString dks = root.Folder("dks");
    const QString config = QDir::cleanPath(ConfigDir());
    const QString params = config + "/params.xml";
    const QByteArray paramsBefore = ReadBytes(params);
    const QString archive = MakeArchive(root,
                                        {{out + "/a.xml", "a"},
                                         {dks + "/d.xml", "d"},
                                         {params, "<params/>"},
                                         {out + "/sub/b.rpl", "b"}},
                                        {out, dks, config});
    const QByteArray database = ReadBytes(DatabasePath());

    TRestoreJob job(archive);
    ASSERT_TRUE(job.Prepare()) << job.Error().toStdString();
    ASSERT_EQ(job.Plan().Targets.size(), 2);
    EXPECT_EQ(job.Plan().Targets[0].Catalog, out);
    EXPECT_EQ(job.Plan().Targets[0].Files, 2);
    EXPECT_EQ(job.Plan().Targets[1].Catalog, dks);
    EXPECT_EQ(job.Plan().Targets[1].Files, 1);
    ASSERT_EQ(job.Plan().Refusals.size(), 1);
    EXPECT_TRUE(job.Plan().Refusals[0].contains(params));
    const QString question = job.Confirmation();
    for (const QString& part : {out + " (файлів: 2)", dks + " (файлів: 1)", params}) {
        EXPECT_TRUE(question.contains(part)) << question.toStdString();
    }
    // Only the private working folder has been written so far.
    EXPECT_EQ(FilesBelow(out), QStringList());
    EXPECT_EQ(FilesBelow(dks), QStringList());
    EXPECT_EQ(ReadBytes(DatabasePath()), database);

    // Without the user's word, a refused file stops the whole restore.
    TRestoreJob unasked(archive);
    ASSERT_TRUE(unasked.Prepare());
    EXPECT_FALSE(unasked.Execute(/*SkipRefused=*/false));
    EXPECT_TRUE(unasked.Error().contains(QStringLiteral("нічого не відновлено")));
    EXPECT_EQ(FilesBelow(out), QStringList());
    EXPECT_EQ(ReadBytes(DatabasePath()), database);

    // With it, the others are written and the refused one is named again.
    ASSERT_TRUE(job.Execute(/*SkipRefused=*/true));
    EXPECT_EQ(FilesBelow(out), QStringList({"a.xml", "sub/b.rpl"}));
    EXPECT_EQ(ReadBytes(dks + "/d.xml"), QByteArray("d"));
    EXPECT_EQ(ReadBytes(params), paramsBefore);
    EXPECT_TRUE(job.Error().contains(params)) << job.Error().toStdString();
    EXPECT_EQ(root.ProfileNames().size(), 3);
}

TEST(RestoreJob, AnArchiveOfSixtyThousandEntriesIsPlannedWhole) {
    TBackupRoot root;
    const QString out = root.Folder("out");
    root.AddProfile("Перше", out);
    constexpr int kEntries = 60000;
    // Written entry by entry, stored: packing 60,000 entries would be most of the time.
    QList<TRawEntry> entries;
    QStringList lines;
    for (int i = 0; i < kEntries; ++i) {
        const QString path = out + QStringLiteral("/s%1/r%2.xml").arg(i % 100).arg(i);
        const QString name = ReportEntryName(path);
        entries.append(TRawEntry{name.toLatin1(), QByteArray::number(i)});
        // Names are looked up without regard to Latin case.
        lines << (i % 2 ? name.toLower() : name) + QLatin1Char('=') + path;
    }
    entries.append(TRawEntry{"files.txt", Utf8BomText(lines)});
    entries.append(TRawEntry{"info.txt", "revision=3\r\nfiles=1\r\n"});
    entries.append(TRawEntry{"database.sqlite", ReadBytes(DatabasePath())});
    const QString file = root.Path() + "large.backup";
    WriteBytes(file, RawZip(entries));

    EXPECT_EQ(TDatabaseBackup().GetInfo(file).FilesCount, kEntries);
    TRestoreJob job(file);
    ASSERT_TRUE(job.Prepare()) << job.Error().toStdString();
    EXPECT_EQ(job.Plan().Refusals, QStringList());
    ASSERT_EQ(job.Plan().Targets.size(), 1);
    EXPECT_EQ(job.Plan().Targets[0].Files, kEntries);
    ASSERT_EQ(job.Plan().Files.size(), kEntries);
    for (const int i : {0, 1, 12345, kEntries - 1}) {
        const TPlannedFile& planned = job.Plan().Files[i];
        EXPECT_EQ(planned.Path, out + QStringLiteral("/s%1/r%2.xml").arg(i % 100).arg(i));
        EXPECT_EQ(planned.Item->ReadAll(), QByteArray::number(i));
    }
}

} // namespace
