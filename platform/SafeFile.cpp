/*
 * Replaces whole files, reads them with a size limit and makes folder chains. A write runs in a
 * fixed order: create a temporary file, write, fsync, close, rename, then fsync the folder; a step
 * that fails before or at the rename removes the temporary file. Failures travel through errno,
 * which setError turns into text, so it has to run before another call can change errno. Reads
 * leave the work to readWholeFile and pass on its message.
 */
#include "platform/SafeFile.h"

#include "platform/FileRead.h"

#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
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

// "a/b.txt" gives "a", "/b.txt" gives "/" and a bare "b.txt" gives ".".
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
        // A signal may interrupt the call before anything is written; that is retried, while other
        // errors end the write with errno kept for the caller.
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may take fewer bytes than asked, so the loop goes on from the first byte not yet
        // written.
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Creates a new file beside path with the mode (less the umask): mkstemp would make it
// 0600 and a later fchmod would widen it past the user's umask.
int createTemporary(const std::string& path, unsigned mode, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (RAND_bytes(random, sizeof random) != 1) {
            // RAND_bytes reports through OpenSSL's own error queue, so errno is set here for
            // setError to have something to print.
            errno = EIO;
            return -1;
        }
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%02x%02x%02x%02x%02x%02x", random[0], random[1],
                      random[2], random[3], random[4], random[5]);
        name = path + ".tmp" + suffix;
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        static_cast<mode_t>(mode & 0777));
        // O_EXCL makes open fail with EEXIST when the name is taken, even by a link; only that
        // case is worth another random name.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace

bool writeFileAtomic(const std::string& path, const void* data, size_t size, std::string* error,
                     unsigned mode) {
    std::string tmp;
    int fd = createTemporary(path, mode, tmp);
    if (fd < 0) {
        setError(error, "cannot create a temporary file beside " + path);
        return false;
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    bool ok = writeAll(fd, static_cast<const uint8_t*>(data), size) && ::fsync(fd) == 0;
    if (!ok) {
        setError(error, "cannot write " + tmp);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        setError(error, "cannot close " + tmp);
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        setError(error, "cannot replace " + path);
    }
    if (!ok) {
        // unlink may overwrite errno; the caller gets the value from before the clean-up.
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return false;
    }
    // Make the rename itself durable.
    int dfd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The target is already replaced here, so failing to open or flush the folder does not turn
    // the result into a failure.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

std::optional<Bytes> readFile(const std::string& path, uint64_t maxSize, std::string* error) {
    Bytes out;
    ReadOutcome outcome = readWholeFile(path, maxSize, out);
    if (!outcome) {
        if (error) {
            *error = outcome.message;
        }
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> readTextFile(const std::string& path, uint64_t maxSize,
                                        std::string* error) {
    std::string out;
    ReadOutcome outcome = readWholeFile(path, maxSize, out);
    if (!outcome) {
        if (error) {
            *error = outcome.message;
        }
        return std::nullopt;
    }
    return out;
}

bool makeFolders(const std::string& path, bool privateMode) {
    if (path.empty()) {
        return false;
    }
    std::string part;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // The search starts one past the last slash, so "/x/y" makes "/x" and then "/x/y"; at the
        // end pos is npos and substr takes the whole path.
        pos = path.find('/', pos + 1);
        part = path.substr(0, pos);
        if (part.empty()) {
            continue;
        }
        if (::mkdir(part.c_str(), privateMode ? 0700 : 0755) != 0 && errno != EEXIST) {
            return false;
        }
    }
    // EEXIST is also what mkdir reports for an ordinary file, so the last word is whether the full
    // path is a folder, links followed.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace platform
