// One restore of a backup archive, in two steps so that the restore window can show what
// would be written and ask before anything is:
// - Prepare copies the chosen file into a working folder of the program's private folder
//   (never the shared temporary folder) and checks everything there: the entries, the
//   database (a sound SQLite database) and the place of every listed report file;
// - Execute writes the planned report files (each replaced whole) and then replaces the
//   database in one write transaction.
// Neither step touches a widget or the configuration (the rules and the database path are
// taken when the job is made), so both may run on a thread of their own.
#pragma once

#include "client/services/backup/DatabaseCopy.h"
#include "client/services/backup/RestorePaths.h"
#include "client/services/backup/ZipArchive.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class TPrivateWorkFolder;

// One report file a restore writes.
struct TPlannedFile {
    QString Path;
    QString Catalog; // the catalog that holds it
    TArchiveItemPtr Item;
};

// A catalog that receives report files, and how many.
struct TRestoreTarget {
    QString Catalog;
    int Files = 0;
};

struct TRestorePlan {
    QList<TPlannedFile> Files;     // in the list's order, each path once
    QList<TRestoreTarget> Targets; // in the order of their first file
    QStringList Refusals;          // the listed files that may not be written, with the reason
};

// The report files listed in the archive's "files.txt", each checked: in the archive, not
// too large, its place allowed by Rules within Catalogs (the restored profiles' catalogs).
// The entries are looked up through an index, so a list of any length is planned in one
// pass. No list: an empty plan. Raises EClientError for a damaged list or a listed entry
// that is missing from the archive.
TRestorePlan PlanReportFiles(TZipArchive& Archive, const QStringList& Catalogs,
                             const TRestoreRules& Rules);

class TRestoreJob {
public:
    // The rules and the database of this user and program.
    explicit TRestoreJob(const QString& FileName);
    TRestoreJob(const QString& FileName, const TRestoreRules& Rules, const QString& Database);
    ~TRestoreJob();
    TRestoreJob(const TRestoreJob&) = delete;
    TRestoreJob& operator=(const TRestoreJob&) = delete;

    // False with the reason in Error() (and in the log) when the archive cannot be
    // restored; nothing outside the working folder is written.
    bool Prepare();
    const TRestorePlan& Plan() const { return FPlan; }
    // The question for the user before Execute: the catalogs with their file counts and
    // the files that will not be restored.
    QString Confirmation() const;
    // Writes the planned files, then the database. Refused files are skipped when
    // SkipRefused is set (the user saw them named); otherwise any refused file fails the
    // restore before anything is written. False with the reason in Error() on a failure;
    // true with notes in Error() when some files were not written or refused, or the mail
    // passwords of the restored accounts cannot be opened here.
    bool Execute(bool SkipRefused);
    const QString& Error() const { return FError; }

private:
    bool Fail();

    QString FFileName;
    TRestoreRules FRules;
    QString FDatabase;
    std::unique_ptr<TPrivateWorkFolder> FWork;
    std::unique_ptr<TZipArchive> FArchive;
    QString FUnpacked; // the database taken from the archive, in the working folder
    TCheckedDatabase FChecked;
    TRestorePlan FPlan;
    bool FPrepared = false;
    QString FError;
};
