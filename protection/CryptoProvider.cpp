/*
 * Binds two outside libraries and offers the provider's calls through a table of function
 * pointers. Each slot turns its self pointer back into a CryptoProvider and forwards the call.
 * Load must come first, since SeedRng returns 1 until both libraries are bound.
 */
#include "protection/CryptoProvider.h"

#include "protection/OutsideExports.h"

namespace exports = veldan::exports;

namespace {

int32_t slotLoad(VdCryptoProvider* self) { return CryptoProvider::from(self)->Load(); }
int32_t slotSeedRng(VdCryptoProvider* self, const uint8_t* sbox, const uint8_t* seed,
                    const uint8_t* key) {
    return CryptoProvider::from(self)->SeedRng(sbox, seed, key);
}

const VdCryptoProviderOps kOps = {slotLoad, slotSeedRng};

} // namespace

CryptoProvider::CryptoProvider() : VdCryptoProvider{&kOps, nullptr}, internals(nullptr) {}

CryptoProvider::~CryptoProvider() = default;

int32_t CryptoProvider::Load() {
    if (loaded()) {
        return 0;
    }
    if (!morlack.load(exports::kMorlackFile, exports::kMorlack)) {
        return 12;
    }
    if (!tessaly.load(exports::kTessalyFile, exports::kTessaly)) {
        // Undoes the first half, so a later Load starts from nothing.
        morlack.unload();
        return 12;
    }
    return 0;
}

int32_t CryptoProvider::SeedRng(const uint8_t*, const uint8_t*, const uint8_t*) {
    return loaded() ? 0 : 1;
}
