// One restore of a backup archive, in two steps so that the restore window can show what
// would be written and ask before anything is:
// - Prepare copies the chosen file into a working folder of the program's private folder
//   (never the shared temporary folder) and checks everything there: the entries, the
//   database (a sound SQLite database) and the place of every listed report file;
// - Execute writes the planned report files (each replaced whole) and then replaces the
//   database in one write transaction.
// What a restore will write is known before it writes anything: the sum of the entries it
// uses, checked against the free space of every disk it writes to. A step can be cancelled
// from another thread.
// Neither step touches a widget or the configuration (the rules and the database path are
// taken when the job is made), so both may run on a thread of their own.
#pragma once

#include "client/services/backup/DatabaseCopy.h"
#include "client/services/backup/RestorePaths.h"
#include "client/services/backup/ZipArchive.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class TPrivateWorkFolder;

// One report file a restore writes.
struct TPlannedFile {
    QString Path;
    QString Catalog; // the catalog that holds it
    TArchiveItemPtr Item;
    bool Replaces = false; // a file is there now
};

// A catalog that receives report files: how many, how many bytes, and the files there now
// that they replace.
struct TRestoreTarget {
    QString Catalog;
    int Files = 0;
    qint64 Bytes = 0;
    QStringList Replaced;
};

struct TRestorePlan {
    QList<TPlannedFile> Files;     // in the list's order, each path and each entry once
    QList<TRestoreTarget> Targets; // in the order of their first file
    QStringList Refusals;          // the listed files that may not be written, with the reason
    qint64 Bytes = 0;              // what the files come to together
};

// The report files listed in the archive's "files.txt", each checked: in the archive, not
// too large, its place allowed by Rules within Catalogs (the restored profiles' catalogs).
// An entry gives one file at most: names that differ only in Latin case are one name (the
// first line counts), and the archive's own entries ("database.sqlite" and the texts) are
// no report files. The entries and the catalogs are looked up through indexes, so a list of
// any length is planned in one pass. Poll, when given, runs between lines and may raise to
// stop. No list: an empty plan. Raises EClientError for a damaged list or a listed entry
// that is missing from the archive.
TRestorePlan PlanReportFiles(TZipArchive& Archive, const QStringList& Catalogs,
                             const TRestoreRules& Rules, const std::function<void()>& Poll = {});

class TRestoreJob {
public:
    // The rules and the database of this user and program.
    explicit TRestoreJob(const QString& FileName);
    TRestoreJob(const QString& FileName, const TRestoreRules& Rules, const QString& Database);
    ~TRestoreJob();
    TRestoreJob(const TRestoreJob&) = delete;
    TRestoreJob& operator=(const TRestoreJob&) = delete;

    // False with the reason in Error() (and in the log) when the archive cannot be
    // restored, or when the files and the database would not fit on their disks; nothing
    // outside the working folder is written.
    bool Prepare();
    const TRestorePlan& Plan() const { return FPlan; }
    // The question for the user before Execute, above a list (Confirmation lines) of every
    // target catalog with its file count and size, each followed by the files there that
    // will be replaced, and then the files that will not be restored.
    QString ConfirmationText() const;
    QStringList ConfirmationLines() const;
    // Writes the planned files, then the database, after checking again that they fit.
    // Refused files are skipped when SkipRefused is set (the user saw them named);
    // otherwise any refused file fails the restore before anything is written. False with
    // the reason in Error() on a failure; true with notes in Error() when some files were
    // not written or refused, or the mail passwords of the restored accounts cannot be
    // opened here.
    bool Execute(bool SkipRefused);
    const QString& Error() const { return FError; }

    // Stops Prepare or Execute from any thread, at the next chunk of a file: the file being
    // written is removed, no other is begun, the database stays as it was, and the step
    // returns false with a note of what was done.
    void Cancel() { FCancelled = true; }
    bool Cancelled() const { return FCancelled; }

private:
    bool Fail();
    // Raises the note of a cancelled step when Cancel was called.
    void Poll() const;
    // The report files and the database against the free space of their disks.
    QString SpaceRefusal() const;
    // Writes the planned files; a file that fails is logged and listed (each path after
    // CR LF) and the others go on.
    QString WriteReportFiles();

    QString FFileName;
    TRestoreRules FRules;
    QString FDatabase;
    std::unique_ptr<TPrivateWorkFolder> FWork;
    std::unique_ptr<TZipArchive> FArchive;
    QString FUnpacked; // the database taken from the archive, in the working folder
    TCheckedDatabase FChecked;
    TRestorePlan FPlan;
    bool FPrepared = false;
    int FWritten = 0; // report files written by Execute
    std::atomic<bool> FCancelled{false};
    QString FError;
};
