// The one private key the library holds for signing and decrypting, with its certificate:
// both set together by a successful key read, both released together.
#pragma once

#include "protection/media/KeyMedia.h"

namespace veldan::media {

struct HeldKey {
    KeyHandle key;
    OstObject* certificate = nullptr;

    bool held() const { return key.key() != nullptr; }
    // Releases the certificate, then the key (which detaches a protected medium).
    void release() {
        if (certificate) {
            certificate->ops->Release(certificate);
            certificate = nullptr;
        }
        key.release();
    }
};

// The process's held key (one thread at a time, as every export).
HeldKey& heldKey();
// Frees the held-key record when nothing is held; only for the unloading of the library,
// after which heldKey() is never called again.
void dropReleasedHeldKey();

} // namespace veldan::media
