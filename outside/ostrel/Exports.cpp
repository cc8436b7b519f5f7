// The three exports of Ostrel.so. They live in the library's own object (not in the static
// core) so that linking with --exclude-libs keeps them visible.
#include "outside/ostrel/Factory.h"

extern "C" {

OST_API int32_t OstInitialize(void) {
    ostrel::initialize();
    return OST_OK;
}

OST_API int32_t OstFinalize(void) {
    ostrel::finalize();
    return OST_OK;
}

OST_API int32_t OstGetInterface(OstrelInterface** out) {
    if (!out) {
        return OST_E_ARGUMENT;
    }
    *out = ostrel::theInterface();
    return OST_OK;
}

} // extern "C"
