/*
 * Builds and parses the text entries of a backup and gathers the report files for it. A digest
 * cannot be turned back into a path, so FilesListBytes records each name with its path and
 * ParseFilesList recovers the pairs. InfoLines and ParseInfo are the matching pair for the
 * description. The parsers take lines that are already decoded, which leaves opening the archive
 * and choosing the encoding to the caller.
 */
#include "client/services/backup/BackupFormat.h"

#include "client/services/backup/ArchiveText.h"
#include "client/services/backup/ZipArchive.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Utils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSet>

// These constants are visible to other units only because the header declares them extern first; a
// namespace-scope const is otherwise local to its file.
const QString kFilesEntry = QStringLiteral("files.txt");
const QString kInfoEntry = QStringLiteral("info.txt");
const QString kDatabaseEntry = QStringLiteral("database.sqlite");
const QString kCommentEntry = QStringLiteral("comment.txt");

namespace {

// Surrounding blanks are accepted, so " 12 " gives 12. Text that is not a number, or one too large
// for int such as "3000000000", gives 0.
int IntegerOr0(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

} // namespace

// The path is hashed exactly as spelled, so two spellings of one file get different names.
// ProfileReportFiles cleans its paths before they come here.
QString ReportEntryName(const QString& Path) {
    return QString::fromLatin1(
               QCryptographicHash::hash(Path.toUtf8(), QCryptographicHash::Md5).toHex())
        .toUpper();
}

QByteArray FilesListBytes(const TFileEntries& Entries) {
    QStringList lines;
    for (const auto& [name, path] : Entries) {
        lines << name + QLatin1Char('=') + path;
    }
    return Utf8BomText(lines);
}

TFileEntries ParseFilesList(const QStringList& Lines) {
    TFileEntries entries;
    QSet<QString> seen;
    for (const QString& line : Lines) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        // Only the first "=" separates, so a path may contain more: "AB=C:/x=y.xml" gives the name
        // "AB" and the path "C:/x=y.xml".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            throw EClientError(
                QStringLiteral("Список файлів архіву пошкоджено: рядок \"%1\" без знака \"=\".")
                    .arg(line));
        }
        // Names that differ only in Latin case find one entry, so they are one name: an
        // entry gives at most one file, however many spellings of its name the list holds.
        const QString name = line.left(eq);
        const QString key = FoldedEntryName(name);
        if (!seen.contains(key)) {
            seen.insert(key);
            entries.append({name, line.mid(eq + 1)});
        }
    }
    return entries;
}

QStringList InfoLines(const QString& Comment, const QString& Revision, int FilesCount) {
    QString comment = Comment;
    // The entry is read line by line, so the comment must fit on one. CR LF has to go first:
    // "a\r\nb" then yields one TAB, where replacing LF and CR separately would yield two.
    comment.replace(QStringLiteral("\r\n"), QStringLiteral("\t"));
    comment.replace(QLatin1Char('\n'), QLatin1Char('\t'));
    comment.replace(QLatin1Char('\r'), QLatin1Char('\t'));
    QStringList lines;
    if (!comment.isEmpty()) {
        lines << QStringLiteral("comment=") + comment;
    }
    if (!Revision.isEmpty()) {
        lines << QStringLiteral("revision=") + Revision;
    }
    lines << QStringLiteral("files=") + QString::number(FilesCount);
    return lines;
}

QByteArray InfoBytes(const QString& Comment, const QString& Revision, int FilesCount) {
    return AnsiOrUtf8Text(InfoLines(Comment, Revision, FilesCount));
}

// Unknown keys and lines without "=" are ignored, and a missing key leaves its default. Keys must
// match exactly, including case and blanks.
TInfoValues ParseInfo(const QStringList& Lines) {
    TInfoValues info;
    QSet<QString> seen;
    for (const QString& line : Lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            continue;
        }
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (seen.contains(key)) {
            continue; // the first line of a key counts
        }
        seen.insert(key);
        if (key == QLatin1String("comment")) {
            info.Comment = QString(value).replace(QLatin1Char('\t'), QStringLiteral("\r\n"));
        } else if (key == QLatin1String("revision")) {
            info.Revision = IntegerOr0(value);
        } else if (key == QLatin1String("files")) {
            info.FilesCount = IntegerOr0(value);
        }
    }
    return info;
}

QStringList ProfileReportFiles() {
    QStringList files;
    QSet<QString> seen;
    IQueryResultsPtr rows = CreateQuery()->Select(QStringLiteral("select * from PROFILE"));
    for (; rows && !rows->Eof(); rows->Next()) {
        for (const char* column : {"CATALOG_OUT_NORVA", "CATALOG_OUT_TAVIR", "CATALOG_OUT_DKS"}) {
            const QString catalog = rows->GetValue(QLatin1String(column)).toString();
            // A profile may have no catalog set or name a folder that is gone; that catalog is
            // skipped and the others are still searched.
            if (catalog.isEmpty() || !QFileInfo(catalog).isDir()) {
                continue;
            }
            QStringList found;
            FindFiles(catalog, &found, QStringLiteral("*.xml;*.rpl"), 2);
            for (const QString& path : found) {
                // One file reached through two spellings of a catalog is still one file.
                const QString clean = QDir::cleanPath(path);
                // The set answers the lookup while the list keeps the order found. "C:/out//a.xml"
                // and "C:/out/./a.xml" both clean to "C:/out/a.xml" and are listed once. The
                // comparison is of text, so spellings that differ in letter case remain separate.
                if (!seen.contains(clean)) {
                    seen.insert(clean);
                    files << clean;
                }
            }
        }
    }
    return files;
}
