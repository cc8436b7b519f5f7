/*
 * Counts processes by walking the numbered folders of /proc, keeping those owned by the current
 * user and comparing the file name behind each exe link. The result is a snapshot: processes may
 * start or end during the walk, and the caller itself is counted when its name matches.
 */
#include "platform/Processes.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

int countUserProcesses(const std::string& exeName) {
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        return 0;
    }
    const std::string wanted = lower(exeName);
    const uid_t me = ::getuid();
    int count = 0;
    while (dirent* e = ::readdir(proc)) {
        if (!std::all_of(e->d_name, e->d_name + std::char_traits<char>::length(e->d_name),
                         [](unsigned char c) { return std::isdigit(c); })) {
            continue;
        }
        std::string base = std::string("/proc/") + e->d_name;
        struct stat st {};
        if (::stat(base.c_str(), &st) != 0 || st.st_uid != me) {
            continue;
        }
        char buf[PATH_MAX];
        ssize_t n = ::readlink((base + "/exe").c_str(), buf, sizeof buf - 1);
        // The link cannot be read for a process that has just ended or for a kernel thread; such
        // entries are skipped.
        if (n <= 0) {
            continue;
        }
        std::string exe(buf, static_cast<size_t>(n));
        // A replaced binary shows as "path (deleted)".
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() &&
            exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
            exe.resize(exe.size() - deleted.size());
        }
        // By now "/opt/app/Tool (deleted)" has become "/opt/app/Tool", and "tool" is what gets
        // compared.
        auto slash = exe.find_last_of('/');
        if (lower(exe.substr(slash == std::string::npos ? 0 : slash + 1)) == wanted) {
            ++count;
        }
    }
    ::closedir(proc);
    return count;
}

} // namespace platform
