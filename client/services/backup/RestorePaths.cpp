#include "client/services/backup/RestorePaths.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Utils.h"

#include "platform/DynamicLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// A catalog as a clean absolute folder path without a final slash; empty when the stored
// value cannot serve (relative, the file-system root, a Windows form).
QString CleanCatalog(const QString& catalog) {
    if (catalog.contains(QLatin1Char('\\')) || !catalog.startsWith(QLatin1Char('/'))) {
        return QString();
    }
    const QString clean = QDir::cleanPath(catalog);
    return clean == QLatin1String("/") ? QString() : clean;
}

// Path lies strictly below Folder.
bool Below(const QString& path, const QString& folder) {
    return path.size() > folder.size() + 1 && path.startsWith(folder) &&
           path.at(folder.size()) == QLatin1Char('/');
}

bool Within(const QString& path, const QString& folder) {
    return path == folder || Below(path, folder);
}

// The allowed root Path lies below, or empty.
QString AllowedRoot(const QString& path, const TRestoreRules& rules) {
    for (const QString& root : rules.AllowedRoots) {
        if (Below(path, root)) {
            return root;
        }
    }
    return QString();
}

QString ProgramFolderOf(const QString& path, const TRestoreRules& rules) {
    for (const QString& folder : rules.ProgramFolders) {
        if (Within(path, folder)) {
            return folder;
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
    const QString resolved = QFileInfo(clean).canonicalFilePath();
    for (const QString& form : {clean, resolved}) {
        if (!form.isEmpty() && form != QLatin1String("/") && !list.contains(form)) {
            list << form;
        }
    }
}

QString SystemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

TRestoreRules TRestoreRules::Current() {
    TRestoreRules rules;
    AddFolder(rules.AllowedRoots, QDir::homePath());
    const QString user = LocalUserName();
    if (!user.isEmpty() && !user.contains(QLatin1Char('/')) && user != QLatin1String("..")) {
        AddFolder(rules.AllowedRoots, QStringLiteral("/media/") + user);
        AddFolder(rules.AllowedRoots, QStringLiteral("/run/media/") + user);
    }
    AddFolder(rules.ProgramFolders, RootDir());
    AddFolder(rules.ProgramFolders,
              QFileInfo(QString::fromStdString(platform::executablePath())).absolutePath());
    return rules;
}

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
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            c = QLatin1Char('?');
        }
    }
    return shown;
}

QString HoldingCatalog(const QString& Path, const QStringList& Catalogs) {
    const QStringView path(Path);
    const qsizetype last = path.lastIndexOf(u'/');
    if (last <= 0) {
        return QString();
    }
    const QStringView parent = path.left(last);
    const qsizetype before = parent.lastIndexOf(u'/');
    const QStringView grandParent = before > 0 ? parent.left(before) : QStringView();
    for (const QString& stored : Catalogs) {
        const QString catalog = CleanCatalog(stored);
        if (!catalog.isEmpty() && (parent == catalog || grandParent == catalog)) {
            return catalog;
        }
    }
    return QString();
}

QString RestorePathRefusal(const QString& Path, const QStringList& Catalogs,
                           const TRestoreRules& Rules) {
    const QStringView path(Path);
    const bool drive = path.size() >= 2 && path.at(1) == u':' &&
                       ((path.at(0) >= u'A' && path.at(0) <= u'Z') ||
                        (path.at(0) >= u'a' && path.at(0) <= u'z'));
    if (drive || path.contains(u'\\')) {
        return QStringLiteral("шлях у формі диска або мережі Windows: %1").arg(ShownPath(Path));
    }
    if (HasControlCharacters(path)) {
        return QStringLiteral("шлях містить керувальні символи: %1").arg(ShownPath(Path));
    }
    if (!path.startsWith(u'/')) {
        return QStringLiteral("шлях не є повним: %1").arg(Path);
    }
    for (const QStringView part : path.mid(1).tokenize(u'/')) {
        if (part.isEmpty() || part == u"." || part == u"..") {
            return QStringLiteral("шлях містить порожню частину, \".\" або \"..\": %1").arg(Path);
        }
    }
    const qsizetype dot = path.lastIndexOf(u'.');
    const QStringView suffix = dot > path.lastIndexOf(u'/') ? path.mid(dot + 1) : QStringView();
    if (suffix.compare(u"xml", Qt::CaseInsensitive) != 0 &&
        suffix.compare(u"rpl", Qt::CaseInsensitive) != 0) {
        return QStringLiteral("відновлюються лише файли .xml та .rpl: %1").arg(Path);
    }
    const QString catalog = HoldingCatalog(Path, Catalogs);
    if (catalog.isEmpty()) {
        return QStringLiteral("файл лежить поза каталогами профілів: %1").arg(Path);
    }
    const QString root = AllowedRoot(catalog, Rules);
    if (root.isEmpty()) {
        return QStringLiteral("каталог %1 лежить не всередині домашньої теки чи змінного носія "
                              "користувача: %2")
            .arg(catalog, Path);
    }
    for (const QStringView part : path.mid(root.size() + 1).tokenize(u'/')) {
        if (part.startsWith(u'.')) {
            return QStringLiteral("файл або тека прихована (\"%1\"): %2").arg(part, Path);
        }
    }
    const QString program = ProgramFolderOf(Path, Rules);
    if (!program.isEmpty()) {
        return QStringLiteral("файл лежить у теці програми %1: %2").arg(program, Path);
    }
    return QString();
}

QString TRestoreTargetCheck::Refusal(const QString& Path) {
    const QString root = AllowedRoot(Path, FRules);
    if (root.isEmpty()) {
        return QStringLiteral("файл лежить не всередині домашньої теки чи змінного носія "
                              "користувача: %1")
            .arg(ShownPath(Path));
    }
    // From the root down to the file's folder: no part that exists may be a link. A missing
    // one ends the walk (the restore makes it, as a folder, and the file is not there yet).
    // The folder of the file is looked up first, so the walk runs once a folder.
    const QString parent = Path.left(Path.lastIndexOf(u'/'));
    bool missing = false;
    const auto known = FFolders.constFind(parent);
    if (known != FFolders.constEnd()) {
        missing = *known == TFolder::Missing;
    } else {
        qsizetype next = root.size();
        while (!missing && next < parent.size()) {
            next = parent.indexOf(u'/', next + 1);
            if (next < 0) {
                next = parent.size();
            }
            const QString folder = parent.left(next);
            const auto seen = FFolders.constFind(folder);
            if (seen != FFolders.constEnd()) {
                missing = *seen == TFolder::Missing;
                continue;
            }
            struct stat st {};
            if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) {
                if (errno != ENOENT) {
                    return QStringLiteral("теку %1 не вдалося перевірити: %2")
                        .arg(folder, SystemError(errno));
                }
                missing = true;
            } else if (S_ISLNK(st.st_mode)) {
                return QStringLiteral("шлях проходить через посилання %1: %2").arg(folder, Path);
            } else if (!S_ISDIR(st.st_mode)) {
                break; // no folder can be made there: the write fails and names the file
            }
            FFolders.insert(folder, missing ? TFolder::Missing : TFolder::Sound);
        }
    }
    struct stat st {};
    if (!missing && ::lstat(QFile::encodeName(Path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        return QStringLiteral("на місці файлу посилання, тека або особливий файл: %1").arg(Path);
    }
    // No link below the root: the file resolves to the root's own place and the rest.
    auto resolved = FResolvedRoots.constFind(root);
    if (resolved == FResolvedRoots.constEnd()) {
        const QString real = QFileInfo(root).canonicalFilePath();
        resolved = FResolvedRoots.insert(root, real.isEmpty() ? root : real);
    }
    const QString real = *resolved + Path.mid(root.size());
    const QString program = ProgramFolderOf(real, FRules);
    if (!program.isEmpty()) {
        return QStringLiteral("файл лежить у теці програми %1: %2").arg(program, Path);
    }
    return QString();
}
