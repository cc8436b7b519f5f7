/* Stand-in for the key-media library: it offers no media type, so every key-media step
 * fails plainly until the real one is built. */
#include "outside/prusk/Prusk.h"

#include <stddef.h>

int32_t PrEnumDeviceTypes(int32_t index, char name[256]) {
    (void)index;
    if (name) {
        name[0] = '\0';
    }
    return 1; /* no such type */
}

KeyMediaDevice* PrGetInterface(const char* typeName) {
    (void)typeName;
    return NULL;
}
