#include "client/services/core/PrivateTemp.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/FolderLock.h"
#include "client/services/core/Interfaces.h"
#include "client/services/core/Log.h"

#include "platform/UserFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kLockSuffix = QStringLiteral(".lock");
const QString kClaimsFile = QStringLiteral("claims");
constexpr qint64 kSharedFolderAgeSeconds = 24 * 60 * 60;

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

QString SystemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

void LogRemoved(const QString& what) {
    WriteLog(QStringLiteral("залишок попереднього запуску видалено: %1").arg(what),
             QStringLiteral("main"));
}

bool OwnedByUs(const struct stat& st) {
    return st.st_uid == ::geteuid();
}

// True when Fd is still the file named Path: a lock file may have been removed (and
// another made under its name) between its open and its lock.
bool StillNamed(int fd, const QString& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(Native(path).constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// A folder and everything in it, links removed as links and never followed.
bool RemoveFolder(const QString& path) {
    struct stat st {};
    if (::lstat(Native(path).constData(), &st) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(st.st_mode)) {
        return ::unlink(Native(path).constData()) == 0;
    }
    return QDir(path).removeRecursively();
}

bool RemoveOurFile(const QString& path) {
    struct stat st {};
    const QByteArray native = Native(path);
    if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && OwnedByUs(st) &&
        ::unlink(native.constData()) == 0) {
        LogRemoved(path);
        return true;
    }
    return false;
}

// The files a killed work claimed outside its folder: regular files of ours with a hidden
// name, and the temporary files a writer made from such a name (the name, "." and six
// letters or digits); nothing else.
int RemoveClaimed(const QString& folder) {
    QFile claims(folder + QLatin1Char('/') + kClaimsFile);
    if (!claims.open(QIODevice::ReadOnly)) {
        return 0;
    }
    int removed = 0;
    for (const QByteArray& line : claims.readAll().split('\n')) {
        const QString path = QFile::decodeName(QByteArray::fromPercentEncoding(line.trimmed()));
        const QFileInfo claimed(path);
        if (!path.startsWith(QLatin1Char('/')) || !claimed.fileName().startsWith(QLatin1Char('.'))) {
            continue;
        }
        removed += RemoveOurFile(path) ? 1 : 0;
        const QRegularExpression derived(QLatin1Char('^') +
                                         QRegularExpression::escape(claimed.fileName()) +
                                         QStringLiteral("\\.[A-Za-z0-9]{6}$"));
        for (const QString& name :
             QDir(claimed.path()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (derived.match(name).hasMatch()) {
                removed += RemoveOurFile(claimed.path() + QLatin1Char('/') + name) ? 1 : 0;
            }
        }
    }
    return removed;
}

// The working folders of PrivateTempDir() whose lock nobody holds.
int RemoveStaleWork() {
    QString dir;
    try {
        dir = PrivateTempDir();
    } catch (const EClientError& e) {
        WriteLog(e.message(), QStringLiteral("main"));
        return 0;
    }
    static const QRegularExpression ours(QStringLiteral("^[a-z]+-[0-9a-f]{12}\\.lock$"));
    int removed = 0;
    const QStringList locks =
        QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : locks) {
        if (!ours.match(name).hasMatch()) {
            continue;
        }
        const QString lockPath = dir + name;
        const int fd = ::open(Native(lockPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Held: a running client works there. Free: its process has ended.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, lockPath)) {
            const QString folder = dir + name.chopped(kLockSuffix.size());
            removed += RemoveClaimed(folder);
            if (RemoveFolder(folder) && ::unlink(Native(lockPath).constData()) == 0) {
                LogRemoved(folder);
                ++removed;
            }
        }
        ::close(fd);
    }
    return removed;
}

// Temporary files of the settings writer beside the settings file. Every write holds the
// lock of that folder while its temporary file exists, so under the lock any such file is
// a leftover.
int RemoveSettingsLeftovers(const QString& settingsFile) {
    const QFileInfo file(settingsFile);
    const QString folder = file.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        return 0;
    }
    const QRegularExpression pattern(QLatin1Char('^') +
                                     QRegularExpression::escape(file.fileName()) +
                                     QStringLiteral("\\.tmp[0-9a-f]{12}$"));
    TFolderLock lock(folder);
    int removed = 0;
    for (const QFileInfo& entry :
         QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        if (pattern.match(entry.fileName()).hasMatch() && QFile::remove(entry.filePath())) {
            LogRemoved(entry.filePath());
            ++removed;
        }
    }
    return removed;
}

// Whether a folder and everything directly in it (links as links) were last changed
// before Limit (seconds since the epoch).
bool UntouchedSince(const QString& folder, qint64 limit) {
    auto changedBefore = [limit](const QString& path) {
        struct stat st {};
        return ::lstat(Native(path).constData(), &st) == 0 && qint64(st.st_mtime) < limit;
    };
    if (!changedBefore(folder)) {
        return false;
    }
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (!changedBefore(folder + QLatin1Char('/') + entry)) {
            return false;
        }
    }
    return true;
}

// The working folders older versions made in the shared temporary folder. No lock tells
// whether one is in use, so only a folder of this user's that nothing has changed for a
// day is taken for a leftover.
int RemoveSharedLeftovers(const QDateTime& now) {
    static const QRegularExpression ours(QStringLiteral("^tarneya-backup-[A-Za-z0-9]{6}$"));
    const QString temp = TempDir();
    const qint64 limit = now.toSecsSinceEpoch() - kSharedFolderAgeSeconds;
    int removed = 0;
    for (const QString& name :
         QDir(temp).entryList(QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot)) {
        const QString path = temp + name;
        struct stat st {};
        if (!ours.match(name).hasMatch() || ::lstat(Native(path).constData(), &st) != 0 ||
            !S_ISDIR(st.st_mode) || !OwnedByUs(st) || !UntouchedSince(path, limit)) {
            continue;
        }
        if (RemoveFolder(path)) {
            LogRemoved(path);
            ++removed;
        }
    }
    return removed;
}

// A folder of the user's alone below the data folder, with a final slash; Purpose ends the
// phrase "тека ..." in the messages. Raises EClientError as PrivateTempDir() describes.
QString PrivateDataSubfolder(const QString& Name, const QString& Purpose) {
    const QString dir = DataDir() + Name;
    const QByteArray native = Native(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        throw EClientError(QStringLiteral("Не вдалося створити теку %1 %2: %3. Перевірте, що ви "
                                          "можете записувати до теки даних програми.")
                               .arg(Purpose, dir, SystemError(errno)));
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || !OwnedByUs(st)) {
        throw EClientError(QStringLiteral("%1 має бути вашою текою %2, а це посилання, файл або "
                                          "тека іншого користувача. Видаліть її та повторіть дію.")
                               .arg(dir, Purpose));
    }
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        throw EClientError(QStringLiteral("Не вдалося закрити від інших теку %1: %2")
                               .arg(dir, SystemError(errno)));
    }
    return dir + QLatin1Char('/');
}

} // namespace

QString PrivateTempDir() {
    return PrivateDataSubfolder(QStringLiteral("tmp"),
                                QStringLiteral("для тимчасових файлів програми"));
}

QString PrivateRuntimeDir() {
    return PrivateDataSubfolder(QStringLiteral("runtime"),
                                QStringLiteral("для файлів блокування програми"));
}

QString UsePrivateRuntimeFolder() {
    const std::string session = platform::sessionRuntimeFolder();
    if (!session.empty()) {
        return QString::fromStdString(session);
    }
    QString dir;
    try {
        dir = PrivateRuntimeDir();
    } catch (const EClientError& e) {
        WriteLog(e.message(), QStringLiteral("main"));
        return QString();
    }
    dir.chop(1);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
    WriteLog(QStringLiteral("no runtime folder of the session; locks and sockets go to %1").arg(dir),
             QStringLiteral("main"));
    return dir;
}

TPrivateWorkFolder::TPrivateWorkFolder(const QString& Kind) {
    const QString dir = PrivateTempDir();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const quint64 random = QRandomGenerator::system()->generate64() & 0xFFFFFFFFFFFFull;
        const QString name =
            Kind + QLatin1Char('-') + QStringLiteral("%1").arg(random, 12, 16, QLatin1Char('0'));
        const QString lockPath = dir + name + kLockSuffix;
        const int fd = ::open(Native(lockPath).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            throw EClientError(QStringLiteral("Не вдалося створити файл %1: %2")
                                   .arg(lockPath, SystemError(errno)));
        }
        // A start-up's cleaning may have taken the new, not yet locked file for a leftover
        // and removed it: then another name.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillNamed(fd, lockPath)) {
            ::close(fd);
            continue;
        }
        if (::mkdir(Native(dir + name).constData(), 0700) != 0) {
            const int code = errno;
            ::unlink(Native(lockPath).constData());
            ::close(fd);
            throw EClientError(QStringLiteral("Не вдалося створити теку %1: %2")
                                   .arg(dir + name, SystemError(code)));
        }
        FPath = dir + name;
        FLockPath = lockPath;
        FLockFd = fd;
        return;
    }
    throw EClientError(QStringLiteral("Не вдалося створити робочу теку в %1").arg(dir));
}

TPrivateWorkFolder::~TPrivateWorkFolder() {
    // A folder that could not be removed keeps its lock file, so a later start tries again.
    if (RemoveFolder(FPath)) {
        ::unlink(Native(FLockPath).constData());
    }
    ::close(FLockFd);
}

void TPrivateWorkFolder::Claim(const QString& OutsideFile) {
    QFile claims(File(kClaimsFile));
    if (claims.open(QIODevice::WriteOnly | QIODevice::Append)) {
        claims.write(Native(QFileInfo(OutsideFile).absoluteFilePath()).toPercentEncoding("/") + '\n');
    }
}

int RemoveStaleTemporaries(const QDateTime& Now) {
    int removed = 0;
    try {
        removed += RemoveStaleWork();
        removed += RemoveSettingsLeftovers(DataDir() + QStringLiteral("settings.ini"));
        removed += RemoveSharedLeftovers(Now);
    } catch (...) {
        // a cleaning that fails is tried again at the next start
    }
    return removed;
}
