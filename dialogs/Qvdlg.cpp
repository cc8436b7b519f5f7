// The dialogs library's C interface: one guarded line per export. The guard answers the
// not-started case and every failure; window exports also answer "cancelled" (or no
// window) where no window can be shown. The windows of the work parameters, the storages,
// the certificate search and choice and the viewers are not built yet: their exports run
// the context frame and answer as a dialog the operator closed without a choice.
#include "dialogs/common/ExportGuard.h"
#include "dialogs/include/Qvdlg.h"
#include "dialogs/keys/KeyDialogs.h"
#include "dialogs/state/ProcessStateForm.h"
#include "dialogs/state/ProxyServerAuthentificationForm.h"
#include "dialogs/viewers/CMSTabForm.h"
#include "dialogs/viewers/ViewCADataForm.h"
#include "dialogs/logic/Secrets.h"
#include "protection/include/Veldan.h"

#include <cfenv>
#include <cstring>

namespace {

// The host's floating-point exceptions stay masked while the library is loaded.
__attribute__((constructor)) void maskFloatingPointExceptions() {
    // This runs when the library is loaded, before the host can call an export. With the traps
    // off, a floating-point division by zero yields an infinity or NaN instead of raising SIGFPE.
    fedisableexcept(FE_ALL_EXCEPT);
}

// Four exports share this: the work parameters, the certificates, the CRLs and the typed
// certificates. The callback does no work and returns 0, so what such an export still does comes
// from contextCall alone.
int32_t notBuiltContextCall(DialogsContext* context) {
    return qvdlg::contextCall(context, true, [] { return 0; });
}

// Result is written before the frame runs, so the request carries its code even when contextCall
// throws and the guard outside answers 0. Where windows are possible the code is
// VdDialogNotSupported, otherwise VdCancelledByOperator. A null request is accepted and just gets
// no code.
int32_t checkCertificate(DialogsContext* context, GetOrCheckCertificateRequest* request) {
    if (request) {
        request->Result = qvdlg::windowsPossible() ? VdDialogNotSupported : VdCancelledByOperator;
    }
    return qvdlg::contextCall(context, true, [] { return 0; });
}

} // namespace

using namespace qvdlg;

extern "C" {

// This export has its own try block because the guards answer the not-started case, and at this
// call the library may not be started yet. An exception becomes 0, since none may cross the C
// boundary.
QV_API int32_t QvdlgInitialize(const DialogsInitRecord* init) {
    try { return initialize(init); } catch (...) { return 0; }
}

// The 0 given to the guard is the export's answer when the dialog cannot run or throws. The other
// key dialogs below follow the same pattern and pass their arguments on unchanged.
QV_API int32_t QvdlgShowWritePKDialog(const KeyMediaInterface* media, int32_t* typeIndex,
                                      int32_t* deviceIndex, char* mediaPassword,
                                      char* keyPassword, void* parent) {
    return guardWindow(0, [&] {
        return ShowWritePKDialog(media, typeIndex, deviceIndex, mediaPassword, keyPassword, parent);
    });
}

QV_API int32_t QvdlgShowDestroyPKDialog(const KeyMediaInterface* media, int32_t* typeIndex,
                                        int32_t* deviceIndex, char* mediaPassword, void* parent) {
    return guardWindow(0, [&] {
        return ShowDestroyPKDialog(media, typeIndex, deviceIndex, mediaPassword, parent);
    });
}

QV_API int32_t QvdlgShowReadPKDialog(const KeyMediaInterface* media, int32_t* typeIndex,
                                     int32_t* deviceIndex, char* mediaPassword,
                                     char* keyPassword, int32_t useGiven, int32_t parametersOnly,
                                     void* parent, const char* caption) {
    return guardWindow(0, [&] {
        return ShowReadPKDialog(media, typeIndex, deviceIndex, mediaPassword, keyPassword,
                                useGiven, parametersOnly, parent, caption);
    });
}

QV_API int32_t QvdlgShowChangePKPasswordDialog(const KeyMediaInterface* media,
                                               int32_t* typeIndex, int32_t* deviceIndex,
                                               char* mediaPassword, char* keyPassword,
                                               char* newKeyPassword, void* parent) {
    return guardWindow(0, [&] {
        return ShowChangePKPasswordDialog(media, typeIndex, deviceIndex, mediaPassword,
                                          keyPassword, newKeyPassword, parent);
    });
}

QV_API void* QvdlgShowStateWindow(const char* text, int32_t mode, int32_t pictureIndex,
                                  int32_t /*reserved*/) {
    // The type is spelled out because a bare nullptr would give nullptr_t, not the void* that the
    // export returns.
    return guardWindow<void*>(nullptr, [&] {
        // A null text is taken with length 0, so strlen is not called on it. The text arrives in
        // Windows-1251 and is converted here. Mode 0 becomes true and every other value false.
        return ShowProcessState(fromCp1251Buffer(text, text ? std::strlen(text) : 0), mode == 0,
                                pictureIndex, library().lowColour);
    });
}

// The mode is read as in QvdlgShowStateWindow: 0 passes true, anything else false.
QV_API void QvdlgHideStateWindow(void* window, int32_t mode) {
    guardWindowVoid([&] { HideProcessState(window, mode == 0); });
}

QV_API int32_t QvdlgShowProxyServerAuthentificationDialog(char* user, char* password,
                                                          void* parent) {
    return guardWindow(0, [&] {
        return ShowProxyServerAuthentificationDialog(user, password, parent);
    });
}

QV_API int32_t QvdlgShowWorkParametersDialog(DialogsContext* context, void*) {
    // This is guardExport, not guardWindow, as no window is opened here: the call has to reach the
    // context frame even where windows are impossible. The same holds for the other exports that
    // go through that frame.
    return guardExport(0, [&] { return notBuiltContextCall(context); });
}

QV_API int32_t QvdlgShowCertificatesDialog(DialogsContext* context, void*) {
    return guardExport(0, [&] { return notBuiltContextCall(context); });
}

QV_API int32_t QvdlgShowCRLsDialog(DialogsContext* context, void*) {
    return guardExport(0, [&] { return notBuiltContextCall(context); });
}

QV_API int32_t QvdlgGetOrCheckCertificateDialog(DialogsContext* context,
                                                GetOrCheckCertificateRequest* request, void*) {
    // This has to come before the guard. When the library is not started the guard answers without
    // running its callback, so checkCertificate would get no chance to set Result. Once the
    // library is started, checkCertificate sets the code itself.
    if (request && !library().started) {
        request->Result = VdNotInitialized; // the one export that reports the not-started state
    }
    return guardExport(0, [&] { return checkCertificate(context, request); });
}

// The request and the output record are unnamed and untouched, so the caller's TypedCertificates
// keeps whatever it held before the call.
QV_API int32_t QvdlgGetTypedCertificatesDialog(DialogsContext* context,
                                               const TypedCertificatesRequest*,
                                               TypedCertificates*, void*) {
    return guardExport(0, [&] { return notBuiltContextCall(context); });
}

// There is nothing to release, because QvdlgGetTypedCertificatesDialog hands out no memory. The
// export exists so that callers can pair the two calls.
QV_API void QvdlgFreeTypedCertificates(const DialogsContext*, TypedCertificates*) {}

QV_API void QvdlgShowCMSInformation(SignerOwnerInfo* info, int32_t isSigned, int32_t isEnveloped,
                                    int32_t signerIsUser, const char* caption, void* parent) {
    guardWindowVoid([&] {
        ShowCMSInformation(info, isSigned, isEnveloped, signerIsUser, caption, parent);
    });
}

// The certificate, CRL and request viewers share ShowCAObject and differ only in the ObjectKind
// they pass, so a change there affects all three.
QV_API void QvdlgShowCertificate(const DialogsContext* context, void** object,
                                 const char* caption, void* parent) {
    guardWindowVoid([&] {
        ShowCAObject(viewers::ObjectKind::Certificate, context, object, caption, parent);
    });
}

QV_API void QvdlgShowCRL(const DialogsContext* context, void** object, const char* caption,
                         void* parent) {
    guardWindowVoid([&] { ShowCAObject(viewers::ObjectKind::Crl, context, object, caption, parent); });
}

QV_API void QvdlgShowCertificateRequest(const DialogsContext* context, void** object,
                                        const char* caption, void* parent) {
    guardWindowVoid([&] {
        ShowCAObject(viewers::ObjectKind::Request, context, object, caption, parent);
    });
}

} // extern "C"
