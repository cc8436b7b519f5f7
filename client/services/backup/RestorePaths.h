// Where a restore may write a report file: only a ".xml" or ".rpl" file that lies in one of
// the profiles' output catalogs or in a direct subfolder of one (where a backup finds
// them), named by a plain absolute path, below the user's home folder or one of the user's
// removable-media roots; never in the program's own folders, never in a hidden folder
// (a path part beginning with "."), never through a link. The catalogs come from the
// archive itself, so these rules, not the catalogs, decide what may be written. Everything
// else an archive's file list names (a relative path, ".." or ".", a drive or network form,
// another kind of file, a place outside the catalogs) is refused.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

struct TRestoreRules {
    // Folders strictly below which restored files may lie (clean absolute paths, each also
    // in its resolved form when that differs).
    QStringList AllowedRoots;
    // Folders in which nothing is restored, whatever a catalog says.
    QStringList ProgramFolders;

    // For this user and this program: the home folder, /media/<user> and
    // /run/media/<user>; the program's root folder and the folder of its executable.
    static TRestoreRules Current();
};

// Why Path may not be written, judged from its text; empty when it may. Catalogs as
// stored in the profiles.
QString RestorePathRefusal(const QString& Path, const QStringList& Catalogs,
                           const TRestoreRules& Rules);
// The catalog (clean, without a final slash) that holds Path directly or one subfolder
// down; empty when none does.
QString HoldingCatalog(const QString& Path, const QStringList& Catalogs);

// The check of the file system before writing Path (which passed RestorePathRefusal): no
// link stands in the way from the allowed root down to its folder, the file itself is no
// link, folder or special file, and the place it resolves to is still outside the
// program's folders. A folder is looked at once by the same object (a plan), so an object
// serves only while nothing is written.
class TRestoreTargetCheck {
public:
    explicit TRestoreTargetCheck(const TRestoreRules& Rules) : FRules(Rules) {}
    // Empty when the write may go on.
    QString Refusal(const QString& Path);

private:
    enum class TFolder { Sound, Missing };
    TRestoreRules FRules;
    QHash<QString, TFolder> FFolders;
    QHash<QString, QString> FResolvedRoots;
};

// Path text fit for a message: control characters shown as "?".
QString ShownPath(const QString& Path);
