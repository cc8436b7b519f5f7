/* Stand-in for the outside ASN.1 library: every call fails until the real one is built,
 * so a library start with it fails plainly (code 33) instead of running without objects. */
#include "outside/ostrel/Ostrel.h"

#include <stddef.h>

enum { StandInFailure = 1 };

int32_t OstInitialize(void) { return StandInFailure; }
int32_t OstFinalize(void) { return 0; }
int32_t OstGetInterface(OstrelInterface** out) {
    if (out) {
        *out = NULL;
    }
    return StandInFailure;
}
