/*
 * Wraps dlopen, dlsym and dlclose around one owned handle, and finds the folder of a loaded file
 * and the path of the program. A null handle means nothing is loaded; moves hand the handle over,
 * so one object closes it. Failed opens and lookups leave their reason in error_.
 */
#include "platform/DynamicLibrary.h"

#include <climits>
#include <dlfcn.h>
#include <unistd.h>
#include <utility>

namespace platform {

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)),
      error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        // The library held so far is unloaded first, or its handle would be lost.
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool DynamicLibrary::open(const std::string& absolutePath) {
    // Runs before the path check, so a refused path also unloads the previous library and leaves
    // path_ empty.
    close();
    if (absolutePath.empty() || absolutePath[0] != '/') {
        error_ = "not an absolute path: " + absolutePath;
        return false;
    }
    handle_ = ::dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* e = ::dlerror();
        error_ = e ? e : "cannot load " + absolutePath;
        return false;
    }
    path_ = absolutePath;
    error_.clear();
    return true;
}

void DynamicLibrary::close() {
    if (handle_) {
        ::dlclose(handle_);
        handle_ = nullptr;
    }
    path_.clear();
}

void* DynamicLibrary::symbol(const char* name) const {
    if (!handle_) {
        error_ = "library not loaded";
        return nullptr;
    }
    ::dlerror();
    void* p = ::dlsym(handle_, name);
    if (!p) {
        error_ = std::string("missing export ") + name;
    }
    return p;
}

std::string folderOfModule(const void* addressInModule) {
    Dl_info info{};
    if (::dladdr(addressInModule, &info) == 0 || !info.dli_fname) {
        return {};
    }
    std::string file = info.dli_fname;
    // The loader may report a name as it was given, such as "./tool"; realpath resolves that
    // against the current folder, and when it fails the program's own path is taken.
    if (file.empty() || file[0] != '/') {
        char resolved[PATH_MAX];
        if (::realpath(file.c_str(), resolved)) {
            file = resolved;
        } else {
            file = executablePath();
        }
    }
    auto slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

std::string executablePath() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return {};
    }
    // readlink adds no terminating zero, so the text is bounded by n.
    return std::string(buf, static_cast<size_t>(n));
}

} // namespace platform
