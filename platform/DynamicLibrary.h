// Loading a shared library by absolute path (the stand-in for LoadLibrary/GetProcAddress).
// Relative names are refused: nothing is ever searched along a path.
#pragma once

#include <string>

namespace platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { close(); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

    // Loads with RTLD_NOW | RTLD_LOCAL. False when the path is not absolute or loading fails
    // (the loader's text is kept in error()).
    bool open(const std::string& absolutePath);
    void close();
    bool isOpen() const { return handle_ != nullptr; }
    // The address of an exported symbol, or nullptr.
    void* symbol(const char* name) const;
    template <typename F> F function(const char* name) const {
        return reinterpret_cast<F>(symbol(name));
    }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    void* handle_ = nullptr;
    std::string path_;
    mutable std::string error_;
};

// The folder (without a trailing slash) of the loaded file that holds the given address,
// e.g. the folder of the calling shared library; empty when unknown.
std::string folderOfModule(const void* addressInModule);
// The absolute path of the running program (from /proc/self/exe).
std::string executablePath();

} // namespace platform
