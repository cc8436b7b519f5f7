#include "client/services/backup/RestorePaths.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Utils.h"

#include "platform/DynamicLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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

QString ShownPath(const QString& Path) {
    QString shown = Path;
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            c = QLatin1Char('?');
        }
    }
    return shown;
}

QString HoldingCatalog(const QString& Path, const QStringList& Catalogs) {
    const QString parent = QFileInfo(Path).path();
    const QString grandParent = QFileInfo(parent).path();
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
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    const QString shown = ShownPath(Path);
    if (Path.contains(QLatin1Char('\\')) || drive.match(Path).hasMatch()) {
        return QStringLiteral("шлях у формі диска або мережі Windows: %1").arg(shown);
    }
    if (shown != Path) {
        return QStringLiteral("шлях містить керувальні символи: %1").arg(shown);
    }
    if (!Path.startsWith(QLatin1Char('/'))) {
        return QStringLiteral("шлях не є повним: %1").arg(Path);
    }
    const QStringList parts = Path.mid(1).split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) {
            return QStringLiteral("шлях містить порожню частину, \".\" або \"..\": %1").arg(Path);
        }
    }
    const QString suffix = QFileInfo(Path).suffix().toLower();
    if (suffix != QLatin1String("xml") && suffix != QLatin1String("rpl")) {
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
    for (const QString& part : Path.mid(root.size() + 1).split(QLatin1Char('/'))) {
        if (part.startsWith(QLatin1Char('.'))) {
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
    const QStringList parts = Path.mid(root.size() + 1).split(QLatin1Char('/'));
    QString folder = root;
    bool missing = false;
    for (qsizetype i = 0; i + 1 < parts.size() && !missing; ++i) {
        folder += QLatin1Char('/') + parts.at(i);
        const auto known = FFolders.constFind(folder);
        if (known != FFolders.constEnd()) {
            missing = *known == TFolder::Missing;
            continue;
        }
        struct stat st {};
        if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) {
            if (errno != ENOENT) {
                return QStringLiteral("теку %1 не вдалося перевірити: %2").arg(folder, SystemError(errno));
            }
            missing = true;
        } else if (S_ISLNK(st.st_mode)) {
            return QStringLiteral("шлях проходить через посилання %1: %2").arg(folder, Path);
        } else if (!S_ISDIR(st.st_mode)) {
            break; // no folder can be made there: the write fails and names the file
        }
        FFolders.insert(folder, missing ? TFolder::Missing : TFolder::Sound);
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
