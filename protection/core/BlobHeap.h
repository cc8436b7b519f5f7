// The library's heap for the buffers it hands out (Blob data). Every block is recorded, so
// that a release with a wrong length or a pointer the library never gave out cannot harm
// the heap: the recorded length is used, and an unknown pointer is ignored. Released
// blocks are wiped first, since they often held protected data in the clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace veldan::heap {

// A block of size bytes (size 0 gives a valid, empty block); nullptr for a negative size or
// when memory fails.
uint8_t* allocate(int32_t size) noexcept;
// Releases a block from allocate(); false (and nothing done) for nullptr or an unknown one.
bool release(uint8_t* data) noexcept;
// Frees the heap's record when no block is out; only for the unloading of the library,
// after which the heap is never used again.
void dropEmptyHeap() noexcept;
// Number of blocks not yet released (for tests).
size_t liveBlocks() noexcept;

// The one way a buffer leaves the library through an export (certificates, protected data):
// the export's (data, length) out-parameters, cleared on construction so that a failed call
// leaves NULL and 0, and filled only by give(), which copies onto this heap. So every buffer
// an export hands out is one VdFreeData releases, and none is ever left half-given.
class Handout {
public:
    Handout(uint8_t** data, int32_t* length) noexcept;
    Handout(const Handout&) = delete;
    Handout& operator=(const Handout&) = delete;
    // A copy of the bytes to the caller; false (outputs left cleared) when the caller gave no
    // place for them, the size does not fit the length, or memory fails.
    bool give(const uint8_t* bytes, size_t size) noexcept;

private:
    uint8_t** data_;
    int32_t* length_;
};

// A text for a record an export fills (the owner fields of a certificate), zero-terminated
// on this heap: released by the record's own release export or by VdFreeData. nullptr when
// memory fails.
char* handOutText(std::string_view text) noexcept;

} // namespace veldan::heap
