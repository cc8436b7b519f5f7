// Veldan's crypto provider object behind the C view of protection/include/CryptoProvider.h
// (the view Ostrel compiles against): the two outside libraries it binds and the state of
// its random generator, source, device and parameter store.
#pragma once

#include "protection/core/OutsideLibrary.h"
#include "protection/include/CryptoProvider.h"

#include <string>

namespace veldan {
struct ProviderInternals; // generator, source, device, the store: CryptoProviderInternals.h
}

// One per process, made by the library start. Its first part is the C view (the operations
// table and the store), so a VdCryptoProvider* handed to Ostrel leads back here.
struct CryptoProvider : VdCryptoProvider {
    CryptoProvider();
    ~CryptoProvider(); // releases the generator state, then unbinds both libraries
    CryptoProvider(const CryptoProvider&) = delete;
    CryptoProvider& operator=(const CryptoProvider&) = delete;

    // The object behind the C view given to a slot.
    static CryptoProvider* from(VdCryptoProvider* view) {
        return static_cast<CryptoProvider*>(view);
    }

    // Slot 0: binds both libraries: 0; already bound: 0; failure: 12 (nothing left loaded).
    int32_t Load();
    // Slot 0 from a given folder instead of Veldan's own (tests).
    int32_t LoadFrom(const std::string& folder);
    // Slot 1: seeds the random generator (see the table).
    int32_t SeedRng(const uint8_t* sbox, const uint8_t* seed, const uint8_t* key);
    bool loaded() const { return morlack.loaded() && tessaly.loaded(); }

    veldan::OutsideLibrary morlack; // entries in the order of exports::kMorlack
    veldan::OutsideLibrary tessaly; // entries in the order of exports::kTessaly
    veldan::ProviderInternals* internals; // owned
};
