// Bytes that may run to tens of megabytes (a CRL of a million entries, read whole and kept
// whole). A large buffer is mapped on its own and asks the system for large pages, so that
// filling it costs a page fault every 2 MB instead of one every 4 KB (a fresh page can cost
// tens of microseconds on a virtual machine: 36 MB of them a quarter of a second); a small
// one is an ordinary allocation. resize and data as a vector has them, so FileRead.h reads
// into it; resize does not clear what it adds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class LargeBuffer {
public:
    LargeBuffer() = default;
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    // Keeps the first bytes; throws std::bad_alloc when there is no memory.
    void resize(size_t size);
    // A copy of the bytes in place of what the buffer held.
    void assign(const uint8_t* data, size_t size);

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    void release();

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool mapped_ = false;
};

} // namespace platform
