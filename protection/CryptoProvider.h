// The crypto provider as far as the library start needs it: it binds the primitives
// library and the random-source library (every required export, by the names in
// OutsideExports.h) and releases them when destroyed. The operations table, the random
// generator and the key device are added by the provider's own part.
#pragma once

#include "protection/OutsideLibrary.h"

#include <cstdint>

struct CryptoProvider {
    // Binds both libraries: 0; already bound: 0; failure: 12 (nothing left loaded).
    int32_t Load();
    // Seeds the random generator; 1 when the libraries are not bound.
    int32_t SeedRng(const uint8_t* sbox, const uint8_t* seed, const uint8_t* key);
    bool loaded() const { return morlack.loaded() && tessaly.loaded(); }

    veldan::OutsideLibrary morlack; // entries in the order of exports::kMorlack
    veldan::OutsideLibrary tessaly; // entries in the order of exports::kTessaly
};
