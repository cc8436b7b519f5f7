// The data protection exports of a tree without the engine's CMS slots (see
// protection/CMakeLists.txt): VdProtectData answers "not supported"; the information window
// and the release of the record work as they will with data protection.
#include "protection/core/BlobHeap.h"
#include "protection/core/LibraryCore.h"
#include "protection/core/LibraryState.h"
#include "protection/core/Reporting.h"
#include "protection/include/Veldan.h"
using namespace veldan;
extern "C" {
VD_API int32_t VdProtectData(const uint8_t*, int32_t, uint8_t**, int32_t*, int32_t, const char*,
                             const uint8_t*, int32_t, ProtectDataInfo*, uint8_t**, int32_t*,
                             int32_t* errCode, char* errText) {
    ErrorOut out{errCode, errText};
    out.clear();
    return guard(out, kNotBuiltPrefix, [&]() -> int32_t {
        if (reportNotStarted(out)) {
            return 0;
        }
        throw Failure(VdNotSupported);
    });
}
VD_API int32_t VdShowProtectDataInfo(const ProtectDataInfo* protectInfo) {
    return guard(ErrorOut{}, kNotBuiltPrefix, [&] {
        if (boxNotStarted()) {
            return 0;
        }
        if (!protectInfo || protectInfo->Signer.Filled != 1) {
            showErrorBox("Інформація про захищені дані відсутня");
            return 0;
        }
        core().dialogs.cmsInformation(const_cast<SignerOwnerInfo*>(&protectInfo->Signer),
                                      protectInfo->Signed != 0, protectInfo->Encrypted != 0, true,
                                      nullptr, nullptr);
        return 1;
    });
}
VD_API int32_t VdFreeProtectDataInfo(ProtectDataInfo*) { return 0; }
}
