/*
 * Writes a file under a temporary name and swaps it in by rename. The constructor opens a hidden
 * file in the target's folder, the caller fills it through the open handle or by its path, and
 * Commit syncs it, sets its mode and renames it. Until that rename the target is not touched, and
 * an object destroyed before Commit takes its temporary file with it.
 */
#include "client/services/backup/ReplacingFile.h"

#include "client/services/core/Interfaces.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

mode_t NewFileMode(bool privateFile) {
    if (privateFile) {
        return 0600;
    }
    const mode_t mask = ::umask(0); // read the mask by setting it, then put it back
    ::umask(mask);
    // With a mask of 022 this gives 0666 & ~022 = 0644.
    return 0666 & ~mask;
}

bool SyncPath(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

TReplacingFile::TReplacingFile(const QString& Target, bool Private)
    : FTarget(QFileInfo(Target).absoluteFilePath()), FPrivate(Private) {
    const QFileInfo target(FTarget);
    // For a target /a/b.txt the template is /a/.b.txt.XXXXXX; Qt replaces the X's with characters
    // that make the name unique.
    FTemp.setFileTemplate(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                          QStringLiteral(".XXXXXX"));
    if (!FTemp.open()) {
        throw EClientError(QStringLiteral("Не вдалося створити тимчасовий файл у теці %1: %2")
                               .arg(QDir::toNativeSeparators(target.absolutePath()),
                                    FTemp.errorString()));
    }
}

QString TReplacingFile::TempPath() {
    if (FTemp.isOpen()) {
        FTemp.close();
    }
    return FTemp.fileName();
}

void TReplacingFile::Commit() {
    const QString temp = FTemp.fileName();
    const QByteArray tempName = QFile::encodeName(temp);
    if (FTemp.isOpen()) {
        if (!FTemp.flush() || ::fsync(FTemp.handle()) != 0) {
            throw EClientError(QStringLiteral("Не вдалося записати файл %1: %2")
                                   .arg(FTarget, FTemp.errorString()));
        }
        // Closing keeps the file on disk, as auto-remove acts when the object is destroyed. The
        // branch below serves a file already closed by TempPath, so it is synced through a
        // descriptor of its own.
        FTemp.close();
    } else if (!SyncPath(temp, O_RDONLY)) {
        throw EClientError(
            QStringLiteral("Не вдалося записати файл %1: %2").arg(FTarget, SystemError(errno)));
    }
    // The mode is set before the rename, so the target name never shows a file with the temporary
    // file's mode.
    if (::chmod(tempName.constData(), NewFileMode(FPrivate)) != 0 ||
        ::rename(tempName.constData(), QFile::encodeName(FTarget).constData()) != 0) {
        // The old file under the target name is untouched; the temporary one goes with this
        // object.
        throw EClientError(QStringLiteral("Не вдалося перейменувати тимчасовий файл на %1: %2")
                               .arg(FTarget, SystemError(errno)));
    }
    FTemp.setAutoRemove(false); // its name is the target's now
    // Syncing the folder makes the rename itself last through a power loss. The result is not
    // used, because the target has already been replaced by now.
    SyncPath(QFileInfo(FTarget).absolutePath(), O_RDONLY | O_DIRECTORY);
}
