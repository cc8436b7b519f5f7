#include "protection/media/HeldKey.h"

namespace veldan::media {

HeldKey& heldKey() {
    // Never destroyed, like the core: at process end the key-media library may already be
    // gone, so a key still held then is not released from a static destructor.
    static HeldKey* key = new HeldKey;
    return *key;
}

} // namespace veldan::media
