// The library's heap for the buffers it hands out (Blob data). Every block is recorded, so
// that a release with a wrong length or a pointer the library never gave out cannot harm
// the heap: the recorded length is used, and an unknown pointer is ignored. Released
// blocks are wiped first, since they often held protected data in the clear.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veldan::heap {

// A block of size bytes (size 0 gives a valid, empty block); nullptr for a negative size or
// when memory fails.
uint8_t* allocate(int32_t size) noexcept;
// Releases a block from allocate(); false (and nothing done) for nullptr or an unknown one.
bool release(uint8_t* data) noexcept;
// Number of blocks not yet released (for tests).
size_t liveBlocks() noexcept;

} // namespace veldan::heap
