#include "platform/NamedMutex.h"

#include "platform/UserFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

std::string NamedMutex::path() const {
    return userRuntimeFolder() + "/" + name_ + ".lock";
}

bool NamedMutex::tryAcquire() {
    if (fd_ >= 0) {
        return true;
    }
    int fd = ::open(path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void NamedMutex::release() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

bool NamedMutex::isHeldElsewhere(const std::string& name) {
    NamedMutex probe(name);
    int fd = ::open(probe.path().c_str(), O_RDWR | O_CLOEXEC);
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
