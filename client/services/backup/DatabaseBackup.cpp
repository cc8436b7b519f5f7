#include "client/services/backup/DatabaseBackup.h"

#include "client/services/backup/ArchiveText.h"
#include "client/services/backup/BackupChoices.h"
#include "client/services/backup/BackupFormat.h"
#include "client/services/backup/DatabaseCopy.h"
#include "client/services/backup/RestoreJob.h"
#include "client/services/backup/ZipArchive.h"
#include "client/services/core/CorePath.h"
#include "client/services/core/ExceptionText.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "client/services/core/PrivateTemp.h"
#include "client/services/core/Utils.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

const QString kBackupLog = QStringLiteral("backup");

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

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw EClientError(
            QStringLiteral("Не вдалося відкрити файл %1: %2").arg(path, file.errorString()));
    }
    return file.readAll();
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

        // The database as one consistent state, even while another client writes to it. The
        // copy stays in the program's private folder; the archive's temporary file beside
        // FileName is recorded there, so the start after a killed backup removes both.
        TPrivateWorkFolder work(QStringLiteral("backup"));
        const QString snapshot = work.File(kDatabaseEntry);
        SnapshotDatabase(DatabasePath(), snapshot);
        archive.AddFileReference(kDatabaseEntry, snapshot);
        Log(QStringLiteral("базу даних (%1) додано в архів (%2 bytes)")
                .arg(kDatabaseEntry)
                .arg(FileSizeByName(snapshot)));
        RunMessages();

        // Written beside FileName under a temporary name and renamed over it in one step:
        // the file that was there goes only when the new one is whole.
        const bool replacing = QFileInfo::exists(FileName);
        const qint64 previousSize = FileSizeByName(FileName);
        QString temporary;
        archive.SaveToFile(FileName, [&](const QString& temp) {
            temporary = temp;
            work.Claim(temp);
        });
        const qint64 size = FileSizeByName(FileName);
        Log(QStringLiteral("архів успішно збережено в %1 (%2 bytes)").arg(temporary).arg(size));
        if (replacing) {
            Log(QStringLiteral("попередній файл видалено %1 (%2 bytes)").arg(FileName).arg(previousSize));
        }
        Log(QStringLiteral("архів переіменовано в %1 (%2 bytes)").arg(FileName).arg(size));
        return true;
    } catch (...) {
        FError = ExceptionText(std::current_exception());
        Log(QStringLiteral("помилка створення бекапу %1: %2").arg(FileName, FError));
        return false;
    }
}

bool TDatabaseBackup::Restore(const QString& FileName) {
    // Without a window to ask, an archive that names a file it may not write is refused
    // whole.
    TRestoreJob job(FileName);
    const bool ok = job.Prepare() && job.Execute(/*SkipRefused=*/false);
    FError = job.Error();
    return ok;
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
    info.CreationDate = GetFileDate(FileName);
    info.BackupSize = FileSizeByName(FileName);
    // The count is that of the list a restore works from, whatever "info.txt" says.
    const TArchiveItemPtr files = archive.FindItem(kFilesEntry);
    info.FilesCount =
        files ? int32_t(ParseFilesList(ArchiveTextLines(files->ReadAll(kMaxTextBytes))).size()) : 0;
    if (info.Revision == 0) {
        // The older form: the file list is always there, the comment has its own entry.
        if (!files) {
            throw EClientError(QStringLiteral("Файл %1 не знайдено в архіві").arg(kFilesEntry));
        }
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
