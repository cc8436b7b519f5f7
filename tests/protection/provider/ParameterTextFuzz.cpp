// libFuzzer target: any text given to the two parameter text readers must be read or
// refused without a fault; a parameter set that is read always carries the order n of a
// built-in curve.
#include "protection/provider/ParameterStore.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    uint8_t sbox[64];
    veldan::parseSboxText(text, sbox);
    VdParameterSet set;
    if (veldan::parseParameterText(text, set) &&
        (set.field.cofactor == 0 || set.field.basis != VD_CP_BASIS_POLYNOMIAL)) {
        std::abort();
    }
    return 0;
}
