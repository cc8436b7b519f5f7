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
// Lines listed in one message; the rest are counted.
constexpr int kLinesShown = 10;

void Log(const QString& text) {
    WriteLog(text, kBackupLog);
}

// Lets the window messages run between files when the restore runs on the window's thread.
void RunMessages() {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread()) {
        QCoreApplication::processEvents();
    }
}

// The first kLinesShown lines, one a line, and the count of the others.
QString Listed(const QStringList& lines) {
    QString shown = lines.mid(0, kLinesShown).join(QStringLiteral("\r\n"));
    if (lines.size() > kLinesShown) {
        shown += QStringLiteral("\r\n... і ще %1").arg(lines.size() - kLinesShown);
    }
    return shown;
}

// Backups hold flat entry names only; an archive with a folder, a parent step, a drive or
// a link among its entries was not made as a backup and is refused whole.
void RefuseUnsafeEntries(TZipArchive& archive) {
    static const QRegularExpression unsafe(QStringLiteral("[/\\\\]|^\\.\\.?$|^[A-Za-z]:|^$"));
    for (const TArchiveItemPtr& item : archive.Items()) {
        if (unsafe.match(item->GetName()).hasMatch() || item->IsLink()) {
            throw EClientError(QStringLiteral("Архів містить запис \"%1\", якого не буває в "
                                              "резервній копії, тому нічого не відновлено.")
                                   .arg(ShownPath(item->GetName())));
        }
    }
}

// Writes one report file whole (a temporary file renamed over the old one). The place is
// checked again right before the folders are made and again before the file is written.
void WriteReportFile(const TPlannedFile& file, const TRestoreRules& rules) {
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
    file.Item->CopyTo(&out.File());
    out.Commit();
}

// Writes the planned files; a file that fails is logged and listed (each path after CR LF)
// and the others go on.
QString WriteReportFiles(const QList<TPlannedFile>& plan, const TRestoreRules& rules) {
    QString failed;
    for (const TPlannedFile& file : plan) {
        try {
            WriteReportFile(file, rules);
            Log(QStringLiteral("файл відновлено %1").arg(file.Path));
        } catch (...) {
            Log(QStringLiteral("файл не відновлено %1 через помилку %2")
                    .arg(file.Path, ExceptionText(std::current_exception())));
            failed += QStringLiteral("\r\n") + file.Path;
        }
        RunMessages();
    }
    return failed;
}

// The database entry unpacked into Target (never past the entry cap).
void UnpackDatabase(TZipArchive& archive, const QString& target) {
    const TArchiveItemPtr item = archive.FindItem(kDatabaseEntry);
    if (!item) {
        throw EClientError(QStringLiteral("Файл бази даних не знайдено в архіві"));
    }
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        throw EClientError(
            QStringLiteral("Не вдалося створити файл %1: %2").arg(target, file.errorString()));
    }
    item->CopyTo(&file);
    if (!file.flush()) {
        throw EClientError(
            QStringLiteral("Не вдалося записати файл %1: %2").arg(target, file.errorString()));
    }
    Log(QStringLiteral("файл бази даних (%1) зчитано з архіву").arg(kDatabaseEntry));
}

} // namespace

TRestorePlan PlanReportFiles(TZipArchive& Archive, const QStringList& Catalogs,
                             const TRestoreRules& Rules) {
    TRestorePlan plan;
    // The first entry of each name, keyed as names compare.
    QHash<QString, TArchiveItemPtr> entries;
    const QList<TArchiveItemPtr> items = Archive.Items();
    entries.reserve(items.size());
    for (const TArchiveItemPtr& item : items) {
        const QString key = FoldedEntryName(item->GetName());
        if (!entries.contains(key)) {
            entries.insert(key, item);
        }
    }
    const TArchiveItemPtr list = entries.value(FoldedEntryName(kFilesEntry));
    if (!list) {
        WriteLog(QStringLiteral("файл %1 не знайдено в архіві").arg(kFilesEntry),
                 QStringLiteral("general"));
        return plan;
    }
    const QStringList lines = ArchiveTextLines(list->ReadAll(kMaxTextBytes));
    Log(QStringLiteral("зчитано %1, кількість файлів %2").arg(kFilesEntry).arg(lines.size()));
    TRestoreTargetCheck check(Rules);
    QHash<QString, qsizetype> targetIndex; // catalog -> its place in plan.Targets
    QSet<QString> paths;
    const TFileEntries listed = ParseFilesList(lines);
    plan.Files.reserve(listed.size());
    for (const auto& [name, path] : listed) {
        const TArchiveItemPtr item = entries.value(FoldedEntryName(name));
        if (!item) {
            throw EClientError(
                QStringLiteral("Файл %1 не знайдено в архіві").arg(ShownPath(name)));
        }
        if (paths.contains(path)) {
            continue;
        }
        paths.insert(path);
        QString refusal = RestorePathRefusal(path, Catalogs, Rules);
        if (refusal.isEmpty()) {
            refusal = check.Refusal(path);
        }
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
        const QString catalog = HoldingCatalog(path, Catalogs);
        auto place = targetIndex.constFind(catalog);
        if (place == targetIndex.constEnd()) {
            place = targetIndex.insert(catalog, plan.Targets.size());
            plan.Targets.append({catalog, 0});
        }
        ++plan.Targets[*place].Files;
        plan.Files.append({path, catalog, item});
    }
    return plan;
}

TRestoreJob::TRestoreJob(const QString& FileName)
    : TRestoreJob(FileName, TRestoreRules::Current(), DatabasePath()) {}

TRestoreJob::TRestoreJob(const QString& FileName, const TRestoreRules& Rules,
                         const QString& Database)
    : FFileName(FileName), FRules(Rules), FDatabase(Database) {}

TRestoreJob::~TRestoreJob() {
    // The items read from the copy go before the working folder that holds it.
    FPlan = TRestorePlan();
    FArchive.reset();
    FWork.reset();
}

bool TRestoreJob::Fail() {
    FError = ExceptionText(std::current_exception());
    Log(QStringLiteral("помилка відновлення файлу %1: %2").arg(FFileName, FError));
    return false;
}

bool TRestoreJob::Prepare() {
    FError.clear();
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
        FArchive = std::make_unique<TZipArchive>();
        FArchive->OpenPrivate(copy);
        RefuseUnsafeEntries(*FArchive);

        FUnpacked = FWork->File(kDatabaseEntry);
        UnpackDatabase(*FArchive, FUnpacked);
        FChecked = CheckArchivedDatabase(FUnpacked);
        FPlan = PlanReportFiles(*FArchive, FChecked.Catalogs, FRules);
        FPrepared = true;
        return true;
    } catch (...) {
        return Fail();
    }
}

QString TRestoreJob::Confirmation() const {
    QStringList parts;
    if (!FPlan.Targets.isEmpty()) {
        QStringList lines;
        for (const TRestoreTarget& target : FPlan.Targets) {
            lines << QStringLiteral("%1 (файлів: %2)").arg(target.Catalog).arg(target.Files);
        }
        parts << QStringLiteral("Файли звітів і квитанцій з резервної копії буде записано до "
                                "таких каталогів (файли з тими самими іменами буде замінено):\r\n") +
                     Listed(lines);
    }
    if (!FPlan.Refusals.isEmpty()) {
        parts << QStringLiteral("Ці файли з резервної копії не буде відновлено, бо їхнє місце "
                                "не дозволене:\r\n") +
                     Listed(FPlan.Refusals);
    }
    parts << QStringLiteral("Поточні профілі підприємств буде замінено даними з резервної копії. "
                            "Продовжити відновлення?");
    return parts.join(QStringLiteral("\r\n\r\n"));
}

bool TRestoreJob::Execute(bool SkipRefused) {
    FError.clear();
    try {
        if (!FPrepared) {
            throw EClientError(QStringLiteral("Архів не перевірено перед відновленням"));
        }
        if (!SkipRefused && !FPlan.Refusals.isEmpty()) {
            throw EClientError(QStringLiteral("Архів містить файли, які не можна відновити, тому "
                                              "нічого не відновлено:\r\n%1")
                                   .arg(Listed(FPlan.Refusals)));
        }
        const QString failed = WriteReportFiles(FPlan.Files, FRules);
        ReplaceDatabase(FUnpacked, FDatabase);
        Log(QStringLiteral("базу даних %1 відновлено (%2 bytes)")
                .arg(FDatabase)
                .arg(FileSizeByName(FDatabase)));

        QStringList notes;
        if (!failed.isEmpty()) {
            notes << QStringLiteral("Не вдалося відновити файли: %1").arg(failed);
        }
        if (!FPlan.Refusals.isEmpty()) {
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
        FError = notes.join(QStringLiteral("\r\n\r\n"));
        Log(QStringLiteral("архів успішно відновлено: ") + FFileName);
        return true;
    } catch (...) {
        return Fail();
    }
}
