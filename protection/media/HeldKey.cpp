#include "protection/media/HeldKey.h"

namespace veldan::media {

namespace {
HeldKey* gKey = nullptr;
} // namespace

HeldKey& heldKey() {
    // Not a static object, like the core: at process end the key-media library may already
    // be gone, so a key still held then is not released from a static destructor.
    static HeldKey* key = gKey = new HeldKey;
    return *key;
}

void dropReleasedHeldKey() {
    if (gKey && !gKey->held() && !gKey->certificate) {
        delete gKey;
        gKey = nullptr;
    }
}

} // namespace veldan::media
