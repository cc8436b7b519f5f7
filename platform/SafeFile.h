// Whole-file reads and atomic writes. A write goes to a temporary file in the same folder,
// is flushed to disk and then renamed over the target, so a reader sees either the old
// content or the new one, never a part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using Bytes = std::vector<uint8_t>;

// Writes data to path atomically. mode is applied to the new file (e.g. 0600).
// On failure returns false, fills error (when given) and leaves the old file as it was.
bool writeFileAtomic(const std::string& path, const void* data, size_t size,
                     std::string* error = nullptr, unsigned mode = 0644);
inline bool writeFileAtomic(const std::string& path, std::string_view data,
                            std::string* error = nullptr, unsigned mode = 0644) {
    return writeFileAtomic(path, data.data(), data.size(), error, mode);
}

// Reads a whole regular file; nullopt when it cannot be opened or read.
std::optional<Bytes> readFile(const std::string& path, std::string* error = nullptr);
std::optional<std::string> readTextFile(const std::string& path, std::string* error = nullptr);

// Creates a folder and its parents (mode 0700 for new ones when privateMode is set).
bool makeFolders(const std::string& path, bool privateMode = false);

} // namespace platform
