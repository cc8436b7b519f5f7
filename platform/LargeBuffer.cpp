// See LargeBuffer.h.
#include "platform/LargeBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace platform {

namespace {

// From this size on a buffer is mapped on its own, in whole large pages.
constexpr size_t kLargePage = size_t(2) << 20;

// Whole large pages, their first on a large page's boundary; nullptr when there is no memory.
void* mapLargePages(size_t size) {
    // size must be a multiple of kLargePage. One extra large page is mapped so that an aligned
    // start lies inside, and the surplus at both ends is given back. With size 4 MB and a mapping
    // at 5 MB, aligned is 6 MB: 1 MB goes in front of it and 1 MB from 10 MB on.
    void* memory = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
    if (aligned > start) {
        munmap(memory, aligned - start);
    }
    if (const size_t tail = start + kLargePage - aligned; tail > 0) {
        munmap(reinterpret_cast<void*>(aligned + size), tail);
    }
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE); // a hint: it works without
    return reinterpret_cast<void*>(aligned);
}

} // namespace

LargeBuffer::~LargeBuffer() {
    release();
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)), mapped_(std::exchange(other.mapped_, false)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

void LargeBuffer::release() {
    if (mapped_) {
        // capacity_ is the exact length mapped, so munmap gives all of it back.
        munmap(data_, capacity_);
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
    mapped_ = false;
}

void LargeBuffer::resize(size_t size) {
    // Shrinking keeps the memory, and growth within capacity_ stays in place: after 3 MB, which is
    // rounded up to 4 MB, a resize to 4 MB moves nothing.
    if (size <= capacity_) {
        size_ = size;
        return;
    }
    const bool mapped = size >= kLargePage;
    const size_t capacity = mapped ? (size + kLargePage - 1) / kLargePage * kLargePage : size;
    void* memory = mapped ? mapLargePages(capacity) : std::malloc(capacity);
    if (!memory) {
        throw std::bad_alloc();
    }
    if (size_ > 0) {
        std::memcpy(memory, data_, size_);
    }
    // The old memory goes only after the copy, so a bad_alloc above leaves the contents as they
    // were.
    release();
    data_ = static_cast<uint8_t*>(memory);
    size_ = size;
    capacity_ = capacity;
    mapped_ = mapped;
}

void LargeBuffer::assign(const uint8_t* data, size_t size) {
    // Released first, so resize() does not copy bytes about to be replaced; data must therefore
    // not point into this buffer.
    release();
    resize(size);
    if (size > 0) {
        std::memcpy(data_, data, size);
    }
}

} // namespace platform
