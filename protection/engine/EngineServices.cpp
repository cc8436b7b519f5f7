// The engine's system services: files to and from Blobs, Blob allocation with its
// counters, page memory and the record-word readers.
//
// Windows opens these files with no sharing; there is no such lock here, so a file that
// another process holds open is read or replaced all the same. A rewrite goes through a
// temporary file (created owner-only), fsync and rename, so a failed write never destroys
// the old content.
#include "protection/engine/PkiEngine.h"

#include "protection/core/BlobHeap.h"

#include "platform/FileRead.h"
#include "platform/SafeFile.h"

#include <openssl/crypto.h>

#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace veldan::engine {

namespace {

void count(int32_t& counter) { std::atomic_ref<int32_t>(counter).fetch_add(1); }

// Page blocks carry their size in a header page-aligned in front of them.
constexpr size_t kPageHeader = 64;

// A Blob's length is 32 bits.
constexpr uint64_t kMaxBlobFile = 0x7fffffff;

} // namespace

int32_t ReadFileToBlob(PkiEngine* e, const char* fileName, Blob* out) {
    if (!e || !fileName || !out) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        // Through the bounded reader: a FIFO or a device is refused at once, a file larger
        // than a Blob can hold before it is read.
        std::vector<uint8_t> bytes;
        struct Wipe {
            std::vector<uint8_t>& bytes;
            ~Wipe() { OPENSSL_cleanse(bytes.data(), bytes.size()); } // it may be a key
        } wipe{bytes};
        if (!platform::readWholeFile(fileName, kMaxBlobFile, bytes)) {
            return 0;
        }
        if (!e->Ops->AllocateBlob(e, out, static_cast<int32_t>(bytes.size()))) {
            return 0;
        }
        if (!bytes.empty()) {
            std::memcpy(out->Data, bytes.data(), bytes.size());
        }
        return 1;
    });
}

int32_t WriteBlobToFile(PkiEngine* e, const char* fileName, const Blob* data) {
    if (!e || !fileName || !data || data->Length < 0 || (data->Length > 0 && !data->Data)) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        // The engine writes key containers and keys through here: every file it writes is
        // created owner-only (a certificate or a request loses nothing by that).
        return platform::writeFileAtomic(fileName, data->Data, static_cast<size_t>(data->Length),
                                         nullptr, platform::kSecretFileMode)
                   ? 1
                   : 0;
    });
}

OstrelInterface* GetFormats(PkiEngine* e) { return e ? e->Formats : nullptr; }

int32_t AllocateBlob(PkiEngine* e, Blob* out, int32_t size) {
    if (!e || !out) {
        return 0;
    }
    bool ok = guarded<bool>(false, [&] {
        if (e->Formats) {
            return e->Formats->ops->AllocateBlob(e->Formats, out, size) == 0;
        }
        uint8_t* data = veldan::heap::allocate(size);
        if (data) {
            out->Data = data;
            out->Length = size;
        }
        return data != nullptr;
    });
    count(ok ? e->BlobsAllocated : e->BlobAllocationsFailed);
    return ok ? 1 : 0;
}

void FreeBlob(PkiEngine* e, Blob* data) {
    if (!e || !data || !data->Data) {
        return;
    }
    guarded<int32_t>(0, [&] {
        if (e->Formats) {
            e->Formats->ops->FreeBlob(e->Formats, data);
        } else {
            veldan::heap::release(data->Data);
        }
        return 0;
    });
    data->Data = nullptr;
    data->Length = 0;
    count(e->BlobsReleased);
}

int32_t BlobsEqual(PkiEngine*, const Blob* a, const Blob* b) {
    if (!a || !b || a->Length != b->Length) {
        return 0;
    }
    if (a->Length <= 0) {
        return 1;
    }
    return a->Data && b->Data && std::memcmp(a->Data, b->Data, static_cast<size_t>(a->Length)) == 0;
}

void* AllocatePages(PkiEngine*, uint32_t size) {
    if (size == 0) {
        return nullptr;
    }
    size_t total = static_cast<size_t>(size) + kPageHeader;
    void* block = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        return nullptr;
    }
    std::memcpy(block, &total, sizeof total);
    return static_cast<uint8_t*>(block) + kPageHeader;
}

int32_t FreePages(PkiEngine*, void* pages) {
    if (!pages) {
        return 0;
    }
    uint8_t* block = static_cast<uint8_t*>(pages) - kPageHeader;
    size_t total = 0;
    std::memcpy(&total, block, sizeof total);
    return ::munmap(block, total) == 0 ? 1 : 0;
}

uint32_t GetWord1(PkiEngine*, const uint32_t* record) { return record ? record[1] : 0; }
uint32_t GetWord2(PkiEngine*, const uint32_t* record) { return record ? record[2] : 0; }
uint32_t GetWord3(PkiEngine*, const uint32_t* record) { return record ? record[3] : 0; }

} // namespace veldan::engine
