// The start and stop exports, the library's heap and the error descriptions. The other
// exports live beside this file by subject: KeyExports.cpp, CertificateExports.cpp,
// StorageExports.cpp, ProtectExports.cpp. Each export is a guard around its body: no
// exception leaves the library, every failure becomes a code (and, by the library's rules,
// a box and a text).
#include "protection/core/BlobHeap.h"
#include "protection/core/ErrorTable.h"
#include "protection/core/LibraryCore.h"
#include "protection/core/LibraryState.h"
#include "protection/core/RegistryMirror.h"
#include "protection/core/Reporting.h"
#include "protection/media/HeldKey.h"
#include "protection/include/Veldan.h"

#include <cstring>

using namespace veldan;

namespace {

constexpr int32_t kInteractiveFlags = 0x307;
constexpr int32_t kSilentFlags = 7;

// When the library is unloaded after its stop, its process-wide records go with it: a
// program that loads it again gets new ones, and the old ones are not left behind. A
// library unloaded while still started keeps them (its outside libraries are still held).
__attribute__((destructor)) void releaseOnUnload() {
    if (state().started) {
        return;
    }
    media::dropReleasedHeldKey();
    dropStoppedCore();
    heap::dropEmptyHeap();
}

} // namespace

extern "C" {

VD_API int32_t VdInitialize(int32_t silent, int32_t* errCode, char* errText) {
    ErrorOut out{errCode, errText, silent != 0 ? 1 : 0};
    out.clear();
    return guard(out, kInitFailedPrefix, [&] {
        if (state().started) {
            return 1; // the silent flag keeps its value
        }
        core().registry.reader.location = RegistryLocation{};
        int32_t result = core().start(silent == 0 ? kInteractiveFlags : kSilentFlags, 1);
        if (result != 0 && result != 4) {
            throw Failure(result);
        }
        mirrorToOtherHives();
        state().silent = silent;
        state().started = 1;
        return 1;
    });
}

VD_API int32_t VdFinalize(void) {
    return guard(ErrorOut{}, kNotBuiltPrefix, [] {
        if (!state().started) {
            return 0;
        }
        media::heldKey().release(); // before the key-media library goes
        core().stop();
        state().started = 0;
        return 0;
    });
}

// Buffers go out only through heap::allocate and heap::Handout, texts of records through
// heap::handOutText: all of them come back here.
VD_API uint8_t* VdAllocateData(int32_t size) {
    return heap::allocate(size);
}

VD_API int32_t VdFreeData(uint8_t* data, int32_t) {
    // The recorded length is used, never the caller's: a wrong one cannot harm the heap.
    return heap::release(data) ? 1 : 0;
}

VD_API int32_t VdGetErrorDescr(int32_t code, char* textOut) {
    if (!textOut) {
        return 0;
    }
    const std::string& text = errorDescription(code);
    size_t n = std::min(text.size(), size_t(VD_ERROR_DESCR_MIN - 1));
    std::memcpy(textOut, text.data(), n);
    textOut[n] = '\0';
    return static_cast<int32_t>(n);
}

} // extern "C"
