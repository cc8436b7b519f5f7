// TDatabaseBackup: the client's data saved into one zip archive and put back from one.
// An archive holds the database (a consistent snapshot) and its description, and on request
// the report files of every profile's output catalogs with the list of their paths.
//
// A restore (RestoreJob.h) checks everything before it writes anything: the database copy
// must be a sound SQLite database, every listed file must be in the archive and belong in
// one of the restored profiles' catalogs, in a place of the user's own (RestorePaths.h). Then
// the report files are written (each replaced whole) and the database is replaced in one
// write transaction. Copies of the database and of the archive are kept only in the
// program's private folder (PrivateTemp.h).
#pragma once

#include "client/services/core/Interfaces.h"

#include <optional>

class TDatabaseBackup final : public IBackup {
public:
    // False on failure, with the reason in GetError.
    bool Backup(const QString& FileName, const QString& Comment, bool IncludeFiles) override;
    // False on failure; true with a non-empty GetError when some report files were not
    // written or the mail passwords of the restored accounts cannot be opened here. With no
    // one to ask, an archive that names any file the rules refuse is not restored at all.
    bool Restore(const QString& FileName) override;
    // The description of an archive (only its text entries are read; the file count is that
    // of its file list), or with an empty FileName what a backup would take now. Raises
    // EClientError.
    TBackupInfo GetInfo(const QString& FileName) override;
    QString GetError() override { return FError; }

private:
    // The report files, gathered on first need and kept for this object's life.
    const QStringList& FilesList();

    QString FError;
    std::optional<QStringList> FFilesList;
};
