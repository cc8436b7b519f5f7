// The PKI engine as far as the library start needs it: the object the modules and the
// dialogs are handed, holding the outside ASN.1 interface in its formats field and the
// buffer allocator. The engine's operations are added to this object by their own parts.
#pragma once

#include "protection/include/Veldan.h"

struct OstrelInterface;

struct PkiEngine {
    OstrelInterface* formats = nullptr;

    // Blob buffers of the library's heap (see BlobHeap.h).
    static bool AllocateBlob(Blob& blob, int32_t size);
    static void FreeBlob(Blob& blob);
};
