// The file work of both storages: listing the folder, the size and time of a file, whole
// reads with a limit, exclusive creation and atomic replacement (nothing partial is ever
// left), deletion in the manner of the Windows original (a read-only file is deleted only
// when its attributes are reset first), and safe file names.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldan::storage {

using Bytes = std::vector<uint8_t>;

// No file of the folder is read past this size (a certificate, bundle or CRL is far smaller).
inline constexpr size_t kFileLimit = 256u << 20;

struct FileStat {
    uint64_t size = 0;
    int64_t modified = 0; // nanoseconds since 1970
    bool readOnly = false; // no write permission for the owner
};

// The names of the regular files of the folder whose extension (".cer") matches in any
// case; a folder that does not exist lists empty; nullopt when it cannot be listed.
std::optional<std::vector<std::string>> listFiles(const std::string& folder,
                                                  std::string_view extension);
std::optional<FileStat> statFile(const std::string& path);
bool folderExists(const std::string& path);
std::optional<Bytes> readWhole(const std::string& path);

enum class Created { yes, exists, failed };
// Creates the file (never over an existing one), writes the bytes and syncs them; on a
// failed write the file is removed again.
Created createExclusive(const std::string& path, const Bytes& bytes);
// Replaces the file's content atomically (a temporary file renamed over it).
bool replaceFile(const std::string& path, const Bytes& bytes);
// resetAttributes: make the file writable first; without it a read-only file is kept.
bool deleteFile(const std::string& path, bool resetAttributes);

// The re-read rule of both storages: a file is taken again when it has no record, its
// size differs from the recorded one, it is newer than recorded, or its size or time
// cannot be read.
inline bool changedSince(uint64_t size, int64_t modified, const std::optional<FileStat>& now) {
    return !now || now->size != size || now->modified > modified;
}

// Files that did not decode when last taken. A file still being written fails too; it is
// worth another look while it keeps changing, and not once it stays the same.
class Failures {
public:
    void begin() { retry_ = false; }
    void failed(const std::string& name, const std::optional<FileStat>& info) {
        if (!info) {
            return;
        }
        FileStat& last = seen_[name];
        retry_ |= last.size != info->size || last.modified != info->modified;
        last = *info;
    }
    void succeeded(const std::string& name) { seen_.erase(name); }
    void clear() { seen_.clear(); }
    bool retryWanted() const { return retry_; }

private:
    std::map<std::string, FileStat> seen_;
    bool retry_ = false;
};

// A plain file name: not empty, at most 200 bytes, no folder separators, no "." or "..",
// no control characters.
bool plainName(std::string_view name);
// The last part of a path or address (after the last '/' or '\\'), without its extension
// and query, with every character other than letters, digits, '-', '_' and '.' made '_';
// "crl" when nothing is left.
std::string safeStem(std::string_view path);

} // namespace veldan::storage
