/*
 * Loads the key-media library on the first start, keeps its two entry points in media, and builds
 * KeyMedia objects from them.
 */
#include "protection/media/KeyMediaModule.h"

#include "protection/core/LibraryCore.h"
#include "protection/core/OutsideExports.h"

namespace veldan {

int32_t KeyMediaModule::firstStart(Core&, const StartOptions&) {
    if (!prusk_.load(exports::kPruskFile, exports::kPrusk)) {
        return 3;
    }
    media.Module = nullptr; // the dialogs never use it
    media.EnumMediaTypes = prusk_.function<decltype(media.EnumMediaTypes)>(0);
    media.OpenMediaType = prusk_.function<decltype(media.OpenMediaType)>(1);
    return 0;
}

void KeyMediaModule::lastStop() {
    // Cleared before the unload: a KeyMedia made afterwards finds null entry points and answers
    // 17.
    media = KeyMediaInterface{};
    prusk_.unload();
}

media::KeyMedia KeyMediaModule::operations(Core& core) const {
    return media::KeyMedia(media, core.engine.get(), core.provider.get());
}

} // namespace veldan
