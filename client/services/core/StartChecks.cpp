#include "client/services/core/StartChecks.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SystemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Why the lock file could not be opened, for the user.
QString OpenProblem(int error) {
    switch (error) {
    case ELOOP:
        return QStringLiteral("на його місці стоїть посилання");
    case EISDIR:
        return QStringLiteral("на його місці стоїть тека");
    case EACCES:
    case EPERM:
        return QStringLiteral("немає права відкрити його");
    default:
        return SystemError(error);
    }
}

QString InUseText(const QString& folder) {
    return QStringLiteral("Тека даних %1 уже використовується іншою запущеною копією програми (в "
                          "іншому сеансі або іншим користувачем). Дві копії програми на одній теці "
                          "даних зіпсували б збережені звіти та квитанції. Закрийте ту копію "
                          "програми і запустіть програму знову.")
        .arg(QDir::toNativeSeparators(folder));
}

QString CannotLockText(const QString& folder, const QString& file, const QString& why) {
    return QStringLiteral("Не вдалося зайняти теку даних %1 для цієї копії програми: файл "
                          "блокування %2 не можна використати (%3). Тека може використовуватися "
                          "іншою копією програми, тому ця копія не запускається, щоб не зіпсувати "
                          "збережені звіти та квитанції. Якщо інших копій програми не запущено, "
                          "видаліть %2 і запустіть програму знову.")
        .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(file), why);
}

// Takes the rights of the group and of others away from Path when it is a file or a folder
// of the user's that has any. A link is followed only when FollowLink says so; the rights
// are changed through a descriptor that is checked to be the thing looked at, so a name
// swapped in between is not changed. True when narrowed.
bool NarrowToOwner(const QString& path, bool followLink) {
    const QByteArray native = QFile::encodeName(path);
    struct stat named {};
    if ((followLink ? ::stat(native.constData(), &named) : ::lstat(native.constData(), &named)) != 0 ||
        !(S_ISREG(named.st_mode) || S_ISDIR(named.st_mode)) || named.st_uid != ::geteuid() ||
        (named.st_mode & 077) == 0) {
        return false;
    }
    const int fd = ::open(native.constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    struct stat opened {};
    bool narrowed = false;
    if (fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
        const mode_t before = opened.st_mode & 07777;
        const mode_t after = before & 0700;
        narrowed = ::fchmod(fd, after) == 0;
        const int error = errno;
        WriteLog(narrowed ? QStringLiteral("rights of %1 narrowed from %2 to %3: the data folder is "
                                           "the user's alone")
                                .arg(path, QString::number(before, 8), QString::number(after, 8))
                          : QStringLiteral("rights of %1 (%2) cannot be narrowed: %3")
                                .arg(path, QString::number(before, 8), SystemError(error)),
                 QStringLiteral("main"));
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return narrowed;
}

enum class TLockOutcome { Held, InUse, Unavailable };

// Takes the lock on the opened lock file. Only a regular file of the user's serves: any
// other thing in its place (a pipe, a device, a file someone else planted) is Unavailable,
// with Why saying what stands there.
TLockOutcome Lock(int fd, QString& why) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = SystemError(errno);
        return TLockOutcome::Unavailable;
    }
    if (!S_ISREG(st.st_mode)) {
        why = QStringLiteral("на його місці стоїть не звичайний файл");
        return TLockOutcome::Unavailable;
    }
    if (st.st_uid != ::geteuid()) {
        why = QStringLiteral("він належить іншому користувачеві");
        return TLockOutcome::Unavailable;
    }
    int result;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result == 0) {
        return TLockOutcome::Held;
    }
    if (errno == EWOULDBLOCK) {
        return TLockOutcome::InUse;
    }
    why = SystemError(errno);
    return TLockOutcome::Unavailable;
}

} // namespace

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

bool HoldDataFolder(QString* Refusal) {
    // Held until the process ends: the descriptor is never closed.
    static int held = -1;
    if (held >= 0) {
        return true;
    }
    const QString folder = DataDir();
    const QString file = folder + QStringLiteral("client.lock");
    // Never follows a link, never waits on a pipe.
    const int fd = ::open(QFile::encodeName(file).constData(),
                          O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    QString why; // why the lock cannot be taken
    TLockOutcome outcome = TLockOutcome::Unavailable;
    if (fd < 0) {
        why = OpenProblem(errno);
    } else {
        outcome = Lock(fd, why);
        if (outcome == TLockOutcome::Held) {
            held = fd;
            return true;
        }
        ::close(fd);
    }
    QString text;
    if (outcome == TLockOutcome::InUse) {
        text = InUseText(folder);
    } else {
        // Whatever keeps the lock from being taken may be another client's doing: the folder
        // counts as in use.
        WriteLog(QStringLiteral("data folder lock: %1 cannot be taken (%2); the folder counts as "
                                "in use")
                     .arg(file, why),
                 QStringLiteral("main"));
        text = CannotLockText(folder, file, why);
    }
    if (Refusal) {
        *Refusal = text;
    }
    return false;
}

int NarrowDataFolderRights() {
    const QString folder = DataDir();
    // The folder itself as the user set it up (it may be a link to another disk); what is in
    // it only as it stands there.
    int narrowed = NarrowToOwner(folder, true) ? 1 : 0;
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        narrowed += NarrowToOwner(folder + name, false) ? 1 : 0;
    }
    return narrowed;
}
