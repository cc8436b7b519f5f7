// The key-media module: binds the key-media library (both exports required) and keeps the
// KeyMediaInterface that the key operations and the key dialogs use.
#pragma once

#include "dialogs/include/Qvdlg.h"
#include "protection/core/Module.h"
#include "protection/core/OutsideLibrary.h"
#include "protection/media/KeyMedia.h"

namespace veldan {

class KeyMediaModule : public Module {
public:
    const char* name() const override { return "key media"; }
    KeyMediaInterface media{}; // handed to the key dialogs
    // The key operations over this module's media, the engine and the provider.
    media::KeyMedia operations(Core& core) const;

protected:
    int32_t firstStart(Core& core, const StartOptions& options) override;
    void lastStop() override;

private:
    OutsideLibrary prusk_;
};

} // namespace veldan
