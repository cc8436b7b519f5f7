// See StorageFiles.h.
#include "protection/storage/StorageFiles.h"

#include "platform/FileRead.h"
#include "platform/SafeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <memory>

namespace veldan::storage {

namespace {

// Wraps the system's file calls so that a storage gets optionals, flags and Created values instead
// of errno. Listing, stat and deletion accept regular files only, or links that lead to one. A new
// file is written here through an exclusive descriptor and synced, while whole reads and
// replacement go to the platform helpers. plainName judges a name, and safeStem makes one out of a
// path. An extension matches only behind at least one other character, so a file named just ".cer"
// is not listed.
bool endsWithNoCase(std::string_view name, std::string_view extension) {
    if (name.size() <= extension.size()) {
        return false;
    }
    std::string_view tail = name.substr(name.size() - extension.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(tail[i])) !=
            std::tolower(static_cast<unsigned char>(extension[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<std::vector<std::string>> listFiles(const std::string& folder,
                                                  std::string_view extension) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::vector<std::string>{};
        }
        return std::nullopt;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // zeroed before each call, since a failed fstatat in the loop would otherwise look like a
    // broken listing.
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
        std::string_view name(entry->d_name);
        if (!endsWithNoCase(name, extension)) {
            continue;
        }
        struct stat info {};
        // The name is resolved against the open directory, and a file that vanished since readdir
        // is left out without failing the list.
        if (fstatat(dirfd(dir.get()), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
            names.emplace_back(name);
        }
        errno = 0;
    }
    if (errno != 0) {
        return std::nullopt;
    }
    return names;
}

std::optional<FileStat> statFile(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    FileStat out;
    out.size = static_cast<uint64_t>(info.st_size);
    // Seconds and nanoseconds make one number: 2 s and 5 ns give 2000000005.
    out.modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    out.readOnly = (info.st_mode & S_IWUSR) == 0;
    return out;
}

bool folderExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<Bytes> readWhole(const std::string& path) {
    Bytes bytes;
    if (!platform::readWholeFile(path, kFileLimit, bytes)) {
        return std::nullopt;
    }
    return bytes;
}

Created createExclusive(const std::string& path, const Bytes& bytes) {
    // O_EXCL makes the existence test and the creation one step, so of two callers racing for a
    // name only one gets the file.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno == EEXIST ? Created::exists : Created::failed;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A short write goes on from done; a result of 0 counts as failure, which keeps the loop
        // from spinning.
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    ok = ok && fsync(fd) == 0;
    // close stands left of the && so that it runs even after a failed write; its own error also
    // fails the creation.
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(path.c_str());
        return Created::failed;
    }
    return Created::yes;
}

bool replaceFile(const std::string& path, const Bytes& bytes) {
    return platform::writeFileAtomic(path, bytes.data(), bytes.size());
}

bool deleteFile(const std::string& path, bool resetAttributes) {
    auto info = statFile(path);
    if (!info) {
        return false;
    }
    // unlink asks for rights on the folder, not on the file, so a read-only file is kept only
    // because of this test.
    if (info->readOnly) {
        if (!resetAttributes) {
            return false;
        }
        chmod(path.c_str(), 0644);
    }
    return unlink(path.c_str()) == 0;
}

bool plainName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name == "." || name == "..") {
        return false;
    }
    for (char c : name) {
        // Without the cast, bytes above 0x7F would be negative where char is signed, and names
        // with non-ASCII letters would be refused.
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
    }
    return true;
}

std::string safeStem(std::string_view path) {
    // The query goes first, as it may hold slashes of its own: "dir/ca.crl?p=a/b" becomes
    // "dir/ca.crl", then "ca.crl", then "ca".
    size_t query = path.find_first_of("?#");
    if (query != std::string_view::npos) {
        path = path.substr(0, query);
    }
    size_t slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        path = path.substr(slash + 1);
    }
    size_t dot = path.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        path = path.substr(0, dot);
    }
    std::string stem;
    for (char c : path.substr(0, 120)) {
        stem += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ? c : '_';
    }
    // Leading dots go, so the stem is no hidden name and no "." or "..": for "..", the extension
    // cut leaves ".", this loop empties it, and "crl" is returned.
    while (!stem.empty() && stem.front() == '.') {
        stem.erase(stem.begin());
    }
    return stem.empty() ? std::string("crl") : stem;
}

} // namespace veldan::storage
