// The exports around VdProtectData's result record: the protected-data information window
// and the release of the record's texts.
#include "protection/core/CertificateFacts.h"
#include "protection/core/LibraryState.h"
#include "protection/core/Reporting.h"
#include "protection/include/Veldan.h"

using namespace veldan;

extern "C" {

VD_API int32_t VdShowProtectDataInfo(const ProtectDataInfo* protectInfo) {
    return guard(ErrorOut{}, kNotBuiltPrefix, [&] {
        if (boxNotStarted()) {
            return 0;
        }
        if (!protectInfo || protectInfo->Signer.Filled != 1) {
            showErrorBox("Інформація про захищені дані відсутня");
            return 0;
        }
        showProtectDataInfo(*protectInfo);
        return 1;
    });
}

VD_API int32_t VdFreeProtectDataInfo(ProtectDataInfo* protectInfo) {
    if (state().started && protectInfo && protectInfo->Signer.Filled == 1) {
        releaseSignerInfo(protectInfo->Signer);
    }
    return 0;
}

} // extern "C"
