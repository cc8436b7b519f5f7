/*
 * Derives the client's folders from one root, taken from the environment or from the program's own
 * place, and resolves the database path. DataDir, ConfigDir and DebugDir make their folder on each
 * call, while RootDir, TempDir and InDataDir create nothing. The database path is worked out once
 * and then served from a process-wide cache until it is set or cleared.
 */
#include "client/services/core/CorePath.h"

#include "client/services/core/Factories.h"

#include "platform/DynamicLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

QString FDatabasePath; // process-wide cache, empty at start

QString withSlash(QString path) {
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    return path;
}

// One level; a failure shows at the first file operation. Mode: for a new folder, less the
// umask.
QString ensured(const QString& folder, mode_t mode = 0777) {
    ::mkdir(QFile::encodeName(folder).constData(), mode);
    // For a folder that already exists mkdir fails and leaves its mode alone, so mode matters only
    // at the first creation.
    return folder;
}

} // namespace

QString RootDir() {
    QString over = qEnvironmentVariable("TARNEYA_ROOT_DIR");
    if (!over.isEmpty()) {
        return withSlash(QDir::cleanPath(over));
    }
    QFileInfo exe(QString::fromStdString(platform::executablePath()));
    QDir folder = exe.absoluteDir(); // bin/
    // For /opt/app/bin/client the folder is /opt/app/bin, and one step up gives the root
    // /opt/app/.
    folder.cdUp();
    return withSlash(folder.absolutePath());
}

QString DataDir() {
    // The user's settings, database and receipts: nobody else's to read.
    return ensured(RootDir() + QStringLiteral("data/"), 0700);
}

bool InDataDir(const QString& Path) {
    struct stat folder {};
    struct stat data {};
    // Inode numbers are unique only within one device, so both must match. stat follows symbolic
    // links, so a linked spelling of the data folder counts as the same; if either folder is
    // missing the answer is false.
    return ::stat(QFile::encodeName(QFileInfo(Path).absolutePath()).constData(), &folder) == 0 &&
           ::stat(QFile::encodeName(RootDir() + QStringLiteral("data")).constData(), &data) == 0 &&
           folder.st_dev == data.st_dev && folder.st_ino == data.st_ino;
}

QString ConfigDir() {
    return ensured(RootDir() + QStringLiteral("config/"));
}

QString DebugDir() {
    return ensured(RootDir() + QStringLiteral("debug/"));
}

QString TempDir() {
    QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    QFileInfo info(temp);
    if (temp.isEmpty() || !info.isDir()) {
        temp = QStringLiteral("/tmp");
    }
    temp = QFileInfo(temp).canonicalFilePath();
    // canonicalFilePath resolves links and is empty for a path that does not exist.
    if (temp.isEmpty() || temp == QLatin1String("/")) {
        temp = QStringLiteral("/tmp");
    }
    // Cut to 259 characters before the slash is added, so the result has at most 260.
    return withSlash(temp.left(259));
}

QString ExeFileName() {
    return QFileInfo(QString::fromStdString(platform::executablePath())).fileName();
}

QString DatabasePath() {
    if (FDatabasePath.isEmpty()) {
        FDatabasePath = GetConfiguration()->ReadSetting(QStringLiteral("database"));
        if (FDatabasePath.isEmpty()) {
            FDatabasePath = DataDir() + QStringLiteral("database.sqlite");
        }
    }
    return FDatabasePath;
}

void SetDatabasePath(const QString& Path) {
    // An empty Path leaves the cache unfilled, so the next DatabasePath reads the setting again.
    FDatabasePath = Path;
    GetConfiguration()->WriteSetting(QStringLiteral("database"), Path);
}

void ClearDatabasePathCache() {
    FDatabasePath.clear();
}
