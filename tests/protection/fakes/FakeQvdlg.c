/* Fake dialogs library: the 18 export names (OMIT_SHOW_CRL or OMIT_CERT_REQUEST leave one
 * out); QvdlgInitialize keeps the record it was given (INIT_FAILS: it returns 0), and
 * QvdlgShowCMSInformation the arguments of its last call. */
#include "FakeLog.h"

#include <string.h>

/* The layout of the start record (the real header would clash with the untyped fakes). */
typedef struct DialogsInitRecord {
    uint32_t Flags;
    uint32_t RegistryRoot;
    char RegistryPath[256];
} DialogsInitRecord;

FAKE_LIBRARY("Qvdlg")

static DialogsInitRecord lastInit;
static int32_t initCalls;

FAKE_EXPORT int32_t QvdlgInitialize(const DialogsInitRecord* init) {
    ++initCalls;
    memcpy(&lastInit, init, sizeof lastInit);
#ifdef INIT_FAILS
    return 0;
#else
    return 1;
#endif
}
FAKE_ENTRY(QvdlgShowReadPKDialog) FAKE_ENTRY(QvdlgShowWritePKDialog)
FAKE_ENTRY(QvdlgShowDestroyPKDialog) FAKE_ENTRY(QvdlgShowChangePKPasswordDialog)
FAKE_ENTRY(QvdlgShowStateWindow) FAKE_ENTRY(QvdlgHideStateWindow)
FAKE_ENTRY(QvdlgShowProxyServerAuthentificationDialog) FAKE_ENTRY(QvdlgShowWorkParametersDialog)
FAKE_ENTRY(QvdlgShowCertificatesDialog) FAKE_ENTRY(QvdlgShowCRLsDialog)
FAKE_ENTRY(QvdlgGetOrCheckCertificateDialog) FAKE_ENTRY(QvdlgGetTypedCertificatesDialog)
FAKE_ENTRY(QvdlgFreeTypedCertificates) FAKE_ENTRY(QvdlgShowCertificate)

/* The arguments of the last QvdlgShowCMSInformation, for the tests. */
typedef struct FakeCmsCall {
    int32_t calls;
    const void* info;
    int32_t isSigned, isEnveloped, signerIsUser;
    const char* caption;
    void* parent;
} FakeCmsCall;
static FakeCmsCall cmsCall;

FAKE_EXPORT void QvdlgShowCMSInformation(const void* info, int32_t isSigned, int32_t isEnveloped,
                                         int32_t signerIsUser, const char* caption, void* parent) {
    ++cmsCall.calls;
    cmsCall.info = info;
    cmsCall.isSigned = isSigned;
    cmsCall.isEnveloped = isEnveloped;
    cmsCall.signerIsUser = signerIsUser;
    cmsCall.caption = caption;
    cmsCall.parent = parent;
}
FAKE_EXPORT const FakeCmsCall* FakeQvdlgLastCms(void) { return &cmsCall; }
#ifndef OMIT_SHOW_CRL
FAKE_ENTRY(QvdlgShowCRL)
#endif
#ifndef OMIT_CERT_REQUEST
FAKE_ENTRY(QvdlgShowCertificateRequest)
#endif

/* For the tests: the record of the last QvdlgInitialize. */
FAKE_EXPORT const DialogsInitRecord* FakeQvdlgLastInit(void) { return initCalls ? &lastInit : NULL; }
