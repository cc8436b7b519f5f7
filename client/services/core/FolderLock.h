// An exclusive advisory lock (flock) on a folder, held for the life of the object. Guards
// the read-modify-write of a file in that folder against a second copy of the program;
// the file itself is replaced by rename, so the lock cannot sit on the file.
#pragma once

#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class TFolderLock {
public:
    explicit TFolderLock(const QString& Folder)
        : fd_(::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~TFolderLock() {
        if (fd_ >= 0) {
            ::close(fd_); // closing drops the lock
        }
    }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

private:
    int fd_;
};
