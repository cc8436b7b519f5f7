#include "protection/CryptoProvider.h"

#include "protection/OutsideExports.h"

namespace exports = veldan::exports;

int32_t CryptoProvider::Load() {
    if (loaded()) {
        return 0;
    }
    if (!morlack.load(exports::kMorlackFile, exports::kMorlack)) {
        return 12;
    }
    if (!tessaly.load(exports::kTessalyFile, exports::kTessaly)) {
        morlack.unload();
        return 12;
    }
    return 0;
}

int32_t CryptoProvider::SeedRng(const uint8_t*, const uint8_t*, const uint8_t*) {
    // The generator itself belongs to the provider's own part; until it is there the start
    // only needs the libraries bound.
    return loaded() ? 0 : 1;
}
