// Reading a whole file into memory, bounded. Every file the programs take in whole (hives,
// settings, presets, parameter files, report files, blobs) is read through here, so that:
//
// - the file is opened without blocking: a FIFO's open does not wait for a writer (which
//   would hang the caller, possibly while it holds a lock);
// - only a regular file is read: a FIFO, device (/dev/zero never ends), socket or folder is
//   refused at once;
// - the size is checked against the caller's cap before a byte is read, and again while
//   reading, so a file that grows meanwhile cannot take memory without end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

enum class ReadFault { None, Missing, NotRegular, TooLarge, Failed };

struct ReadOutcome {
    ReadFault fault = ReadFault::None;
    std::string message; // English, names the file and the reason; empty on success
    explicit operator bool() const { return fault == ReadFault::None; }
};

// The core: resize(n) makes the caller's buffer n bytes long and returns its first byte.
ReadOutcome readWholeFileInto(const std::string& path, uint64_t maxSize,
                              const std::function<char*(size_t)>& resize);

// Reads the whole regular file at path into out (std::string, std::vector<uint8_t>,
// QByteArray: anything with resize and data). On failure out is left empty.
template <class Buffer>
ReadOutcome readWholeFile(const std::string& path, uint64_t maxSize, Buffer& out) {
    ReadOutcome outcome = readWholeFileInto(path, maxSize, [&out](size_t n) {
        out.resize(static_cast<decltype(out.size())>(n));
        return reinterpret_cast<char*>(out.data());
    });
    if (!outcome) {
        out = Buffer();
    }
    return outcome;
}

} // namespace platform
