#include "platform/SafeFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

void setError(std::string* error, const std::string& what) {
    if (error) {
        *error = what + ": " + std::strerror(errno);
    }
}

std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

} // namespace

bool writeFileAtomic(const std::string& path, const void* data, size_t size, std::string* error,
                     unsigned mode) {
    std::string tmpl = path + ".tmpXXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        setError(error, "cannot create a temporary file beside " + path);
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0 &&
              writeAll(fd, static_cast<const uint8_t*>(data), size) && ::fsync(fd) == 0;
    if (!ok) {
        setError(error, "cannot write " + tmpl);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        setError(error, "cannot close " + tmpl);
    }
    if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) {
        ok = false;
        setError(error, "cannot replace " + path);
    }
    if (!ok) {
        int saved = errno;
        ::unlink(tmpl.c_str());
        errno = saved;
        return false;
    }
    // Make the rename itself durable.
    int dfd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

std::optional<Bytes> readFile(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, "cannot open " + path);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        setError(error, "not a regular file: " + path);
        ::close(fd);
        return std::nullopt;
    }
    Bytes out;
    out.reserve(static_cast<size_t>(st.st_size));
    uint8_t buf[65536];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            setError(error, "cannot read " + path);
            ::close(fd);
            return std::nullopt;
        }
        if (r == 0) {
            break;
        }
        out.insert(out.end(), buf, buf + r);
    }
    ::close(fd);
    return out;
}

std::optional<std::string> readTextFile(const std::string& path, std::string* error) {
    auto bytes = readFile(path, error);
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

bool makeFolders(const std::string& path, bool privateMode) {
    if (path.empty()) {
        return false;
    }
    std::string part;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        part = path.substr(0, pos);
        if (part.empty()) {
            continue;
        }
        if (::mkdir(part.c_str(), privateMode ? 0700 : 0755) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace platform
