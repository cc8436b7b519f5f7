#include "client/services/backup/DatabaseBackup.h"

#include "client/services/backup/ArchiveText.h"
#include "client/services/backup/BackupChoices.h"
#include "client/services/backup/BackupFormat.h"
#include "client/services/backup/DatabaseCopy.h"
#include "client/services/backup/ReplacingFile.h"
#include "client/services/backup/RestorePaths.h"
#include "client/services/backup/ZipArchive.h"
#include "client/services/core/CorePath.h"
#include "client/services/core/ExceptionText.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "client/services/core/Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const QString kBackupLog = QStringLiteral("backup");
// Refusals listed in one message; the rest are counted.
constexpr int kRefusalsShown = 10;

void Log(const QString& text) {
    WriteLog(text, kBackupLog);
}

void RunMessages() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents();
    }
}

QString SoftwareRevision() {
    return GetConfiguration()->GetParam(QStringLiteral("software_revision"), QString());
}

// A private working folder below the temporary folder, removed with everything in it.
class TWorkFolder {
public:
    TWorkFolder() : FDir(TempDir() + QStringLiteral("tarneya-backup-XXXXXX")) {
        if (!FDir.isValid()) {
            throw EClientError(QStringLiteral("Не вдалося створити тимчасову теку: %1")
                                   .arg(FDir.errorString()));
        }
    }
    QString File(const QString& name) const { return FDir.filePath(name); }

private:
    QTemporaryDir FDir;
};

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw EClientError(
            QStringLiteral("Не вдалося відкрити файл %1: %2").arg(path, file.errorString()));
    }
    return file.readAll();
}

// One report file that a restore writes.
struct TPlannedFile {
    QString Path;
    TArchiveItemPtr Item;
};

// The report files listed in the archive, every one checked: present, no link, not too
// large, a path that belongs in one of Catalogs. Raises before anything is written when
// one is not.
QList<TPlannedFile> PlanReportFiles(TZipArchive& archive, const QStringList& catalogs) {
    QList<TPlannedFile> plan;
    const TArchiveItemPtr list = archive.FindItem(kFilesEntry);
    if (!list) {
        WriteLog(QStringLiteral("файл %1 не знайдено в архіві").arg(kFilesEntry),
                 QStringLiteral("general"));
        return plan;
    }
    const QStringList lines = ArchiveTextLines(list->ReadAll(kMaxTextBytes));
    Log(QStringLiteral("зчитано %1, кількість файлів %2").arg(kFilesEntry).arg(lines.size()));
    QStringList refusals;
    for (const auto& [name, path] : ParseFilesList(lines)) {
        const TArchiveItemPtr item = archive.FindItem(name);
        if (!item) {
            throw EClientError(QStringLiteral("Файл %1 не знайдено в архіві").arg(name));
        }
        QString refusal = RestorePathRefusal(path, catalogs);
        if (refusal.isEmpty()) {
            refusal = RestoreTargetRefusal(path, catalogs);
        }
        if (refusal.isEmpty() && item->Size() > kMaxEntryBytes) {
            refusal = QStringLiteral("запис %1 завеликий (%2 байтів): %3")
                          .arg(name)
                          .arg(item->Size())
                          .arg(path);
        }
        if (!refusal.isEmpty()) {
            refusals << refusal;
            continue;
        }
        plan.append({path, item});
    }
    if (!refusals.isEmpty()) {
        QString shown = refusals.mid(0, kRefusalsShown).join(QStringLiteral("\r\n"));
        if (refusals.size() > kRefusalsShown) {
            shown += QStringLiteral("\r\n... і ще %1").arg(refusals.size() - kRefusalsShown);
        }
        throw EClientError(QStringLiteral("Архів містить файли, які не можна відновити, тому "
                                          "нічого не відновлено:\r\n%1")
                               .arg(shown));
    }
    return plan;
}

// Backups hold flat entry names only; an archive with a folder, a parent step, a drive or
// a link among its entries was not made as a backup and is refused whole.
void RefuseUnsafeEntries(TZipArchive& archive) {
    static const QRegularExpression unsafe(QStringLiteral("[/\\\\]|^\\.\\.?$|^[A-Za-z]:|^$"));
    for (const TArchiveItemPtr& item : archive.Items()) {
        if (unsafe.match(item->GetName()).hasMatch() || item->IsLink()) {
            throw EClientError(QStringLiteral("Архів містить запис \"%1\", якого не буває в "
                                              "резервній копії, тому нічого не відновлено.")
                                   .arg(item->GetName()));
        }
    }
}

// Writes one report file whole (a temporary file renamed over the old one).
void WriteReportFile(const TPlannedFile& file, const QStringList& catalogs) {
    const QString folder = QFileInfo(file.Path).path();
    if (!QDir().mkpath(folder)) {
        throw EClientError(QStringLiteral("не вдалося створити теку %1").arg(folder));
    }
    const QString refusal = RestoreTargetRefusal(file.Path, catalogs);
    if (!refusal.isEmpty()) {
        throw EClientError(refusal);
    }
    TReplacingFile out(file.Path);
    file.Item->CopyTo(&out.File());
    out.Commit();
}

// Writes the planned files; a file that fails is logged and listed (each path after CR LF)
// and the others go on.
QString WriteReportFiles(const QList<TPlannedFile>& plan, const QStringList& catalogs) {
    QString failed;
    for (const TPlannedFile& file : plan) {
        try {
            WriteReportFile(file, catalogs);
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

const QStringList& TDatabaseBackup::FilesList() {
    if (!FFilesList) {
        FFilesList = ProfileReportFiles();
        Log(QStringLiteral("кількість файлів для бекапу %1 ").arg(FFilesList->size()));
    }
    return *FFilesList;
}

bool TDatabaseBackup::Backup(const QString& FileName, const QString& Comment, bool IncludeFiles) {
    FError.clear();
    try {
        Log(QStringLiteral("----бекап у файл: %1").arg(FileName));
        TZipArchive archive;
        TFileEntries entries;
        if (IncludeFiles) {
            for (const QString& path : FilesList()) {
                const QString name = ReportEntryName(path);
                archive.AddBytes(name, ReadFile(path));
                entries.append({name, path});
                Log(QStringLiteral("файл %1 додано в архів (хеш %2) ").arg(path, name));
                RunMessages();
            }
            if (!entries.isEmpty()) {
                archive.AddBytes(kFilesEntry, FilesListBytes(entries));
                Log(QStringLiteral("файл %1 додано в архів").arg(kFilesEntry));
            }
            RunMessages();
        }
        const QStringList info = InfoLines(Comment, SoftwareRevision(), int(entries.size()));
        archive.AddBytes(kInfoEntry, AnsiOrUtf8Text(info));
        Log(QStringLiteral("інформацію додано в архів: %1").arg(info.join(QStringLiteral(", "))));

        // The database as one consistent state, even while another client writes to it.
        TWorkFolder work;
        const QString snapshot = work.File(kDatabaseEntry);
        SnapshotDatabase(DatabasePath(), snapshot);
        archive.AddFileReference(kDatabaseEntry, snapshot);
        Log(QStringLiteral("базу даних (%1) додано в архів (%2 bytes)")
                .arg(kDatabaseEntry)
                .arg(FileSizeByName(snapshot)));
        RunMessages();

        archive.SaveToFile(FileName);
        Log(QStringLiteral("архів успішно збережено в %1 (%2 bytes)")
                .arg(FileName)
                .arg(FileSizeByName(FileName)));
        return true;
    } catch (...) {
        FError = ExceptionText(std::current_exception());
        Log(QStringLiteral("помилка створення бекапу %1: %2").arg(FileName, FError));
        return false;
    }
}

bool TDatabaseBackup::Restore(const QString& FileName) {
    FError.clear();
    try {
        if (!QFileInfo(FileName).isFile()) {
            throw EClientError(QStringLiteral("Файл не знайдено: %1").arg(FileName));
        }
        Log(QStringLiteral("----відновлення: %1").arg(FileName));
        // The chosen file is copied first, so nothing changes it under the reader.
        TWorkFolder work;
        const QString copy = work.File(QStringLiteral("archive.zip"));
        if (!QFile::copy(FileName, copy)) {
            throw EClientError(QStringLiteral("Не вдалося скопіювати файл %1").arg(FileName));
        }
        TZipArchive archive;
        archive.Open(copy);
        RefuseUnsafeEntries(archive);

        const QString database = work.File(kDatabaseEntry);
        UnpackDatabase(archive, database);
        const TCheckedDatabase checked = CheckArchivedDatabase(database);
        const QList<TPlannedFile> plan = PlanReportFiles(archive, checked.Catalogs);

        const QString failed = WriteReportFiles(plan, checked.Catalogs);
        ReplaceDatabase(database, DatabasePath());
        Log(QStringLiteral("базу даних %1 відновлено (%2 bytes)")
                .arg(DatabasePath())
                .arg(FileSizeByName(DatabasePath())));

        QStringList notes;
        if (!failed.isEmpty()) {
            notes << QStringLiteral("Не вдалося відновити файли: %1").arg(failed);
        }
        if (checked.UnreadablePasswords > 0) {
            // Passwords are protected for the user who saved them; here they read as empty.
            notes << QStringLiteral("Паролі поштових скриньок з резервної копії захищено для "
                                    "іншого користувача, тому їх не можна прочитати (облікових "
                                    "записів: %1). Введіть паролі знову в налаштуваннях "
                                    "поштових скриньок.")
                         .arg(checked.UnreadablePasswords);
            Log(QStringLiteral("паролі поштових скриньок не відкриваються: %1")
                    .arg(checked.UnreadablePasswords));
        }
        FError = notes.join(QStringLiteral("\r\n\r\n"));
        Log(QStringLiteral("архів успішно відновлено: ") + FileName);
        return true;
    } catch (...) {
        FError = ExceptionText(std::current_exception());
        Log(QStringLiteral("помилка відновлення файлу %1: %2").arg(FileName, FError));
        return false;
    }
}

TBackupInfo TDatabaseBackup::GetInfo(const QString& FileName) {
    TBackupInfo info;
    if (FileName.isEmpty()) {
        info.FilesCount = int32_t(FilesList().size());
        info.Revision = ProgramRevision();
        return info;
    }
    TZipArchive archive;
    archive.Open(FileName);
    const TArchiveItemPtr infoItem = archive.FindItem(kInfoEntry);
    const TInfoValues values =
        ParseInfo(infoItem ? ArchiveTextLines(infoItem->ReadAll(kMaxTextBytes)) : QStringList());
    info.Revision = values.Revision;
    info.Comment = values.Comment;
    info.FilesCount = values.FilesCount;
    info.CreationDate = GetFileDate(FileName);
    info.BackupSize = FileSizeByName(FileName);
    if (info.Revision == 0) {
        // The older form: the count from the file list, the comment from its own entry.
        const TArchiveItemPtr files = archive.FindItem(kFilesEntry);
        if (!files) {
            throw EClientError(QStringLiteral("Файл %1 не знайдено в архіві").arg(kFilesEntry));
        }
        info.FilesCount = int32_t(ArchiveTextLines(files->ReadAll(kMaxTextBytes)).size());
        if (const TArchiveItemPtr comment = archive.FindItem(kCommentEntry)) {
            info.Comment = JoinCrLf(ArchiveTextLines(comment->ReadAll(kMaxTextBytes)));
        }
    }
    Log(QStringLiteral("інформація про бекап %1: [розмір %2 bytes, кількість файлів %3, дата "
                       "створення %4, %5]")
            .arg(FileName)
            .arg(info.BackupSize)
            .arg(info.FilesCount)
            .arg(FromDateTime(info.CreationDate).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")),
                 info.Comment));
    return info;
}
