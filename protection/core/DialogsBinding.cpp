#include "protection/core/DialogsBinding.h"

#include "platform/Cp1251.h"
#include "protection/core/LibraryCore.h"
#include "protection/core/OutsideExports.h"

#include <cstring>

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

} // namespace veldan
