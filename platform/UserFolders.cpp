#include "platform/UserFolders.h"

#include "platform/SafeFile.h"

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

std::string userRuntimeFolder() {
    std::string dir = env("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!dir.empty() && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::getuid()) {
        return dir;
    }
    dir = "/tmp/tarneya-" + std::to_string(::getuid());
    makeFolders(dir, true);
    return dir;
}

} // namespace platform
