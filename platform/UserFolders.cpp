#include "platform/UserFolders.h"

#include "platform/SafeFile.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string homeFolder() {
    std::string home = env("HOME");
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid())) {
            home = pw->pw_dir;
        }
    }
    return home.empty() ? std::string("/tmp") : home;
}

// <temporary folder>/tarneya-<uid>. The temporary folder is shared by every user, so the
// name may already be taken by someone else, or by a link; only a real folder of this user
// that nobody else can enter is used. mkdir is the exclusive creation: it fails when the
// name exists, and whatever exists is then checked without following links.
std::string privateTempFolder() {
    std::string temp = env("TMPDIR");
    if (temp.empty() || temp.front() != '/') {
        temp = "/tmp";
    }
    while (temp.size() > 1 && temp.back() == '/') {
        temp.pop_back();
    }
    const std::string dir = temp + "/tarneya-" + std::to_string(::getuid());
    if (::mkdir(dir.c_str(), 0700) == 0) {
        ::chmod(dir.c_str(), 0700); // the umask may have taken the owner's bits
    } else if (errno != EEXIST) {
        return {};
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 07777) != 0700) {
        return {};
    }
    return dir;
}

} // namespace

std::string userConfigFolder() {
    std::string base = env("TARNEYA_CONFIG_DIR");
    if (base.empty()) {
        std::string xdg = env("XDG_CONFIG_HOME");
        base = (xdg.empty() ? homeFolder() + "/.config" : xdg) + "/tarneya";
    }
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    makeFolders(base, true);
    return base;
}

std::string userDataFolder() {
    std::string data = env("XDG_DATA_HOME");
    std::string base = (data.empty() ? homeFolder() + "/.local/share" : data) + "/tarneya";
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    return base;
}

std::string sessionRuntimeFolder() {
    std::string dir = env("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!dir.empty() && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::getuid()) {
        return dir;
    }
    return {};
}

std::string userRuntimeFolder() {
    std::string dir = sessionRuntimeFolder();
    return dir.empty() ? privateTempFolder() : dir;
}

} // namespace platform
