// See OstrelLoader.h.
#include "OstrelLoader.h"

#include <dlfcn.h>

#include <stdexcept>

namespace fixture {

// Starts the library on first use and hands out one shared interface, through which
// decodeCertificate creates its objects. OstInitialize must succeed before OstGetInterface is
// called, and the left-to-right || chain keeps that order. A throw leaves the static unset, so the
// next call tries again; after a success the library stays loaded.
OstrelInterface* ostrel() {
    static OstrelInterface* iface = [] {
        void* library = dlopen((std::string(PROJECT_BIN_DIR) + "/Ostrel.so").c_str(),
                               RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            throw std::runtime_error(dlerror());
        }
        auto initialize = reinterpret_cast<OstInitializeFn>(dlsym(library, "OstInitialize"));
        auto getInterface = reinterpret_cast<OstGetInterfaceFn>(dlsym(library, "OstGetInterface"));
        OstrelInterface* out = nullptr;
        if (!initialize || !getInterface || initialize() != 0 || getInterface(&out) != 0) {
            throw std::runtime_error("Ostrel.so does not start");
        }
        return out;
    }();
    return iface;
}

// A failed Decode releases the new object here; on success its reference passes to the caller, who
// must release it.
OstObject* decodeCertificate(const std::vector<uint8_t>& der, int32_t* result) {
    OstrelInterface* f = ostrel();
    OstObject* cert = nullptr;
    int32_t r = f->ops->CreateObject(f, OST_CLASS_CERTIFICATE, OST_IID_CERTIFICATE, &cert);
    if (r == 0) {
        Blob blob{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
        r = cert->ops->Decode(cert, &blob);
        if (r != 0) {
            cert->ops->Release(cert);
            cert = nullptr;
        }
    }
    if (result) {
        *result = r;
    }
    return cert;
}

} // namespace fixture
