// Bounded whole-file reads (see FileRead.h).
#include "platform/FileRead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

ReadOutcome fail(ReadFault fault, const std::string& path, const std::string& reason) {
    return {fault, path + ": " + reason};
}

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a pipe";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

} // namespace

ReadOutcome readWholeFileInto(const std::string& path, uint64_t maxSize,
                              const std::function<char*(size_t)>& resize) {
    // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer; on a
    // regular file it changes nothing. O_NOCTTY: a terminal never becomes ours.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        return fail(errno == ENOENT ? ReadFault::Missing : ReadFault::Failed, path,
                    std::string("cannot open: ") + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return fail(ReadFault::Failed, path, std::string("cannot stat: ") + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return fail(ReadFault::NotRegular, path, kindOf(st.st_mode) + ", not a regular file");
    }
    const uint64_t cap =
        std::min<uint64_t>(maxSize, std::numeric_limits<size_t>::max() / 2 - 1);
    const auto tooLarge = [&] {
        return fail(ReadFault::TooLarge, path,
                    "larger than the " + std::to_string(maxSize) + " bytes allowed");
    };
    if (static_cast<uint64_t>(st.st_size) > cap) {
        return tooLarge();
    }
    // One byte more than the size seen, so the end shows without growing; a file that
    // grows meanwhile is read on, up to one byte past the cap.
    size_t capacity = static_cast<size_t>(st.st_size) + 1;
    size_t done = 0;
    char* data = resize(capacity);
    for (;;) {
        if (done == capacity) {
            if (capacity > cap) {
                return tooLarge();
            }
            capacity = static_cast<size_t>(std::min<uint64_t>(uint64_t(capacity) * 2, cap + 1));
            data = resize(capacity);
        }
        ssize_t n = ::read(fd.get(), data + done, capacity - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(ReadFault::Failed, path, std::string("cannot read: ") + std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (done > cap) {
        return tooLarge();
    }
    resize(done);
    return {};
}

} // namespace platform
