// Hashes and signature checks go to the crypto provider handed in by SetCryptoProvider;
// Ostrel never uses OpenSSL's key objects for them.
#include "outside/ostrel/Factory.h"

namespace ostrel {

int32_t hashBytes(const uint8_t*, size_t, uint8_t*) {
    return OST_E_NO_PROVIDER;
}

int32_t verifyDstu(const OstCurve&, const uint8_t*, int32_t, const std::vector<uint8_t>&,
                   const std::vector<uint8_t>&) {
    return OST_E_NO_PROVIDER;
}

} // namespace ostrel
