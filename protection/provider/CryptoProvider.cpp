// The crypto provider's life: binding Morlack and Tessaly by name, the operations table
// handed to Ostrel, and the release of the generator before the libraries go.
#include "protection/provider/CryptoProviderInternals.h"

namespace exports = veldan::exports;
using namespace veldan;

namespace {

int32_t slotLoad(VdCryptoProvider* self) {
    return self ? CryptoProvider::from(self)->Load() : VD_CP_E_MISSING;
}

VdCryptoProviderOps makeOps() {
    VdCryptoProviderOps ops{};
    ops.Load = slotLoad;
    fillRandomSlots(ops);
    fillGostSlots(ops);
    fillDstuSlots(ops);
    return ops;
}

const VdCryptoProviderOps kOps = makeOps();

} // namespace

CryptoProvider::CryptoProvider()
    : VdCryptoProvider{&kOps, nullptr}, internals(new ProviderInternals) {
    // The store is bound back to this provider as the provider is made (store slot 4).
    store = &internals->store;
    internals->store.bind(this);
}

CryptoProvider::~CryptoProvider() {
    if (internals->rng && loaded()) {
        MORLACK(*this, DSTU4145PseudoRNGDeinitialize)(internals->rng);
    }
    internals->rng = nullptr;
    tessaly.unload();
    morlack.unload();
    delete internals;
}

int32_t CryptoProvider::Load() {
    return LoadFrom(ownFolder());
}

int32_t CryptoProvider::LoadFrom(const std::string& folder) {
    if (loaded()) {
        return VD_CP_OK;
    }
    if (!morlack.loadFrom(folder, exports::kMorlackFile, exports::kMorlack)) {
        return VD_CP_E_LOAD;
    }
    if (!tessaly.loadFrom(folder, exports::kTessalyFile, exports::kTessaly)) {
        morlack.unload();
        return VD_CP_E_LOAD;
    }
    internals->flags |= kFlagLoaded;
    return VD_CP_OK;
}
