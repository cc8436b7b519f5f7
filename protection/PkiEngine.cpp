/*
 * Keeps a blob's pointer and length in step, so a failed or freed blob is null with length 0.
 */
#include "protection/PkiEngine.h"

#include "protection/BlobHeap.h"

bool PkiEngine::AllocateBlob(Blob& blob, int32_t size) {
    blob.Data = veldan::heap::allocate(size);
    blob.Length = blob.Data ? size : 0;
    return blob.Data != nullptr;
}

void PkiEngine::FreeBlob(Blob& blob) {
    veldan::heap::release(blob.Data);
    blob.Data = nullptr;
    blob.Length = 0;
}
