// A crypto provider for tests whose hash, signature-check and built-in-curve slots call the
// real bin/Morlack.so, so that signature checks of the factory can be tested apart from the
// provider of the library. Every other slot answers VD_CP_E_MISSING.
#pragma once

#include "protection/include/CryptoProvider.h"

namespace fixture {

// The provider's C view; nullptr when Morlack.so cannot be loaded.
VdCryptoProvider* morlackProvider();

} // namespace fixture
