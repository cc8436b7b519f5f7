// A restore in two steps: what the check and the plan tell before anything is written (the
// target catalogs with their counts and sizes, the refused files), how much it writes and
// where that must fit, what the writing step then does with the refused files, how either
// step is stopped, and a file list of 60,000 entries.
#include "client/services/backup/ArchiveText.h"
#include "client/services/backup/BackupFormat.h"
#include "client/services/backup/DatabaseBackup.h"
#include "client/services/backup/RestoreJob.h"
#include "client/services/core/PrivateTemp.h"
#include "tests/client/services/backup/BackupTestSupport.h"
#include "tests/client/services/backup/RawZip.h"

#include <gtest/gtest.h>

namespace {

// The archives of these tests, in the root.
QString MakeListedArchive(const TBackupRoot& root, const QList<QPair<QString, QByteArray>>& entries,
                          const QStringList& lines, const QStringList& catalogs) {
    const QString file = root.Path() + "made.backup";
    WriteListedArchive(file, entries, lines, catalogs);
    return file;
}

QString MakeArchive(const TBackupRoot& root, const QList<QPair<QString, QByteArray>>& files,
                    const QStringList& catalogs) {
    const QString file = root.Path() + "made.backup";
    WriteReportArchive(file, files, catalogs);
    return file;
}

// The files a restore may leave in a catalog: none whose name begins with "." (a temporary
// file not committed).
QStringList Unfinished(const QString& folder) {
    QStringList hidden;
    for (const QString& file : FilesBelow(folder)) {
        if (QFileInfo(file).fileName().startsWith(QLatin1Char('.'))) {
            hidden << file;
        }
    }
    return hidden;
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
    const QString question =
        job.ConfirmationText() + "\n" + job.ConfirmationLines().join(QLatin1Char('\n'));
    for (const QString& part : {out + " (файлів: 2, 2 Б)", dks + " (файлів: 1, 1 Б)", params}) {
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

// Entries are found whatever the Latin case of their name, and one compressed entry of
// 8 MiB is a few kilobytes: were each spelling of its name a file of its own, a small
// archive would write gigabytes. An entry gives one file at most, and the archive's own
// entries none.
TEST(RestoreJob, AnEntryGivesAtMostOneFile) {
    TBackupRoot root;
    const QString out = root.Folder("out");
    const QByteArray packed(8 << 20, 'z');
    struct Case {
        const char* what;
        QStringList lines;
        QStringList written;
        QStringList refused; // a part of each refusal
    } cases[] = {
        {"one name in four spellings",
         {"abcdef=" + out + "/1.xml", "Abcdef=" + out + "/2.xml", "aBCDEF=" + out + "/3.xml",
          "ABCDEF=" + out + "/4.xml"},
         {"1.xml"},
         {}},
        {"one name twice", {"abcdef=" + out + "/1.xml", "abcdef=" + out + "/2.xml"}, {"1.xml"}, {}},
        {"the archive's own entries",
         {"database.sqlite=" + out + "/db.xml", "INFO.TXT=" + out + "/info.xml",
          "files.txt=" + out + "/list.xml", "abcdef=" + out + "/1.xml"},
         {"1.xml"},
         {out + "/db.xml", out + "/info.xml", out + "/list.xml"}},
    };
    for (const Case& c : cases) {
        const QString file = MakeListedArchive(root, {{"abcdef", packed}}, c.lines, {out});
        ASSERT_LT(QFileInfo(file).size(), 1 << 20) << c.what;
        TRestoreJob job(file);
        ASSERT_TRUE(job.Prepare()) << c.what << ": " << job.Error().toStdString();
        EXPECT_EQ(job.Plan().Files.size(), c.written.size()) << c.what;
        EXPECT_EQ(job.Plan().Bytes, packed.size() * c.written.size()) << c.what;
        ASSERT_EQ(job.Plan().Refusals.size(), c.refused.size()) << c.what;
        for (qsizetype i = 0; i < c.refused.size(); ++i) {
            EXPECT_TRUE(job.Plan().Refusals[i].contains(c.refused[i]))
                << c.what << ": " << job.Plan().Refusals[i].toStdString();
        }
        ASSERT_TRUE(job.Execute(/*SkipRefused=*/true)) << c.what << ": " << job.Error().toStdString();
        EXPECT_EQ(FilesBelow(out), c.written) << c.what;
        // The window counts the names as the restore does.
        EXPECT_EQ(TDatabaseBackup().GetInfo(file).FilesCount, c.written.size() + c.refused.size())
            << c.what;
        QDir(out).removeRecursively();
        QDir().mkpath(out);
    }
}


// The rules of this user, seen through a double of the file systems: the folder Other
// lies on a disk of its own, and each disk has the free bytes given (-1: not known).
TRestoreRules WithDisks(const QString& other, qint64 mainFree, qint64 otherFree) {
    TRestoreRules rules = TRestoreRules::Current();
    const QByteArray prefix = QFile::encodeName(other);
    const auto onOther = [prefix](const QByteArray& path) {
        return path == prefix || path.startsWith(prefix + '/');
    };
    rules.Stat = [onOther](const QByteArray& path, struct stat* st, bool follow) {
        const int rc = SystemStat(path, st, follow);
        if (rc == 0 && onOther(path)) {
            st->st_dev += 1000;
        }
        return rc;
    };
    rules.FreeBytes = [onOther, mainFree, otherFree](const QByteArray& folder) -> qint64 {
        const qint64 free = onOther(folder) ? otherFree : mainFree;
        errno = free < 0 ? EIO : 0;
        return free;
    };
    return rules;
}

// What a restore writes is known before it writes anything: the sum of the entries it
// uses, by catalog and in all. Each disk it writes to must have room for what goes there,
// the catalogs on one disk together with the database; else nothing is written.
TEST(RestoreJob, WhatARestoreWritesMustFitOnEachDisk) {
    TBackupRoot root;
    const QString out = root.Folder("out");
    const QString dks = root.Folder("dks");
    const QString other = root.Folder("other");
    const QByteArray report(100 << 10, 'r');
    QList<QPair<QString, QByteArray>> files;
    for (const QString& folder : {out, dks, other}) {
        for (const char* name : {"/a.xml", "/sub/b.xml", "/c.xml"}) {
            files.append({folder + name, report});
        }
    }
    const QString archive = MakeArchive(root, files, {out, dks, other});
    const QByteArray database = ReadBytes(DatabasePath());
    const qint64 restored = EntryBytes(archive, kDatabaseEntry).size(); // the database to be
    constexpr qint64 kMiB = 1 << 20;
    struct Case {
        const char* what;
        qint64 mainFree;
        qint64 otherFree;
        QString refusal; // a part of it; empty: the restore fits
    } cases[] = {
        {"room everywhere", 10 * kMiB, 10 * kMiB, {}},
        // 600 KiB to the main disk: each catalog fits alone, not both.
        {"two catalogs that fit only apart", 500 << 10, 10 * kMiB, out + " бракує місця"},
        {"the other disk too small", 10 * kMiB, 200 << 10, other + " бракує місця"},
        {"exactly the room of each disk", (600 << 10) + restored, 300 << 10, {}},
        {"free space not known", -1, 10 * kMiB, "вільного місця"},
        {"no room even for the database", 1 << 10, 10 * kMiB, PrivateTempDir().chopped(1)},
    };
    for (const Case& c : cases) {
        TRestoreJob job(archive, WithDisks(other, c.mainFree, c.otherFree), DatabasePath());
        const bool prepared = job.Prepare();
        EXPECT_EQ(prepared, c.refusal.isEmpty()) << c.what << ": " << job.Error().toStdString();
        EXPECT_TRUE(job.Error().contains(c.refusal)) << c.what << ": " << job.Error().toStdString();
        if (prepared) {
            EXPECT_EQ(job.Plan().Bytes, 9 * report.size()) << c.what;
            ASSERT_EQ(job.Plan().Targets.size(), 3) << c.what;
            EXPECT_EQ(job.Plan().Targets[1].Catalog, dks) << c.what;
            EXPECT_EQ(job.Plan().Targets[1].Files, 3) << c.what;
            EXPECT_EQ(job.Plan().Targets[1].Bytes, 3 * report.size()) << c.what;
        }
        for (const QString& folder : {out, dks, other}) {
            EXPECT_EQ(FilesBelow(folder), QStringList()) << c.what;
        }
        EXPECT_EQ(ReadBytes(DatabasePath()), database) << c.what;
    }
}

// A restore stopped while it checks writes nothing; stopped while it writes, it keeps the
// files already whole, removes the one it was writing and keeps the database.
TEST(RestoreJob, ACancelledRestoreLeavesNoPartialFile) {
    TBackupRoot root;
    const QString out = root.Folder("out");
    const QByteArray report(1 << 20, 'r'); // many chunks
    const QStringList paths = {out + "/1.xml", out + "/2.xml", out + "/3.xml"};
    const QString archive = MakeArchive(root, {{paths[0], report}, {paths[1], report}, {paths[2], report}}, {out});
    root.AddProfile("Пізніше", root.Folder("later"));
    const QByteArray database = ReadBytes(DatabasePath());
    struct Case {
        const char* what;
        QString cancelAt; // the first look at this path stops the restore; empty: at once
        bool prepared;
        QStringList written;
        const char* note;
    } cases[] = {
        {"before the check", {}, false, {}, "нічого не змінено"},
        {"while the plan looks at the second file", paths[1], false, {}, "нічого не змінено"},
        {"while the second file is written", paths[1], true, {"1.xml"}, "Відновлено файлів звітів і квитанцій: 1 з 3; базу даних не змінено"},
    };
    for (const Case& c : cases) {
        TRestoreJob* running = nullptr;
        bool planned = false; // the plan's look at the path has passed
        TRestoreRules rules = TRestoreRules::Current();
        const QByteArray at = QFile::encodeName(c.cancelAt);
        rules.Stat = [&, at, prepared = c.prepared](const QByteArray& path, struct stat* st, bool follow) {
            if (running != nullptr && path == at) {
                if (!prepared || planned) {
                    running->Cancel();
                }
            }
            return SystemStat(path, st, follow);
        };
        TRestoreJob job(archive, rules, DatabasePath());
        if (c.cancelAt.isEmpty()) {
            job.Cancel();
        }
        running = &job;
        const bool ok = job.Prepare();
        EXPECT_EQ(ok, c.prepared) << c.what << ": " << job.Error().toStdString();
        planned = true;
        if (ok) {
            EXPECT_FALSE(job.Execute(/*SkipRefused=*/false)) << c.what;
        }
        EXPECT_TRUE(job.Cancelled()) << c.what;
        EXPECT_TRUE(job.Error().contains(QString::fromUtf8(c.note))) << c.what << ": " << job.Error().toStdString();
        EXPECT_EQ(FilesBelow(out), c.written) << c.what;
        EXPECT_EQ(Unfinished(out), QStringList()) << c.what;
        EXPECT_EQ(ReadBytes(DatabasePath()), database) << c.what;
        QDir(out).removeRecursively();
        QDir().mkpath(out);
    }
    EXPECT_EQ(FilesBelow(PrivateTempDir()), QStringList()); // every working folder gone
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
