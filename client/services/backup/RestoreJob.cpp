/*
 * Restores reports and the database from a backup archive in two steps that share the job's state.
 * Prepare copies the archive into a working folder, unpacks and checks the database, and builds
 * the plan of report files from the archive's list and the catalogs found in that database. The
 * confirmation methods only read that plan. Execute needs a successful Prepare; it writes the
 * planned files one by one and replaces the database last. Cancelling sets a flag that Poll turns
 * into an exception, and both steps turn exceptions into a false result with a text in FError.
 */
#include "client/services/backup/RestoreJob.h"

#include "client/services/backup/ArchiveText.h"
#include "client/services/backup/BackupFormat.h"
#include "client/services/backup/ReplacingFile.h"
#include "client/services/core/CorePath.h"
#include "client/services/core/ExceptionText.h"
#include "client/services/core/Log.h"
#include "client/services/core/PrivateTemp.h"
#include "client/services/core/Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

namespace {

const QString kBackupLog = QStringLiteral("backup");
// Refused files listed in the message of a restore that was not asked; the rest are counted.
constexpr int kLinesShown = 10;

void Log(const QString& text) {
    WriteLog(text, kBackupLog);
}

// A step stopped by the user (the text says what was done).
class ERestoreCancelled : public EClientError {
public:
    using EClientError::EClientError;
};

// Lets the window messages run between files when the restore runs on the window's thread.
void RunMessages() {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread()) {
        QCoreApplication::processEvents();
    }
}

// The first kLinesShown lines, one a line, and the count of the others.
QString Listed(const QStringList& lines) {
    // With 13 lines, the first 10 are shown and the last line counts the other 3.
    QString shown = lines.mid(0, kLinesShown).join(QStringLiteral("\r\n"));
    if (lines.size() > kLinesShown) {
        shown += QStringLiteral("\r\n... і ще %1").arg(lines.size() - kLinesShown);
    }
    return shown;
}

// Backups hold flat entry names only; an archive with a folder, a parent step, a drive or
// a link among its entries was not made as a backup and is refused whole.
void RefuseUnsafeEntries(TZipArchive& archive) {
    // The alternatives match a slash or backslash anywhere, the names "." and "..", a drive prefix
    // such as "C:", and an empty name. A name that merely contains dots, such as "a..b", passes.
    static const QRegularExpression unsafe(QStringLiteral("[/\\\\]|^\\.\\.?$|^[A-Za-z]:|^$"));
    for (const TArchiveItemPtr& item : archive.Items()) {
        if (unsafe.match(item->GetName()).hasMatch() || item->IsLink()) {
            throw EClientError(QStringLiteral("Архів містить запис \"%1\", якого не буває в "
                                              "резервній копії, тому нічого не відновлено.")
                                   .arg(ShownPath(item->GetName())));
        }
    }
}

// Writes one report file whole (a temporary file renamed over the old one; a file not
// finished, also one stopped by Poll, is removed). The place is checked again right before
// the folders are made and again before the file is written.
void WriteReportFile(const TPlannedFile& file, const TRestoreRules& rules,
                     const std::function<void()>& poll) {
    // Each look builds its own check object, so nothing one object holds is carried over to the
    // look made after the folders exist.
    QString refusal = TRestoreTargetCheck(rules).Refusal(file.Path);
    const QString folder = QFileInfo(file.Path).path();
    if (refusal.isEmpty() && !QDir().mkpath(folder)) {
        refusal = QStringLiteral("не вдалося створити теку %1").arg(folder);
    }
    if (refusal.isEmpty()) {
        refusal = TRestoreTargetCheck(rules).Refusal(file.Path);
    }
    if (!refusal.isEmpty()) {
        throw EClientError(refusal);
    }
    TReplacingFile out(file.Path);
    file.Item->CopyTo(&out.File(), kMaxEntryBytes, poll);
    out.Commit();
}

// The database entry unpacked into Target (never past the entry cap).
void UnpackDatabase(const TArchiveItemPtr& item, const QString& target,
                    const std::function<void()>& poll) {
    QFile file(target);
    // NewOnly makes the open fail when the file already exists, so an existing file is never
    // written over.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        throw EClientError(
            QStringLiteral("Не вдалося створити файл %1: %2").arg(target, file.errorString()));
    }
    item->CopyTo(&file, kMaxEntryBytes, poll);
    // Flushing here brings out a write error, such as a full disk, that would otherwise pass
    // unnoticed when the destructor closes the file.
    if (!file.flush()) {
        throw EClientError(
            QStringLiteral("Не вдалося записати файл %1: %2").arg(target, file.errorString()));
    }
    Log(QStringLiteral("файл бази даних (%1) зчитано з архіву").arg(kDatabaseEntry));
}

TArchiveItemPtr DatabaseEntry(TZipArchive& archive) {
    const TArchiveItemPtr item = archive.FindItem(kDatabaseEntry);
    if (!item) {
        throw EClientError(QStringLiteral("Файл бази даних не знайдено в архіві"));
    }
    return item;
}

// The archive's own entries, which hold no report file.
bool IsOwnEntry(const QString& name) {
    for (const QString& own : {kFilesEntry, kInfoEntry, kDatabaseEntry, kCommentEntry}) {
        if (SameEntryName(name, own)) {
            return true;
        }
    }
    return false;
}

// The part before the last slash: "/out/x/a.xml" gives "/out/x". A path without a slash comes back
// whole, since left() with a negative length returns the full string.
QString FolderOf(const QString& path) {
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

} // namespace

// Indexes the entries by folded name, then takes the listed files in order through the checks: the
// entry exists, the path is new, the place is allowed, the size fits. A file that fails one of the
// last two goes to Refusals with its reason and planning goes on, while a missing entry raises and
// ends the plan.
TRestorePlan PlanReportFiles(TZipArchive& Archive, const QStringList& Catalogs,
                             const TRestoreRules& Rules, const std::function<void()>& Poll) {
    TRestorePlan plan;
    // The first entry of each name, keyed as names compare.
    QHash<QString, TArchiveItemPtr> entries;
    const QList<TArchiveItemPtr> items = Archive.Items();
    entries.reserve(items.size());
    for (const TArchiveItemPtr& item : items) {
        const QString key = FoldedEntryName(item->GetName());
        // QHash::insert would overwrite the value of an existing key, so this test is what keeps
        // the first of several entries with the same folded name.
        if (!entries.contains(key)) {
            entries.insert(key, item);
        }
    }
    const TArchiveItemPtr list = entries.value(FoldedEntryName(kFilesEntry));
    // An archive without a list is not an error: the empty plan lets the job go on and restore the
    // database alone.
    if (!list) {
        WriteLog(QStringLiteral("файл %1 не знайдено в архіві").arg(kFilesEntry),
                 QStringLiteral("general"));
        return plan;
    }
    const QStringList lines = ArchiveTextLines(list->ReadAll(kMaxTextBytes));
    Log(QStringLiteral("зчитано %1, кількість файлів %2").arg(kFilesEntry).arg(lines.size()));
    const TCatalogIndex catalogs(Catalogs);
    TRestoreTargetCheck check(Rules);
    QHash<QString, qsizetype> targetIndex; // catalog -> its place in plan.Targets
    QSet<QString> paths;
    // One name a line (Latin case folded), so each entry is used once.
    const TFileEntries listed = ParseFilesList(lines);
    plan.Files.reserve(listed.size());
    for (const auto& [name, path] : listed) {
        // The default Poll is an empty std::function, and calling one raises
        // std::bad_function_call.
        if (Poll) {
            Poll();
        }
        const TArchiveItemPtr item = entries.value(FoldedEntryName(name));
        if (!item) {
            throw EClientError(
                QStringLiteral("Файл %1 не знайдено в архіві").arg(ShownPath(name)));
        }
        // A path is recorded before it is checked, so a repeated path is neither refused twice nor
        // given a second chance through another entry. The comparison is of the exact text.
        if (paths.contains(path)) {
            continue;
        }
        paths.insert(path);
        QString catalog;
        // This looks at the name and the path and also fills in catalog, which the grouping below
        // relies on. The target check further down runs only for a path that passed here, and it
        // is what sets replaces.
        QString refusal = IsOwnEntry(name)
                              ? QStringLiteral("запис %1 не є файлом звіту: %2").arg(name, ShownPath(path))
                              : RestorePathRefusal(path, catalogs, Rules, &catalog);
        bool replaces = false;
        if (refusal.isEmpty()) {
            refusal = check.Refusal(path, &replaces);
        }
        // Size() is the size the archive declares; an entry of exactly kMaxEntryBytes still
        // passes. The copy itself is given the same limit when the file is written.
        if (refusal.isEmpty() && item->Size() > kMaxEntryBytes) {
            refusal = QStringLiteral("запис %1 завеликий (%2 байтів): %3")
                          .arg(ShownPath(name))
                          .arg(item->Size())
                          .arg(path);
        }
        if (!refusal.isEmpty()) {
            plan.Refusals << refusal;
            continue;
        }
        auto place = targetIndex.constFind(catalog);
        if (place == targetIndex.constEnd()) {
            // The size before the append is the index the new target will have: the first catalog
            // gets 0, the second 1. Files of a catalog already met are added to its existing
            // target, even when other catalogs come between them in the list.
            place = targetIndex.insert(catalog, plan.Targets.size());
            plan.Targets.append({catalog, 0, 0, {}});
        }
        // This reference holds for the current pass only, because a later append to Targets may
        // move the elements.
        TRestoreTarget& target = plan.Targets[*place];
        ++target.Files;
        target.Bytes += item->Size();
        if (replaces) {
            target.Replaced << path;
        }
        plan.Bytes += item->Size();
        plan.Files.append({path, catalog, item, replaces});
    }
    return plan;
}

TRestoreJob::TRestoreJob(const QString& FileName)
    : TRestoreJob(FileName, TRestoreRules::Current(), DatabasePath()) {}

TRestoreJob::TRestoreJob(const QString& FileName, const TRestoreRules& Rules,
                         const QString& Database)
    : FFileName(FileName), FRules(Rules), FDatabase(Database) {}

// The destructor is defined here because the header only declares TPrivateWorkFolder, and
// unique_ptr needs the complete type to delete it.
TRestoreJob::~TRestoreJob() {
    // The items read from the copy go before the working folder that holds it.
    FPlan = TRestorePlan();
    FArchive.reset();
    FWork.reset();
}

// Call this only inside a catch block: it reads the exception being handled. It returns false so
// that a step can end with "return Fail()".
bool TRestoreJob::Fail() {
    FError = ExceptionText(std::current_exception());
    Log(QStringLiteral("помилка відновлення файлу %1: %2").arg(FFileName, FError));
    return false;
}

// Called by the steps and, through the poll callback, while entries are copied, so the exception
// is raised on the thread of the step and not on the one that called Cancel. The flag is never
// cleared, so a cancelled job stays cancelled.
void TRestoreJob::Poll() const {
    if (!FCancelled) {
        return;
    }
    if (!FPrepared) {
        throw ERestoreCancelled(QStringLiteral("Відновлення скасовано, нічого не змінено."));
    }
    // FWritten counts finished files only: a cancel during the third of 8 files, after two were
    // written, reports 2 of 8.
    throw ERestoreCancelled(QStringLiteral("Відновлення скасовано. Відновлено файлів звітів і "
                                           "квитанцій: %1 з %2; базу даних не змінено.")
                                .arg(FWritten)
                                .arg(FPlan.Files.size()));
}

// Adds up the planned sizes by folder, then appends the database's folder as a need of its own.
// Files of 10 and 20 bytes in /out become one need of 30 bytes for /out. The sizes of files that
// will be replaced are not subtracted.
QString TRestoreJob::SpaceRefusal() const {
    QList<TSpaceNeed> needs;
    needs.reserve(FPlan.Targets.size() + 1);
    QHash<QString, qsizetype> folders; // a file's folder -> its place in needs
    for (const TPlannedFile& file : FPlan.Files) {
        const QString folder = FolderOf(file.Path);
        auto place = folders.constFind(folder);
        if (place == folders.constEnd()) {
            place = folders.insert(folder, needs.size());
            needs.append({folder, 0});
        }
        needs[*place].Bytes += file.Item->Size();
    }
    // The database counts with the real size of the unpacked file, so this method is of use only
    // after UnpackDatabase has run.
    needs.append({FolderOf(QFileInfo(FDatabase).absoluteFilePath()), QFileInfo(FUnpacked).size()});
    // The :: is required: inside the class, the plain name would find this method and not the free
    // function.
    return ::SpaceRefusal(needs, FRules);
}

// The order matters: entry names are checked before anything is unpacked, the database is checked
// before its catalogs are used, and the plan must exist before its space can be added up. An
// exception from any step ends in Fail.
bool TRestoreJob::Prepare() {
    FError.clear();
    const auto poll = [this] { Poll(); };
    try {
        if (!QFileInfo(FFileName).isFile()) {
            throw EClientError(QStringLiteral("Файл не знайдено: %1").arg(FFileName));
        }
        Log(QStringLiteral("----відновлення: %1").arg(FFileName));
        // The chosen file is copied first, so nothing changes it under the reader.
        FWork = std::make_unique<TPrivateWorkFolder>(QStringLiteral("restore"));
        const QString copy = FWork->File(QStringLiteral("archive.zip"));
        if (!QFile::copy(FFileName, copy)) {
            throw EClientError(QStringLiteral("Не вдалося скопіювати файл %1").arg(FFileName));
        }
        // The copy above runs in one call without polling, so a cancel made during it takes effect
        // here.
        Poll();
        FArchive = std::make_unique<TZipArchive>();
        FArchive->OpenPrivate(copy);
        RefuseUnsafeEntries(*FArchive);

        // The database is unpacked only when its declared size fits beside the copy.
        const TArchiveItemPtr database = DatabaseEntry(*FArchive);
        const QString room = ::SpaceRefusal({{FWork->Path(), database->Size()}}, FRules);
        if (!room.isEmpty()) {
            throw EClientError(room);
        }
        FUnpacked = FWork->File(kDatabaseEntry);
        UnpackDatabase(database, FUnpacked, poll);
        FChecked = CheckArchivedDatabase(FUnpacked);
        Poll();
        FPlan = PlanReportFiles(*FArchive, FChecked.Catalogs, FRules, poll);
        const QString space = SpaceRefusal();
        if (!space.isEmpty()) {
            throw EClientError(space);
        }
        Log(QStringLiteral("до відновлення: файлів %1 (%2 bytes) у каталогах %3, база даних "
                           "(%4 bytes)")
                .arg(FPlan.Files.size())
                .arg(FPlan.Bytes)
                .arg(FPlan.Targets.size())
                .arg(QFileInfo(FUnpacked).size()));
        // Set last, so that a Prepare that fails before this point does not open the way for
        // Execute. From here on Poll also words its note for a restore under way.
        FPrepared = true;
        return true;
    } catch (...) {
        return Fail();
    }
}

// Builds the question as paragraphs parted by blank lines. The sentence on report files appears
// only when some are planned, and the one on refused files only when there are any, so a
// database-only restore shows just the first and last paragraphs.
QString TRestoreJob::ConfirmationText() const {
    QStringList parts;
    parts << QStringLiteral("Поточні профілі підприємств буде замінено даними з резервної копії.");
    if (!FPlan.Targets.isEmpty()) {
        // Two catalogs with 2 and 1 files to replace give 3, the number of lines marked as
        // replaced in the list below the question.
        int replaced = 0;
        for (const TRestoreTarget& target : FPlan.Targets) {
            replaced += int(target.Replaced.size());
        }
        QString files = QStringLiteral("Файли звітів і квитанцій (%1, разом %2) буде записано до "
                                       "каталогів, перелічених нижче.")
                            .arg(FPlan.Files.size())
                            .arg(ShownSize(FPlan.Bytes));
        if (replaced > 0) {
            files += QStringLiteral(" Наявні файли, позначені \"буде замінено\" (%1), буде "
                                    "замінено файлами з резервної копії.")
                         .arg(replaced);
        }
        parts << files;
    }
    if (!FPlan.Refusals.isEmpty()) {
        parts << QStringLiteral("Файли, місце яких не дозволене (%1), не буде відновлено; їх "
                                "перелічено в кінці списку.")
                     .arg(FPlan.Refusals.size());
    }
    parts << QStringLiteral("Продовжити відновлення?");
    return parts.join(QStringLiteral("\r\n\r\n"));
}

// Each catalog line is followed by its indented replaced files; new files are covered by the count
// alone. A catalog with 5 files, 2 of them replacing others, gives three lines.
QStringList TRestoreJob::ConfirmationLines() const {
    QStringList lines;
    for (const TRestoreTarget& target : FPlan.Targets) {
        lines << QStringLiteral("%1 (файлів: %2, %3)")
                     .arg(ShownPath(target.Catalog))
                     .arg(target.Files)
                     .arg(ShownSize(target.Bytes));
        for (const QString& path : target.Replaced) {
            lines << QStringLiteral("    буде замінено: %1").arg(ShownPath(path));
        }
    }
    if (!FPlan.Refusals.isEmpty()) {
        lines << QStringLiteral("Не буде відновлено, бо місце не дозволене:");
        for (const QString& refusal : FPlan.Refusals) {
            lines << QStringLiteral("    ") + ShownPath(refusal);
        }
    }
    return lines;
}

QString TRestoreJob::WriteReportFiles() {
    const auto poll = [this] { Poll(); };
    QString failed;
    for (const TPlannedFile& file : FPlan.Files) {
        Poll();
        try {
            WriteReportFile(file, FRules, poll);
            // Reached only after the file was renamed into place, so failed files are not counted.
            ++FWritten;
            Log(QStringLiteral("файл відновлено %1").arg(file.Path));
        } catch (const ERestoreCancelled&) {
            // A cancel must leave the loop. Without this clause the general one below would log it
            // as a failed file and go on to the next.
            throw;
        } catch (...) {
            Log(QStringLiteral("файл не відновлено %1 через помилку %2")
                    .arg(file.Path, ExceptionText(std::current_exception())));
            // Each path brings its own line break in front, so the list can follow directly after
            // the heading that Execute puts before it.
            failed += QStringLiteral("\r\n") + file.Path;
        }
        // When the restore shares the window's thread, this is where a call to Cancel from a
        // window handler can come in; the Poll at the top of the loop then acts on it.
        RunMessages();
    }
    return failed;
}

// Does all its refusing before the first write: an unprepared job, refused files without
// SkipRefused, and too little space. After that, a single report file that fails becomes a note,
// while a cancel or a database error fails the step and leaves the files already written in place.
bool TRestoreJob::Execute(bool SkipRefused) {
    FError.clear();
    FWritten = 0;
    try {
        if (!FPrepared) {
            throw EClientError(QStringLiteral("Архів не перевірено перед відновленням"));
        }
        if (!SkipRefused && !FPlan.Refusals.isEmpty()) {
            throw EClientError(QStringLiteral("Архів містить файли, які не можна відновити, тому "
                                              "нічого не відновлено:\r\n%1")
                                   .arg(Listed(FPlan.Refusals)));
        }
        // The disks may have filled since the question.
        const QString space = SpaceRefusal();
        if (!space.isEmpty()) {
            throw EClientError(space);
        }
        const QString failed = WriteReportFiles();
        // The last point where a cancel counts. ReplaceDatabase takes no poll callback, so a
        // cancel made later no longer stops the restore.
        Poll();
        ReplaceDatabase(FUnpacked, FDatabase);
        Log(QStringLiteral("базу даних %1 відновлено (%2 bytes)")
                .arg(FDatabase)
                .arg(FileSizeByName(FDatabase)));

        QStringList notes;
        if (!failed.isEmpty()) {
            notes << QStringLiteral("Не вдалося відновити файли: %1").arg(failed);
        }
        if (!FPlan.Refusals.isEmpty()) {
            // The log gets every refusal, while the message is shortened by Listed: of 12
            // refusals, 12 are logged and 10 shown, with a count of 2.
            for (const QString& refusal : FPlan.Refusals) {
                Log(QStringLiteral("файл не відновлено: %1").arg(refusal));
            }
            notes << QStringLiteral("Не відновлено файли, місце яких не дозволене:\r\n%1")
                         .arg(Listed(FPlan.Refusals));
        }
        if (FChecked.UnreadablePasswords > 0) {
            // Passwords are protected for the user who saved them; here they read as empty.
            notes << QStringLiteral("Паролі поштових скриньок з резервної копії захищено для "
                                    "іншого користувача, тому їх не можна прочитати (облікових "
                                    "записів: %1). Введіть паролі знову в налаштуваннях "
                                    "поштових скриньок.")
                         .arg(FChecked.UnreadablePasswords);
            Log(QStringLiteral("паролі поштових скриньок не відкриваються: %1")
                    .arg(FChecked.UnreadablePasswords));
        }
        // On success FError carries the notes, so a caller should read Error() after a true result
        // too. With no notes the join gives an empty string.
        FError = notes.join(QStringLiteral("\r\n\r\n"));
        Log(QStringLiteral("архів успішно відновлено: ") + FFileName);
        return true;
    } catch (...) {
        return Fail();
    }
}
