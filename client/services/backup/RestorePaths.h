// Where a restore may write a report file: only a ".xml" or ".rpl" file that lies in one of
// the profiles' output catalogs or in a direct subfolder of one (where a backup finds
// them), named by a plain absolute path. Everything else in an archive's file list (a
// relative path, ".." or ".", a drive or network form, another kind of file, a place
// outside the catalogs) is refused.
#pragma once

#include <QString>
#include <QStringList>

// Why Path may not be written; empty when it may. Catalogs as stored in the profiles.
QString RestorePathRefusal(const QString& Path, const QStringList& Catalogs);
// The check of the file system right before writing: neither the file nor its subfolder
// below the catalog may be a symbolic link or a folder. Empty when the write may go on.
QString RestoreTargetRefusal(const QString& Path, const QStringList& Catalogs);
