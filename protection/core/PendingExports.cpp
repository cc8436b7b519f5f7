// VdProtectData in a tree without the engine's CMS slots (see protection/CMakeLists.txt):
// it answers "not supported" and hands out nothing.
#include "protection/core/BlobHeap.h"
#include "protection/core/Reporting.h"
#include "protection/include/Veldan.h"

using namespace veldan;

extern "C" {

VD_API int32_t VdProtectData(const uint8_t*, int32_t, uint8_t**, int32_t*, int32_t, const char*,
                             const uint8_t*, int32_t, ProtectDataInfo*, uint8_t** signerCertOut,
                             int32_t* signerCertLenOut, int32_t* errCode, char* errText) {
    ErrorOut out{errCode, errText};
    out.clear();
    heap::Handout signerCert(signerCertOut, signerCertLenOut);
    return guard(out, kNotBuiltPrefix, [&]() -> int32_t {
        if (reportNotStarted(out)) {
            return 0;
        }
        throw Failure(VdNotSupported);
    });
}

} // extern "C"
