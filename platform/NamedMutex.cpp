/*
 * Announces a running program through an flock on a file in the user's runtime folder. An open
 * descriptor in fd_ means the lock is held; tryLock() sets it, release() or the destructor gives
 * it up, and the file itself stays.
 */
#include "platform/NamedMutex.h"

#include "platform/UserFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

std::string NamedMutex::path() const {
    const std::string folder = userRuntimeFolder();
    return folder.empty() ? std::string() : folder + "/" + name_ + ".lock";
}

NamedMutex::Result NamedMutex::tryLock() {
    if (fd_ >= 0) {
        return Result::Acquired;
    }
    const std::string file = path();
    if (file.empty()) {
        return Result::Unavailable;
    }
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return Result::Unavailable;
    }
    // flock belongs to the open file, so a second object in the same process is refused too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, as close() may change errno.
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Result::HeldElsewhere : Result::Unavailable;
    }
    fd_ = fd;
    return Result::Acquired;
}

void NamedMutex::release() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

bool NamedMutex::isHeldElsewhere(const std::string& name) {
    const std::string file = NamedMutex(name).path();
    if (file.empty()) {
        return false;
    }
    // Without O_CREAT, so asking leaves no file behind; a missing file means nobody holds the
    // lock.
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!held) {
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return held;
}

} // namespace platform
