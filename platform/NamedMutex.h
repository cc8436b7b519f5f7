// A named, process-wide lock that announces a running program (the stand-in for a named
// mutex): an exclusive flock on "<runtime folder>/<name>.lock", held until released or until
// the process ends. Without a usable runtime folder (UserFolders.h) no lock can be made.
#pragma once

#include <string>

namespace platform {

class NamedMutex {
public:
    explicit NamedMutex(std::string name) : name_(std::move(name)) {}
    ~NamedMutex() { release(); }
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    enum class Result {
        Acquired,      // this object holds the lock now
        HeldElsewhere, // another process (or another object) holds it
        Unavailable,   // no lock file can be made: no runtime folder, or it cannot be written
    };
    // Takes the lock without waiting.
    Result tryLock();
    // tryLock() == Acquired.
    bool tryAcquire() { return tryLock() == Result::Acquired; }
    void release();
    bool held() const { return fd_ >= 0; }
    // Empty when there is no usable runtime folder.
    std::string path() const;

    // True when some process holds the lock of that name now.
    static bool isHeldElsewhere(const std::string& name);

private:
    std::string name_;
    int fd_ = -1;
};

} // namespace platform
