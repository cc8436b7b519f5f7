// Where a restore may write a report file: only a ".xml" or ".rpl" file that lies in one of
// the profiles' output catalogs or in a direct subfolder of one (where a backup finds
// them), named by a plain absolute path, below the user's home folder or one of the user's
// removable-media roots; never in the program's own folders, never in a hidden folder
// (a path part beginning with "."), never through a link. The catalogs come from the
// archive itself, so these rules, not the catalogs, decide what may be written. Everything
// else an archive's file list names (a relative path, ".." or ".", a drive or network form,
// another kind of file, a place outside the catalogs) is refused.
//
// The program's folders are told by identity (device and inode), never by spelling: a file
// system that folds case (a stick formatted for another system), a link or a bind mount
// gives one folder many spellings.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <sys/stat.h>

// The status of Path (of a link itself unless FollowLinks): 0, or -1 with errno set.
int SystemStat(const QByteArray& Path, struct stat* Result, bool FollowLinks);
// The bytes this user may still write on the file system that holds the existing folder
// Folder; -1 with errno set when that cannot be learnt.
qint64 SystemFreeBytes(const QByteArray& Folder);

struct TRestoreRules {
    // Folders strictly below which restored files may lie (clean absolute paths, each also
    // in its resolved form when that differs).
    QStringList AllowedRoots;
    // Folders in which nothing is restored, whatever a catalog says, however it is spelled.
    QStringList ProgramFolders;
    // How the checks see the file system: the system's calls, or a test's double of a file
    // system.
    std::function<int(const QByteArray&, struct stat*, bool)> Stat = SystemStat;
    std::function<qint64(const QByteArray&)> FreeBytes = SystemFreeBytes;

    // For this user and this program: the home folder, /media/<user> and
    // /run/media/<user>; the program's root folder and the folder of its executable.
    static TRestoreRules Current();
};

// The profiles' catalogs, each cleaned once, so that finding the catalog of a path is one
// look-up whatever the number of catalogs.
class TCatalogIndex {
public:
    explicit TCatalogIndex(const QStringList& Catalogs);
    // The catalog (clean, without a final slash) that holds Path directly or one subfolder
    // down, the one listed first when two do; empty when none does.
    QString Holding(const QString& Path) const;

private:
    QHash<QString, qsizetype> FOrder; // clean catalog -> its first place in the list
};

// Why Path may not be written, judged from its text; empty when it may, and then Catalog
// (when given) takes the catalog that holds it.
QString RestorePathRefusal(const QString& Path, const TCatalogIndex& Catalogs,
                           const TRestoreRules& Rules, QString* Catalog = nullptr);

// The check of the file system before writing Path (which passed RestorePathRefusal): no
// link stands in the way from the allowed root down to its folder, the file itself is no
// link, folder or special file, and neither its folder nor any folder above it is one of
// the program's folders. A folder is looked at once by the same object (a plan), so an
// object serves only while nothing is written.
class TRestoreTargetCheck {
public:
    explicit TRestoreTargetCheck(const TRestoreRules& Rules) : FRules(Rules) {}
    // Empty when the write may go on; then Exists (when given) tells whether a file is
    // there now, to be replaced.
    QString Refusal(const QString& Path, bool* Exists = nullptr);

private:
    using TIdentity = QPair<quint64, quint64>; // device, inode
    struct TFolder {
        bool Missing = false;
        QString Program; // the program's folder that this folder is, or lies in
        QString Error;   // why it could not be looked at
    };
    // The program's folder with the identity of St, else empty.
    QString ProgramFolder(const struct stat& St);
    // The program's folder that an allowed root is or lies in, found by walking up through
    // "..", and the error of a step that could not be looked at.
    TFolder Root(const QString& Root);

    TRestoreRules FRules;
    std::optional<QHash<TIdentity, QString>> FProgramIdentities;
    QHash<QString, TFolder> FFolders;
    QHash<QString, TFolder> FRoots;
};

// The bytes a restore writes into one folder (which may not exist yet).
struct TSpaceNeed {
    QString Folder;
    qint64 Bytes = 0;
};
// Why the needs do not fit: they are summed by the file system that holds them (the device
// of each folder's nearest existing folder), and each file system must have room for its
// sum. Empty when everything fits. Room that cannot be learnt does not fit.
QString SpaceRefusal(const QList<TSpaceNeed>& Needs, const TRestoreRules& Rules);

// A byte count fit for a message ("1,5 МБ").
QString ShownSize(qint64 Bytes);

// Path text fit for a message: control characters shown as "?".
QString ShownPath(const QString& Path);
