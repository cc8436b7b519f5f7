// The layout of a backup archive: report files under the MD5 digest of their path,
// "files.txt" mapping those names back to the paths, "info.txt" with the comment, the
// program revision and the file count, and "database.sqlite". Older archives keep the
// comment in "comment.txt" and have no revision.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

extern const QString kFilesEntry;    // "files.txt"
extern const QString kInfoEntry;     // "info.txt"
extern const QString kDatabaseEntry; // "database.sqlite"
extern const QString kCommentEntry;  // "comment.txt", older archives only

// 32 upper-case hexadecimal digits: the MD5 digest of the path's UTF-8 bytes.
QString ReportEntryName(const QString& Path);

// "files.txt": one "name=path" line per file, as UTF-8 after a byte-order mark.
using TFileEntries = QList<QPair<QString, QString>>; // entry name, path
QByteArray FilesListBytes(const TFileEntries& Entries);
// The lines of "files.txt" (either encoding) as name and path, split at the first "=";
// blank lines are skipped. A name that appears again, also spelled in another Latin case
// (archive lookups do not tell those apart), keeps its first path and is listed once.
// Raises EClientError for a line without "=".
TFileEntries ParseFilesList(const QStringList& Lines);

// "info.txt": "comment=", "revision=", "files=" lines in this order; a line whose value is
// empty is left out. The comment's line breaks (CR LF, LF or CR) become TAB characters.
QStringList InfoLines(const QString& Comment, const QString& Revision, int FilesCount);
QByteArray InfoBytes(const QString& Comment, const QString& Revision, int FilesCount);

struct TInfoValues {
    int Revision = 0;   // 0 when missing or not a number
    int FilesCount = 0; // 0 when missing or not a number
    QString Comment;    // TAB characters turned back into CR LF
};
TInfoValues ParseInfo(const QStringList& Lines);

// The report files of every profile's three output catalogs (a catalog's direct subfolders
// first, then its own files; "*.xml" and "*.rpl"), each path once, in profile order.
QStringList ProfileReportFiles();
