// A named, process-wide lock that announces a running program (the stand-in for a named
// mutex): an exclusive flock on "<runtime folder>/<name>.lock", held until released or until
// the process ends.
#pragma once

#include <string>

namespace platform {

class NamedMutex {
public:
    explicit NamedMutex(std::string name) : name_(std::move(name)) {}
    ~NamedMutex() { release(); }
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Takes the lock without waiting; false when another process holds it or the file
    // cannot be made.
    bool tryAcquire();
    void release();
    bool held() const { return fd_ >= 0; }
    std::string path() const;

    // True when some process holds the lock of that name now.
    static bool isHeldElsewhere(const std::string& name);

private:
    std::string name_;
    int fd_ = -1;
};

} // namespace platform
