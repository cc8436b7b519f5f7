/*
 * Hands out malloc blocks and remembers each one's size in a table guarded by a mutex. Release
 * needs that table twice: to refuse pointers it doesn't know, and to learn how many bytes to wipe.
 * Handout and handOutText copy their data into blocks from allocate, so those are given back
 * through release too.
 */
#include "protection/core/BlobHeap.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <openssl/crypto.h>
#include <unordered_map>

namespace veldan::heap {
namespace {

struct Blocks {
    std::mutex lock;
    std::unordered_map<uint8_t*, size_t> sizes;
};

Blocks* gBlocks = nullptr;

Blocks& blocks() {
    // Not a static object: blocks may be released at process end.
    static Blocks* b = gBlocks = new Blocks;
    return *b;
}

} // namespace

void dropEmptyHeap() noexcept {
    if (gBlocks && gBlocks->sizes.empty()) {
        delete gBlocks;
        gBlocks = nullptr;
    }
}

uint8_t* allocate(int32_t size) noexcept {
    if (size < 0) {
        return nullptr;
    }
    // An empty request still gets one byte, so null can only mean failure; the table records size
    // 0.
    auto* data = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : static_cast<size_t>(size)));
    if (!data) {
        return nullptr;
    }
    try {
        std::lock_guard<std::mutex> guard(blocks().lock);
        blocks().sizes.emplace(data, static_cast<size_t>(size));
    } catch (...) {
        // A block missing from the table could never be released, so it is freed at once.
        std::free(data);
        return nullptr;
    }
    return data;
}

bool release(uint8_t* data) noexcept {
    if (!data) {
        return false;
    }
    size_t size = 0;
    {
        std::lock_guard<std::mutex> guard(blocks().lock);
        auto it = blocks().sizes.find(data);
        if (it == blocks().sizes.end()) {
            return false;
        }
        size = it->second;
        // Erased before the free below: once freed, the address may be handed to another thread,
        // whose new entry must not meet the old one.
        blocks().sizes.erase(it);
    }
    // Unlike a plain memset before free, this wipe is not optimised away.
    OPENSSL_cleanse(data, size);
    std::free(data);
    return true;
}

size_t liveBlocks() noexcept {
    std::lock_guard<std::mutex> guard(blocks().lock);
    return blocks().sizes.size();
}

// Clears the outputs at once, so they read as empty if give fails or is never called.
Handout::Handout(uint8_t** data, int32_t* length) noexcept : data_(data), length_(length) {
    if (data_) {
        *data_ = nullptr;
    }
    if (length_) {
        *length_ = 0;
    }
}

bool Handout::give(const uint8_t* bytes, size_t size) noexcept {
    if (!data_ || !length_ || size > size_t(std::numeric_limits<int32_t>::max())) {
        return false;
    }
    uint8_t* block = allocate(static_cast<int32_t>(size));
    if (!block) {
        return false;
    }
    if (size > 0) {
        std::memcpy(block, bytes, size);
    }
    *data_ = block;
    *length_ = static_cast<int32_t>(size);
    return true;
}

char* handOutText(std::string_view text) noexcept {
    // The equal case is refused because the terminator adds a byte: 2147483647 characters would
    // need 2147483648, too many for int32_t.
    if (text.size() >= size_t(std::numeric_limits<int32_t>::max())) {
        return nullptr;
    }
    auto* block = reinterpret_cast<char*>(allocate(static_cast<int32_t>(text.size() + 1)));
    if (block) {
        std::memcpy(block, text.data(), text.size());
        block[text.size()] = '\0';
    }
    return block;
}

} // namespace veldan::heap
