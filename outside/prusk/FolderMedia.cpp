#include "outside/prusk/FolderMedia.h"

#include "platform/Cp1251.h"
#include "platform/SafeFile.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace prusk {
namespace {

std::string userName() {
    if (const passwd* pw = ::getpwuid(::getuid())) {
        return pw->pw_name;
    }
    const char* user = std::getenv("USER");
    return user ? user : "";
}

// The name a folder has as a device: its path in Windows-1251, when that holds it whole.
std::optional<std::string> nameOf(const std::string& folder) {
    std::string name = platform::utf8ToCp1251(folder);
    if (name.size() >= PR_NAME_SIZE || platform::cp1251ToUtf8(name) != folder) {
        return std::nullopt;
    }
    return name;
}

// The subfolders of a folder (no links, no hidden ones), sorted by name.
void addSubfolders(const std::string& parent, std::vector<std::string>& out) {
    DIR* dir = ::opendir(parent.c_str());
    if (!dir) {
        return;
    }
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::string path = parent + "/" + entry->d_name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            found.push_back(path);
        }
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
}

// Reads until the end of the file or until size bytes are in; -1 on a read error.
ssize_t readUpTo(int fd, uint8_t* buffer, size_t size) {
    size_t total = 0;
    while (total < size) {
        ssize_t r = ::read(fd, buffer + total, size - total);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (r == 0) {
            break;
        }
        total += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(total);
}

} // namespace

std::string defaultKeyFolder() {
    return platform::userDataFolder() + "/keys";
}

std::vector<std::string> deviceFolders(const std::string& root) {
    std::vector<std::string> folders;
    if (!root.empty()) {
        addSubfolders(root, folders);
    } else {
        folders.push_back(defaultKeyFolder());
        std::string user = userName();
        if (!user.empty() && user.find('/') == std::string::npos) {
            addSubfolders("/media/" + user, folders);
            addSubfolders("/run/media/" + user, folders);
        }
    }
    folders.erase(std::remove_if(folders.begin(), folders.end(),
                                 [](const std::string& f) { return !nameOf(f); }),
                  folders.end());
    return folders;
}

std::string filePath(const std::string& folder, int32_t file) {
    return folder + "/Key-" + std::to_string(file) + ".dat";
}

int32_t readFile(const std::string& folder, int32_t file, uint8_t* buffer, int32_t* size) {
    if (!size || file < 0) {
        return 1;
    }
    // O_NONBLOCK: a pipe put at the path does not make the open wait for a writer.
    int fd = ::open(filePath(folder, file).c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return 1;
    }
    struct stat st {};
    int32_t result = 1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= PR_FILE_MAX) {
        if (!buffer) {
            *size = static_cast<int32_t>(st.st_size);
            result = 0;
        } else if (*size >= 0) {
            ssize_t got = readUpTo(fd, buffer, static_cast<size_t>(*size));
            uint8_t extra = 0;
            // A file that still has bytes once the buffer is full does not fit it.
            if (got >= 0 && (got < *size || readUpTo(fd, &extra, 1) == 0)) {
                *size = static_cast<int32_t>(got);
                result = 0;
            }
        }
    }
    ::close(fd);
    return result;
}

int32_t writeFile(const std::string& folder, int32_t file, const uint8_t* data,
                  int32_t length) {
    if (file < 0 || length < 0 || length > PR_FILE_MAX || (!data && length > 0)) {
        return 1;
    }
    // The rename of the atomic write replaces a link at the path itself, never what it
    // points to.
    return platform::makeFolders(folder, true) &&
                   platform::writeFileAtomic(filePath(folder, file), data,
                                             static_cast<size_t>(length), nullptr,
                                             platform::kSecretFileMode)
               ? 0
               : 1;
}

int32_t deleteFile(const std::string& folder, int32_t file) {
    if (file < 0) {
        return 1;
    }
    return ::unlink(filePath(folder, file).c_str()) == 0 ? 0 : 1;
}

} // namespace prusk
