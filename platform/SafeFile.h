// Whole-file reads and atomic writes. A write goes to a temporary file in the same folder,
// is flushed to disk and then renamed over the target, so a reader sees either the old
// content or the new one, never a part.
//
// The temporary file is created with the mode asked for, under the user's umask: a secret
// (mode 0600) is never readable by others, not even for a moment, and any other file
// (0666) gets the permissions the user chose for new files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using Bytes = std::vector<uint8_t>;

constexpr unsigned kSecretFileMode = 0600;
constexpr unsigned kPlainFileMode = 0666; // less the umask

// Writes data to path atomically; the new file is created with mode less the umask.
// On failure returns false, fills error (when given) and leaves the old file as it was.
bool writeFileAtomic(const std::string& path, const void* data, size_t size,
                     std::string* error = nullptr, unsigned mode = kPlainFileMode);
inline bool writeFileAtomic(const std::string& path, std::string_view data,
                            std::string* error = nullptr, unsigned mode = kPlainFileMode) {
    return writeFileAtomic(path, data.data(), data.size(), error, mode);
}

// Reads a whole regular file of at most maxSize bytes (FileRead.h); nullopt when it cannot
// be opened or read, is no regular file or is larger.
constexpr uint64_t kDefaultReadLimit = 64u << 20;
std::optional<Bytes> readFile(const std::string& path, uint64_t maxSize,
                              std::string* error = nullptr);
std::optional<std::string> readTextFile(const std::string& path, uint64_t maxSize,
                                        std::string* error = nullptr);
inline std::optional<Bytes> readFile(const std::string& path, std::string* error = nullptr) {
    return readFile(path, kDefaultReadLimit, error);
}
inline std::optional<std::string> readTextFile(const std::string& path,
                                               std::string* error = nullptr) {
    return readTextFile(path, kDefaultReadLimit, error);
}

// Creates a folder and its parents (mode 0700 for new ones when privateMode is set).
bool makeFolders(const std::string& path, bool privateMode = false);

} // namespace platform
