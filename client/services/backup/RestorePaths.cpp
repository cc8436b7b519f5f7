/*
 * Vets the destinations of a restore in stages, each answering with a refusal message or an empty
 * string. RestorePathRefusal judges the text of a path against the catalogs and the allowed roots.
 * TRestoreTargetCheck::Refusal then looks at the folders on disk, and relies on the plain spelling
 * that the first stage enforces. SpaceRefusal adds up the bytes to be written per device and
 * compares the sums with the free room. These checks ask the file system through the functions
 * held in TRestoreRules, and the target check remembers what it saw, so its answers hold while the
 * folders stay unchanged.
 */
#include "client/services/backup/RestorePaths.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/UserLocale.h"
#include "client/services/core/Utils.h"

#include "platform/DynamicLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

// A catalog as a clean absolute folder path without a final slash; empty when the stored
// value cannot serve (relative, the file-system root, a Windows form).
QString CleanCatalog(const QString& catalog) {
    if (catalog.contains(QLatin1Char('\\')) || !catalog.startsWith(QLatin1Char('/'))) {
        return QString();
    }
    // Cleaning works on the text alone: "/home/ann//out/" becomes "/home/ann/out", and "/home/.."
    // becomes "/", which is why the root is tested after it and not before.
    const QString clean = QDir::cleanPath(catalog);
    return clean == QLatin1String("/") ? QString() : clean;
}

// Path lies strictly below Folder.
bool Below(const QString& path, const QString& folder) {
    // The size test asks for at least one character after the slash, and the slash test stops a
    // mere common prefix: "/home/ann" holds "/home/ann/x", but neither "/home/ann/" nor
    // "/home/anna/x".
    return path.size() > folder.size() + 1 && path.startsWith(folder) &&
           path.at(folder.size()) == QLatin1Char('/');
}

// The allowed root Path lies below, or empty.
QString AllowedRoot(const QString& path, const TRestoreRules& rules) {
    // The first match in list order wins. The root returned matters to the callers, since they
    // examine the parts of the path after it.
    for (const QString& root : rules.AllowedRoots) {
        if (Below(path, root)) {
            return root;
        }
    }
    return QString();
}

// Adds a folder as given and, when that differs, as it resolves (the home folder may be a
// link to another place); the file-system root never.
void AddFolder(QStringList& list, const QString& folder) {
    if (!folder.startsWith(QLatin1Char('/'))) {
        return;
    }
    const QString clean = QDir::cleanPath(folder);
    // The canonical form is empty for a folder that does not exist, so such a folder is listed in
    // its given form alone.
    const QString resolved = QFileInfo(clean).canonicalFilePath();
    for (const QString& form : {clean, resolved}) {
        if (!form.isEmpty() && form != QLatin1String("/") && !list.contains(form)) {
            list << form;
        }
    }
}

// strerror answers in the encoding of the locale, hence the conversion from local 8-bit text.
QString SystemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

QString ProgramFolderRefusal(const QString& program, const QString& path) {
    return QStringLiteral("файл лежить у теці програми %1: %2").arg(program, path);
}

} // namespace

int SystemStat(const QByteArray& Path, struct stat* Result, bool FollowLinks) {
    return FollowLinks ? ::stat(Path.constData(), Result) : ::lstat(Path.constData(), Result);
}

qint64 SystemFreeBytes(const QByteArray& Folder) {
    struct statvfs fs {};
    if (::statvfs(Folder.constData(), &fs) != 0) {
        return -1;
    }
    // f_bavail leaves out the blocks reserved for the superuser. The cast comes before the product
    // so that it is computed in 64 bits: 1000 blocks of 4096 bytes give 4096000.
    const unsigned long long free = (unsigned long long)fs.f_bavail * fs.f_frsize;
    // Capped, because a value past the signed range would turn negative and read as a failure.
    return free > (unsigned long long)std::numeric_limits<qint64>::max()
               ? std::numeric_limits<qint64>::max()
               : qint64(free);
}

TRestoreRules TRestoreRules::Current() {
    TRestoreRules rules;
    AddFolder(rules.AllowedRoots, QDir::homePath());
    const QString user = LocalUserName();
    // The name becomes a path part, so it must stay one: an empty name would open the whole of
    // /media, and ".." would clean to the file-system root.
    if (!user.isEmpty() && !user.contains(QLatin1Char('/')) && user != QLatin1String("..")) {
        AddFolder(rules.AllowedRoots, QStringLiteral("/media/") + user);
        AddFolder(rules.AllowedRoots, QStringLiteral("/run/media/") + user);
    }
    AddFolder(rules.ProgramFolders, RootDir());
    // The executable may stand in another folder than RootDir(), so both are listed; when they are
    // the same, AddFolder keeps one.
    AddFolder(rules.ProgramFolders,
              QFileInfo(QString::fromStdString(platform::executablePath())).absolutePath());
    return rules;
}

// Covers the codes below 0x20 and 0x7F. ShownPath replaces the same set, so the two tests must
// change together.
bool HasControlCharacters(QStringView path) {
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return true;
        }
    }
    return false;
}

QString ShownPath(const QString& Path) {
    if (!HasControlCharacters(Path)) {
        return Path;
    }
    QString shown = Path;
    // The loop changes a detached copy one character for one, so the length stays and the caller's
    // string is untouched.
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            c = QLatin1Char('?');
        }
    }
    return shown;
}

TCatalogIndex::TCatalogIndex(const QStringList& Catalogs) {
    FOrder.reserve(Catalogs.size());
    for (qsizetype i = 0; i < Catalogs.size(); ++i) {
        const QString catalog = CleanCatalog(Catalogs.at(i));
        // A repeated catalog keeps its first place. Skipped values leave gaps in the numbering,
        // which do no harm because places are just compared with each other.
        if (!catalog.isEmpty() && !FOrder.contains(catalog)) {
            FOrder.insert(catalog, i);
        }
    }
}

// Two look-ups replace a scan of the list: for "/home/ann/out/2024/a.xml" they ask for
// "/home/ann/out/2024" and "/home/ann/out". A catalog higher up does not count.
QString TCatalogIndex::Holding(const QString& Path) const {
    const qsizetype last = Path.lastIndexOf(u'/');
    // No slash at all, or a file directly in the file-system root: there is no parent folder to
    // look up.
    if (last <= 0) {
        return QString();
    }
    const QString parent = Path.left(last);
    const qsizetype before = parent.lastIndexOf(u'/');
    const QString grandParent = before > 0 ? parent.left(before) : QString();
    const auto near = FOrder.constFind(parent);
    const auto far = grandParent.isEmpty() ? FOrder.constEnd() : FOrder.constFind(grandParent);
    // When both folders are catalogs, the lower place in the list decides, not the nearer folder.
    if (near != FOrder.constEnd() && (far == FOrder.constEnd() || *near < *far)) {
        return near.key();
    }
    return far != FOrder.constEnd() ? far.key() : QString();
}

// The order of the tests matters: the later ones split the path at "/" and cut it by length, which
// is sound once drive forms, relative paths and odd parts are out.
QString RestorePathRefusal(const QString& Path, const TCatalogIndex& Catalogs,
                           const TRestoreRules& Rules, QString* Catalog) {
    const QStringView path(Path);
    const bool drive = path.size() >= 2 && path.at(1) == u':' &&
                       ((path.at(0) >= u'A' && path.at(0) <= u'Z') ||
                        (path.at(0) >= u'a' && path.at(0) <= u'z'));
    // Control characters are not ruled out yet at this point, so the message takes the path
    // through ShownPath; the messages after the next test can use it as it is.
    if (drive || path.contains(u'\\')) {
        return QStringLiteral("шлях у формі диска або мережі Windows: %1").arg(ShownPath(Path));
    }
    if (HasControlCharacters(path)) {
        return QStringLiteral("шлях містить керувальні символи: %1").arg(ShownPath(Path));
    }
    if (!path.startsWith(u'/')) {
        return QStringLiteral("шлях не є повним: %1").arg(Path);
    }
    // The leading slash is skipped, since it would yield an empty part of its own. A double slash
    // or a slash at the end does yield one and is refused.
    for (const QStringView part : path.mid(1).tokenize(u'/')) {
        if (part.isEmpty() || part == u"." || part == u"..") {
            return QStringLiteral("шлях містить порожню частину, \".\" або \"..\": %1").arg(Path);
        }
    }
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot counts only after the last slash, so "/a.xml/file" has no suffix. "/home/ann/out/.xml"
    // passes this test and is caught below as hidden.
    const QStringView suffix = dot > path.lastIndexOf(u'/') ? path.mid(dot + 1) : QStringView();
    if (suffix.compare(u"xml", Qt::CaseInsensitive) != 0 &&
        suffix.compare(u"rpl", Qt::CaseInsensitive) != 0) {
        return QStringLiteral("відновлюються лише файли .xml та .rpl: %1").arg(Path);
    }
    const QString catalog = Catalogs.Holding(Path);
    if (catalog.isEmpty()) {
        return QStringLiteral("файл лежить поза каталогами профілів: %1").arg(Path);
    }
    // The catalog is tested, not the file, so a catalog equal to an allowed root is refused: with
    // the root "/home/ann", the catalog must be at least "/home/ann/out".
    const QString root = AllowedRoot(catalog, Rules);
    if (root.isEmpty()) {
        return QStringLiteral("каталог %1 лежить не всередині домашньої теки чи змінного носія "
                              "користувача: %2")
            .arg(catalog, Path);
    }
    // Only the parts below the root are tested, the file name included; a dot in the root's own
    // path does not matter.
    for (const QStringView part : path.mid(root.size() + 1).tokenize(u'/')) {
        if (part.startsWith(u'.')) {
            return QStringLiteral("файл або тека прихована (\"%1\"): %2").arg(part, Path);
        }
    }
    if (Catalog != nullptr) {
        *Catalog = catalog;
    }
    return QString();
}

// The identities are collected at the first call and kept. The optional tells "not collected yet"
// from "none found", so an empty result is not collected again.
QString TRestoreTargetCheck::ProgramFolder(const struct stat& St) {
    if (!FProgramIdentities) {
        FProgramIdentities.emplace();
        for (const QString& folder : FRules.ProgramFolders) {
            struct stat st {};
            // Links are followed here, so that a program folder given as a link is known by the
            // identity of the real folder.
            if (FRules.Stat(QFile::encodeName(folder), &st, /*FollowLinks=*/true) == 0) {
                FProgramIdentities->insert({quint64(st.st_dev), quint64(st.st_ino)}, folder);
            }
        }
    }
    return FProgramIdentities->value({quint64(St.st_dev), quint64(St.st_ino)});
}

// The outcome is kept per root, errors included, so files under one root get the same answer
// without another climb.
TRestoreTargetCheck::TFolder TRestoreTargetCheck::Root(const QString& Root) {
    const auto known = FRoots.constFind(Root);
    if (known != FRoots.constEnd()) {
        return *known;
    }
    // Up through ".." from the root itself: the folders that really hold it, whatever
    // links or spellings its path takes.
    TFolder found;
    QByteArray step = QFile::encodeName(Root);
    struct stat st {};
    if (FRules.Stat(step, &st, /*FollowLinks=*/true) != 0) {
        found.Error = QStringLiteral("теку %1 не вдалося перевірити: %2").arg(Root, SystemError(errno));
    }
    while (found.Error.isEmpty()) {
        // Tested before the step up, so the root itself counts as well as the folders above it.
        found.Program = ProgramFolder(st);
        if (!found.Program.isEmpty()) {
            break;
        }
        // For "/home/ann" the steps are "/home/ann/..", "/home/ann/../.." and one more. That last
        // one gives the same identity as the step before, since ".." of the top folder is the top
        // itself, and the climb ends.
        step += "/..";
        struct stat up {};
        if (FRules.Stat(step, &up, /*FollowLinks=*/true) != 0) {
            found.Error = QStringLiteral("теку над %1 не вдалося перевірити: %2")
                              .arg(Root, SystemError(errno));
        } else if (up.st_dev == st.st_dev && up.st_ino == st.st_ino) {
            break; // the top of the file system
        }
        st = up;
    }
    FRoots.insert(Root, found);
    return found;
}

QString TRestoreTargetCheck::Refusal(const QString& Path, bool* Exists) {
    if (Exists != nullptr) {
        *Exists = false;
    }
    const QString root = AllowedRoot(Path, FRules);
    if (root.isEmpty()) {
        return QStringLiteral("файл лежить не всередині домашньої теки чи змінного носія "
                              "користувача: %1")
            .arg(ShownPath(Path));
    }
    // The root is examined apart from the walk below it, so a link within the root's own path is
    // accepted, while one below the root is refused.
    const TFolder above = Root(root);
    if (!above.Error.isEmpty()) {
        return above.Error;
    }
    if (!above.Program.isEmpty()) {
        return ProgramFolderRefusal(above.Program, Path);
    }
    // From the root down to the file's folder: no part that exists may be a link or one of
    // the program's folders. A missing one ends the walk (the restore makes it, as a folder,
    // and the file is not there yet). The folder of the file is looked up first, so the
    // walk runs once a folder.
    const QString parent = Path.left(Path.lastIndexOf(u'/'));
    TFolder found;
    const auto known = FFolders.constFind(parent);
    if (known != FFolders.constEnd()) {
        found = *known;
    } else {
        // With the root "/home/ann" and the parent "/home/ann/out/2024", next goes 9, 13, 18, and
        // the folders looked at are "/home/ann/out" and "/home/ann/out/2024".
        qsizetype next = root.size();
        while (!found.Missing && found.Program.isEmpty() && next < parent.size()) {
            next = parent.indexOf(u'/', next + 1);
            if (next < 0) {
                next = parent.size();
            }
            const QString folder = parent.left(next);
            // A folder seen on the way to another file is reused; if it was missing or the
            // program's, the loop condition ends the walk there.
            const auto seen = FFolders.constFind(folder);
            if (seen != FFolders.constEnd()) {
                found = *seen;
                continue;
            }
            struct stat st {};
            // Links are not followed, or a link to a folder would look like the folder itself.
            if (FRules.Stat(QFile::encodeName(folder), &st, /*FollowLinks=*/false) != 0) {
                // Only ENOENT proves that the folder is absent. With another error, such as a
                // denied search, nothing is known about it, so the path is refused.
                if (errno != ENOENT) {
                    return QStringLiteral("теку %1 не вдалося перевірити: %2")
                        .arg(folder, SystemError(errno));
                }
                found.Missing = true;
            } else if (S_ISLNK(st.st_mode)) {
                return QStringLiteral("шлях проходить через посилання %1: %2").arg(folder, Path);
            } else if (!S_ISDIR(st.st_mode)) {
                break; // no folder can be made there: the write fails and names the file
            } else {
                found.Program = ProgramFolder(st);
            }
            // Reached for real folders and missing ones. A link or an error returns before this,
            // so it is looked at again for the next file and its message is made afresh.
            FFolders.insert(folder, found);
        }
    }
    if (!found.Program.isEmpty()) {
        return ProgramFolderRefusal(found.Program, Path);
    }
    struct stat st {};
    // Not following links again: a link in the file's place must show as a link, even when it
    // points to a regular file.
    if (!found.Missing && FRules.Stat(QFile::encodeName(Path), &st, /*FollowLinks=*/false) == 0) {
        if (!S_ISREG(st.st_mode)) {
            return QStringLiteral("на місці файлу посилання, тека або особливий файл: %1").arg(Path);
        }
        if (Exists != nullptr) {
            *Exists = true;
        }
    }
    return QString();
}

// Folders on one device share its room, so two needs of 600 MB do not fit in 1 GB although each
// would alone. Room that replaced files might give back is not counted.
QString SpaceRefusal(const QList<TSpaceNeed>& Needs, const TRestoreRules& Rules) {
    struct TVolume {
        QString Folder; // the first folder that needs room there, for the message
        QByteArray Existing;
        qint64 Bytes = 0;
    };
    QHash<quint64, TVolume> volumes;
    QList<quint64> order;
    QHash<QString, quint64> devices; // folder -> the device of its nearest existing folder
    for (const TSpaceNeed& need : Needs) {
        auto device = devices.constFind(need.Folder);
        if (device == devices.constEnd()) {
            QString folder = need.Folder;
            struct stat st {};
            // Climbs until a folder exists, since the restore may have yet to make the lower ones:
            // "/media/ann/out/new" falls back to "/media/ann/out".
            while (Rules.Stat(QFile::encodeName(folder), &st, /*FollowLinks=*/true) != 0) {
                const qsizetype slash = folder.lastIndexOf(u'/');
                // The root is its own parent, so without the test for "/" a failure there would
                // loop for ever.
                if (errno != ENOENT || slash < 0 || folder == QLatin1String("/")) {
                    return QStringLiteral("Не вдалося перевірити теку %1: %2")
                        .arg(ShownPath(need.Folder), SystemError(errno));
                }
                // Cutting "/out" at its slash would leave an empty string, so the root is written
                // out.
                folder = slash == 0 ? QStringLiteral("/") : folder.left(slash);
            }
            device = devices.insert(need.Folder, quint64(st.st_dev));
            if (!volumes.contains(*device)) {
                volumes.insert(*device, {need.Folder, QFile::encodeName(folder), 0});
                order << *device;
            }
        }
        TVolume& volume = volumes[*device];
        // The limit is tested by subtraction before the addition, because signed overflow is
        // undefined; a sum that is too large stays at the maximum and so still counts as large.
        volume.Bytes = volume.Bytes > std::numeric_limits<qint64>::max() - need.Bytes
                           ? std::numeric_limits<qint64>::max()
                           : volume.Bytes + need.Bytes;
    }
    // A hash has no fixed order, so the list of devices makes the message name the first short
    // volume in the order of the needs.
    for (const quint64 device : order) {
        const TVolume& volume = volumes[device];
        const qint64 free = Rules.FreeBytes(volume.Existing);
        if (free < 0) {
            return QStringLiteral("Не вдалося дізнатися, скільки вільного місця на диску з текою "
                                  "%1: %2")
                .arg(ShownPath(volume.Folder), SystemError(errno));
        }
        if (volume.Bytes > free) {
            return QStringLiteral("На диску з текою %1 бракує місця: треба записати %2, а вільно "
                                  "лише %3. Звільніть місце на цьому диску й повторіть "
                                  "відновлення.")
                .arg(ShownPath(volume.Folder), ShownSize(volume.Bytes), ShownSize(free));
        }
    }
    return QString();
}

QString ShownSize(qint64 Bytes) {
    // Below a kilobyte the byte count itself, with the short unit the larger sizes use.
    if (Bytes < 1024) {
        return QStringLiteral("%1 Б").arg(Bytes);
    }
    // The traditional format divides by 1024 and keeps the short unit names, with one decimal:
    // 1572864 bytes show as 1.5 of the megabyte unit.
    return UserLocale().formattedDataSize(Bytes, 1, QLocale::DataSizeTraditionalFormat);
}
