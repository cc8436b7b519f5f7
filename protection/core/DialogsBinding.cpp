#include "protection/core/DialogsBinding.h"

#include "platform/Cp1251.h"
#include "protection/core/LibraryCore.h"
#include "protection/core/OutsideExports.h"

#include <cstring>
#include <string_view>

namespace veldan {

int32_t DialogsModule::firstStart(Core& core, const StartOptions& options) {
    if (options.dialogsMode == 0) {
        return 0; // nothing loaded, and nothing to stop later either
    }
    if (!qvdlg_.load(exports::kQvdlgFile, exports::kQvdlg, exports::kQvdlgRequired)) {
        return 3;
    }
    const RegistryLocation& location = core.registry.reader.location;
    DialogsInitRecord init{};
    init.Flags = static_cast<uint32_t>(options.dialogsMode);
    init.RegistryRoot = platform::registry::handleOfRoot(location.root);
    std::string path = platform::utf8ToCp1251(location.path);
    std::strncpy(init.RegistryPath, path.c_str(), sizeof init.RegistryPath - 1);
    if (qvdlg_.function<QvdlgInitializeFn>(0)(&init) == 0) {
        qvdlg_.unload();
        return 3;
    }
    return 0;
}

void DialogsModule::showCmsInformation(const SignerOwnerInfo& signer, int32_t isSigned,
                                       int32_t isEnveloped, int32_t signerIsUser,
                                       const char* caption, void* parent) const {
    using Show = void (*)(SignerOwnerInfo*, int32_t, int32_t, int32_t, const char*, void*);
    constexpr size_t kShowCmsInformation = 14; // its place in exports::kQvdlg
    static_assert(std::string_view(exports::kQvdlg[kShowCmsInformation]) ==
                  "QvdlgShowCMSInformation");
    if (useCount() == 0 || !qvdlg_.loaded()) {
        return;
    }
    if (Show show = qvdlg_.function<Show>(kShowCmsInformation)) {
        show(const_cast<SignerOwnerInfo*>(&signer), isSigned, isEnveloped, signerIsUser, caption,
             parent);
    }
}

} // namespace veldan
