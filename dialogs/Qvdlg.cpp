// The dialogs library, for now a stand-in: QvdlgInitialize and the library state are
// complete (the registry location of the work parameters, the colour setting, the dialogs
// context); every dialog export answers as a dialog the operator closed without a choice,
// and the search-and-check window reports that no dialog is available.
#include "dialogs/QvParametersRegistry.h"
#include "dialogs/include/Qvdlg.h"
#include "platform/Cp1251.h"

#include <cstring>
#include <memory>

namespace {

constexpr int32_t kNotInitialized = 1;
constexpr int32_t kDialogNotSupported = 9;

struct DialogsState {
    bool started = false;
    bool lowColour = false;
    std::unique_ptr<QvParametersRegistry> registry;
    DialogsContext context{};
};

DialogsState& state() {
    static DialogsState s;
    return s;
}

} // namespace

extern "C" {

QV_API int32_t QvdlgInitialize(const DialogsInitRecord* init) {
    DialogsState& s = state();
    if (s.started) {
        return 1; // the second record is ignored
    }
    try {
        namespace reg = platform::registry;
        uint32_t rootHandle = init ? init->RegistryRoot : 0;
        reg::Root root = reg::rootFromHandle(rootHandle).value_or(reg::Root::CurrentUser);
        std::string path;
        if (init) {
            path = platform::cp1251ToUtf8(
                std::string(init->RegistryPath, strnlen(init->RegistryPath, sizeof init->RegistryPath)));
        }
        s.registry = std::make_unique<QvParametersRegistry>(root, path);
    } catch (...) {
        return 0;
    }
    std::memset(&s.context, 0, sizeof s.context);
    s.lowColour = init && (init->Flags & QV_INIT_LOW_COLOUR) != 0;
    s.started = true;
    return 1;
}

QV_API int32_t QvdlgShowWritePKDialog(const KeyMediaInterface*, int32_t*, int32_t*, char*, char*,
                                      void*) {
    return 0;
}

QV_API int32_t QvdlgShowDestroyPKDialog(const KeyMediaInterface*, int32_t*, int32_t*, char*,
                                        void*) {
    return 0;
}

QV_API int32_t QvdlgShowReadPKDialog(const KeyMediaInterface*, int32_t*, int32_t*, char*, char*,
                                     int32_t, int32_t, void*, const char*) {
    return 0;
}

QV_API int32_t QvdlgShowChangePKPasswordDialog(const KeyMediaInterface*, int32_t*, int32_t*,
                                               char*, char*, char*, void*) {
    return 0;
}

QV_API void* QvdlgShowStateWindow(const char*, int32_t, int32_t, int32_t) {
    return nullptr;
}

QV_API void QvdlgHideStateWindow(void*, int32_t) {}

QV_API int32_t QvdlgShowProxyServerAuthentificationDialog(char*, char*, void*) {
    return 0;
}

QV_API int32_t QvdlgShowWorkParametersDialog(DialogsContext*, void*) {
    return 0;
}

QV_API int32_t QvdlgShowCertificatesDialog(DialogsContext*, void*) {
    return 0;
}

QV_API int32_t QvdlgShowCRLsDialog(DialogsContext*, void*) {
    return 0;
}

QV_API int32_t QvdlgGetOrCheckCertificateDialog(DialogsContext*,
                                                GetOrCheckCertificateRequest* request, void*) {
    if (request) {
        request->Result = state().started ? kDialogNotSupported : kNotInitialized;
    }
    return 0;
}

QV_API int32_t QvdlgGetTypedCertificatesDialog(DialogsContext*, const TypedCertificatesRequest*,
                                               TypedCertificates*, void*) {
    return 0;
}

QV_API void QvdlgFreeTypedCertificates(const DialogsContext*, TypedCertificates*) {}

QV_API void QvdlgShowCMSInformation(SignerOwnerInfo*, int32_t, int32_t, int32_t, const char*,
                                    void*) {}

QV_API void QvdlgShowCertificate(const DialogsContext*, void**, const char*, void*) {}

QV_API void QvdlgShowCRL(const DialogsContext*, void**, const char*, void*) {}

QV_API void QvdlgShowCertificateRequest(const DialogsContext*, void**, const char*, void*) {}

} // extern "C"
