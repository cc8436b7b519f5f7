// A client root with profiles whose output catalogs hold report files, and small file
// helpers, for the backup and restore tests.
#pragma once

#include "client/services/backup/ArchiveText.h"
#include "client/services/backup/BackupFormat.h"
#include "client/services/backup/ZipArchive.h"
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Utils.h"
#include "client/services/data/Profile.h"
#include "client/services/data/SqliteConnection.h"
#include "tests/client/ClientTestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

inline void WriteBytes(const QString& Path, const QByteArray& Bytes) {
    QDir().mkpath(QFileInfo(Path).path());
    QFile file(Path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(Bytes) != Bytes.size()) {
        throw EClientError(QStringLiteral("test: cannot write ") + Path);
    }
}

inline QByteArray ReadBytes(const QString& Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Entry names of a zip file, in the archive's order.
inline QStringList EntryNames(const QString& ZipPath) {
    TZipArchive archive;
    archive.Open(ZipPath);
    QStringList names;
    for (const TArchiveItemPtr& item : archive.Items()) {
        names << item->GetName();
    }
    return names;
}

inline QByteArray EntryBytes(const QString& ZipPath, const QString& Name) {
    TZipArchive archive;
    archive.Open(ZipPath);
    const TArchiveItemPtr item = archive.FindItem(Name);
    return item ? item->ReadAll() : QByteArray();
}

// The current database with its profiles replaced by one per catalog: what an archive's
// maker puts into "database.sqlite" to choose where a restore writes.
inline QByteArray DatabaseWithCatalogs(const QStringList& Catalogs) {
    const QString path = DatabasePath() + QStringLiteral(".crafted");
    QFile::remove(path);
    if (!QFile::copy(DatabasePath(), path)) {
        throw EClientError(QStringLiteral("test: cannot copy the database"));
    }
    {
        TSqliteConnection db(path, /*ReadOnly=*/false);
        db.Run(QStringLiteral("delete from PROFILE"), {}, nullptr);
        for (const QString& catalog : Catalogs) {
            db.Run(QStringLiteral("insert into PROFILE(NAME, CODE, CATALOG_OUT_NORVA) values(?1, ?2, ?3)"),
                   {QStringLiteral("Ціль"), QStringLiteral("12345678"), catalog}, nullptr);
        }
    }
    const QByteArray bytes = ReadBytes(path);
    QFile::remove(path);
    return bytes;
}

// Writes File: an archive of the given entries (name and bytes) with Lines as its file
// list, and a database whose profiles have the given catalogs.
inline void WriteListedArchive(const QString& File, const QList<QPair<QString, QByteArray>>& Entries,
                               const QStringList& Lines, const QStringList& Catalogs) {
    TZipArchive archive;
    for (const auto& [name, bytes] : Entries) {
        archive.AddBytes(name, bytes);
    }
    archive.AddBytes(kFilesEntry, Utf8BomText(Lines));
    archive.AddBytes(kInfoEntry, "revision=3\r\nfiles=0\r\n");
    archive.AddBytes(kDatabaseEntry, DatabaseWithCatalogs(Catalogs));
    archive.SaveToFile(File);
}

// The same with the given report files (path and bytes), listed in this order.
inline void WriteReportArchive(const QString& File, const QList<QPair<QString, QByteArray>>& Files,
                               const QStringList& Catalogs) {
    QList<QPair<QString, QByteArray>> entries;
    QStringList lines;
    for (const auto& [path, bytes] : Files) {
        entries.append({ReportEntryName(path), bytes});
        lines << ReportEntryName(path) + QLatin1Char('=') + path;
    }
    WriteListedArchive(File, entries, lines, Catalogs);
}

// Every file below Folder (relative paths, sorted), links included.
inline QStringList FilesBelow(const QString& Folder) {
    QStringList files;
    QDir dir(Folder);
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (info.isDir() && !info.isSymLink()) {
            for (const QString& below : FilesBelow(info.filePath())) {
                files << info.fileName() + QLatin1Char('/') + below;
            }
        } else {
            files << info.fileName();
        }
    }
    files.sort();
    return files;
}

// The program's root and, apart from it as on a real machine, the user's home folder
// (HOME), below which the profiles' catalogs lie.
class TBackupRoot : public TClientTestRoot {
public:
    // Opens the database once, as the client does at start, so that it exists.
    explicit TBackupRoot(int Revision = 3)
        : FHadHome(qEnvironmentVariableIsSet("HOME")), FSavedHome(qgetenv("HOME")) {
        qputenv("HOME", FHome.path().toUtf8());
        WriteRevisionParams(Revision);
        CreateQuery()->Select(QStringLiteral("select 1"));
    }
    ~TBackupRoot() {
        if (FHadHome) {
            qputenv("HOME", FSavedHome);
        } else {
            qunsetenv("HOME");
        }
    }

    // The home folder, ending with a slash.
    QString Home() const { return FHome.path() + QLatin1Char('/'); }
    // A folder below the home folder, made and ending without a slash.
    QString Folder(const QString& Name) const {
        const QString path = Home() + Name;
        QDir().mkpath(path);
        return path;
    }

    int32_t AddProfile(const QString& Name, const QString& Norva, const QString& Tavir = {},
                       const QString& Dks = {}) {
        TProfile profile;
        profile.Name = Name;
        profile.Code = QStringLiteral("12345678");
        profile.CatalogOutNorva = Norva;
        profile.CatalogOutTavir = Tavir;
        profile.CatalogOutDks = Dks;
        InsertProfile(profile);
        return profile.Id;
    }

    QStringList ProfileNames() const {
        TProfiles profiles;
        LoadProfiles(profiles);
        QStringList names;
        for (const TProfile& p : profiles) {
            names << p.Name;
        }
        return names;
    }

private:
    QTemporaryDir FHome;
    bool FHadHome;
    QByteArray FSavedHome;
};
