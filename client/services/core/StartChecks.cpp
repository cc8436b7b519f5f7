#include "client/services/core/StartChecks.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

void CheckParameters() {
    try {
        GetConfiguration();
    } catch (const EClientError& e) {
        throw EClientError(e.message() + QStringLiteral("\n\nПеревстановіть програму, щоб "
                                                        "відновити цей файл, і запустіть її знову."));
    }
}

void CheckDataFolder() {
    const QString folder = DataDir();
    bool writable = QFileInfo(folder).isDir();
    if (writable) {
        // Permission bits do not tell (root, access lists, a read-only mount): a file is made
        // and removed again.
        QTemporaryFile probe(folder + QStringLiteral(".write-check-XXXXXX"));
        writable = probe.open();
    }
    if (!writable) {
        throw EClientError(
            QStringLiteral("Програма не може записувати до своєї теки даних %1. Там зберігаються "
                           "налаштування і база даних. Перевірте, що ця тека існує і ви маєте "
                           "право записувати до неї, і запустіть програму знову.")
                .arg(QDir::toNativeSeparators(folder)));
    }
}

bool HoldDataFolder() {
    // Held until the process ends: the descriptor is never closed.
    static int held = -1;
    if (held >= 0) {
        return true;
    }
    const QString file = DataDir() + QStringLiteral("client.lock");
    // Readable by everybody, so that a client of another user on a shared data folder can
    // lock it too (a lock needs no write access).
    const int fd = ::open(QFile::encodeName(file).constData(),
                          O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        WriteLog(QStringLiteral("data folder lock: %1 cannot be opened (%2); starting without it")
                     .arg(file, QString::fromLocal8Bit(std::strerror(errno))),
                 QStringLiteral("main"));
        return true;
    }
    int result;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return false;
        }
        WriteLog(QStringLiteral("data folder lock: %1 cannot be locked (%2); starting without it")
                     .arg(file, QString::fromLocal8Bit(std::strerror(error))),
                 QStringLiteral("main"));
        return true;
    }
    held = fd;
    return true;
}

QString DataFolderInUseText() {
    return QStringLiteral("Тека даних %1 уже використовується іншою запущеною копією програми (в "
                          "іншому сеансі або іншим користувачем). Дві копії програми на одній теці "
                          "даних зіпсували б збережені звіти та квитанції. Закрийте ту копію "
                          "програми і запустіть програму знову.")
        .arg(QDir::toNativeSeparators(DataDir()));
}
