// The dialogs binding: loads the dialogs library, resolves its exports (the first 17
// required, the last optional) and starts it with the registry location of the work
// parameters. The wrappers of the single dialogs come with the parts that use them.
#pragma once

#include "dialogs/include/Qvdlg.h"
#include "protection/core/Module.h"
#include "protection/core/OutsideLibrary.h"
#include "protection/include/Veldan.h"

namespace veldan {

class DialogsModule : public Module {
public:
    const char* name() const override { return "dialogs"; }
    const OutsideLibrary& library() const { return qvdlg_; }

    // The protected-data information window; nothing while the dialogs are not started.
    // The record stays the caller's: the window only reads it.
    void showCmsInformation(const SignerOwnerInfo& signer, int32_t isSigned, int32_t isEnveloped,
                            int32_t signerIsUser, const char* caption, void* parent) const;

protected:
    int32_t firstStart(Core& core, const StartOptions& options) override;
    void lastStop() override { qvdlg_.unload(); }

private:
    OutsideLibrary qvdlg_;
};

} // namespace veldan
