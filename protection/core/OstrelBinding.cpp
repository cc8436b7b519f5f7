/*
 * Loads the ASN.1 library, initialises it and takes its interface. release() is the teardown, the
 * cleanup after a failed interface request and the reset before a new load, so it undoes only the
 * stages that were reached.
 */
#include "protection/core/OstrelBinding.h"

#include "protection/provider/CryptoProvider.h"
#include "protection/core/OutsideExports.h"

namespace veldan {

bool OstrelBinding::load(CryptoProvider* provider) {
    release();
    if (!library_.load(exports::kOstrelFile, exports::kOstrel)) {
        return false;
    }
    auto initialize = library_.function<OstInitializeFn>(0);
    auto getInterface = library_.function<OstGetInterfaceFn>(2);
    if (initialize() != 0) {
        library_.unload();
        return false;
    }
    // Set before the interface is requested, so that release() finalises the library if the
    // request fails.
    initialised_ = true;
    OstrelInterface* iface = nullptr;
    if (getInterface(&iface) != 0 || !iface || !iface->ops) {
        release();
        return false;
    }
    interface_ = iface;
    if (interface_->ops->SetCryptoProvider) {
        interface_->ops->SetCryptoProvider(interface_, static_cast<VdCryptoProvider*>(provider));
    }
    return true;
}

void OstrelBinding::release() {
    if (interface_ && interface_->ops->Release) {
        interface_->ops->Release(interface_);
    }
    interface_ = nullptr;
    // The finaliser lies inside the library, so it runs before unload().
    if (initialised_ && library_.loaded()) {
        library_.function<OstFinalizeFn>(1)();
    }
    initialised_ = false;
    library_.unload();
}

} // namespace veldan
