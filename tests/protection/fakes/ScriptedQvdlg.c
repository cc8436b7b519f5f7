/* The scripted dialogs library (ScriptedQvdlg.h). It logs its loading like the other fakes
 * (FakeLog.h). Typed choices hand out holders from the context's engine, as the real one
 * does, so the protection library's release of them is exercised. */
#define QVDLG_BUILDING
#include "ScriptedQvdlg.h"

#include "ScriptedCheck.h"

#include "FakeLog.h"
#include "protection/include/VdEngine.h"

#include <string.h>

/* Stands in for the dialogs so that a test can play the operator. An export that asks for a
   decision notes its call with record(), takes the next queued answer with take() and writes that
   answer to the caller's out-parameters; exports that only show something just record. With real
   checks on, the search-and-check window skips the queue. Queue, records and counters are statics
   without a lock, so calls must not overlap, and a reset is needed between tests that share the
   loaded library. */
FAKE_LIBRARY("Qvdlg")

#define QUEUE_SIZE 16

static ScriptedAnswer queue[QUEUE_SIZE];
/* next never passes queued: answers from next up to queued - 1 are still waiting. */
static int32_t queued, next, unscripted;
static ScriptedCall calls[SCRIPTED_MAX_CALLS];
static int32_t callCount;
static int32_t realChecks;

/* The answer is copied, so the caller may reuse its variable. Places already taken are not reused
   before a reset: a 17th push is dropped silently even if all 16 earlier answers were consumed. */
FAKE_EXPORT void ScriptedQvdlgPush(const ScriptedAnswer* answer) {
    if (queued < QUEUE_SIZE) {
        queue[queued++] = *answer;
    }
}
/* Hands out the live array, not a snapshot: later calls add to it and a reset clears it. The count
   stops at SCRIPTED_MAX_CALLS. */
FAKE_EXPORT int32_t ScriptedQvdlgCalls(const ScriptedCall** out) {
    *out = calls;
    return callCount;
}
FAKE_EXPORT int32_t ScriptedQvdlgUnscripted(void) { return unscripted; }
FAKE_EXPORT void ScriptedQvdlgRealChecks(int32_t on) { realChecks = on; }
/* Old answers stay in the queue's memory but cannot be reached once both indexes are 0. The start
   record passed on by QvdlgInitialize is not undone here. */
FAKE_EXPORT void ScriptedQvdlgReset(void) {
    queued = next = unscripted = callCount = realChecks = 0;
    memset(calls, 0, sizeof calls);
}

/* A NULL text leaves the target as it was, which in a fresh record means an empty string. Longer
   text is cut: a 64-byte field keeps at most 63 bytes and the terminator. */
static void copyText(char* to, size_t size, const char* from) {
    if (from) {
        strncpy(to, from, size - 1);
        to[size - 1] = '\0';
    }
}

/* Never returns NULL, so callers fill in the record unchecked. Once the array is full, each
   further call lands in the one spare record, which the test does not see. The context is copied
   by value, so later changes to its fields do not show, though pointers in it still lead to the
   caller's objects. */
static ScriptedCall* record(const char* name, const DialogsContext* context, void* parent) {
    static ScriptedCall spare;
    ScriptedCall* call = callCount < SCRIPTED_MAX_CALLS ? &calls[callCount++] : &spare;
    memset(call, 0, sizeof *call);
    copyText(call->name, sizeof call->name, name);
    if (context) {
        call->hadContext = 1;
        call->context = *context;
    }
    call->parent = parent;
    return call;
}

/* The next answer, or a cancelling one when the script has run out. */
static ScriptedAnswer take(void) {
    ScriptedAnswer none;
    if (next < queued) {
        return queue[next++];
    }
    ++unscripted;
    memset(&none, 0, sizeof none);
    /* Zero would count as a value to store, so -1 is needed to leave the context untouched. */
    none.storageOpened = -1;
    none.proxyKnown = -1;
    return none;
}

/* What the dialogs leave in a context; the frame copies it back whatever the outcome. */
static void leaveInContext(DialogsContext* context, const ScriptedAnswer* a) {
    if (a->storageOpened >= 0) {
        context->StorageOpened = a->storageOpened;
    }
    /* The credentials are written even when proxyKnown is 0, so an answer can also blank them. The
       sizes are those of the context's fields, which must not exceed the answer's 256-byte
       buffers. */
    if (a->proxyKnown >= 0) {
        context->ProxyCredentialsKnown = a->proxyKnown;
        memcpy(context->ProxyUser, a->contextProxyUser, sizeof context->ProxyUser);
        memcpy(context->ProxyPassword, a->contextProxyPassword, sizeof context->ProxyPassword);
    }
}

/* Called only for a confirmed answer, so a cancelled dialog leaves the caller's values alone.
   Whole 64-byte buffers are copied whatever the text length; the caller's must be at least that
   large. */
static void keyOutputs(const ScriptedAnswer* a, int32_t* typeIndex, int32_t* deviceIndex,
                       char* mediumPassword, char* keyPassword) {
    *typeIndex = a->typeIndex;
    *deviceIndex = a->deviceIndex;
    memcpy(mediumPassword, a->mediumPassword, 64);
    if (keyPassword) {
        memcpy(keyPassword, a->keyPassword, 64);
    }
}

QV_API int32_t QvdlgInitialize(const DialogsInitRecord* init) {
    record("Initialize", NULL, NULL);
    copyText(calls[callCount - 1].caption, 1024, init->RegistryPath);
    /* Done whether or not real checks are on, since a test may switch them on after the start. */
    scriptedCheckStart(init);
    return 1;
}

QV_API int32_t QvdlgShowReadPKDialog(const KeyMediaInterface* media, int32_t* typeIndex,
                                     int32_t* deviceIndex, char* mediumPassword,
                                     char* keyPassword, int32_t useGiven, int32_t parametersOnly,
                                     void* parent, const char* caption) {
    ScriptedCall* call = record("ShowReadPKDialog", NULL, parent);
    ScriptedAnswer a = take();
    call->media = media;
    /* Both indexes go in and out through the same pointers, so they are noted before keyOutputs
       overwrites them. */
    call->typeIndexIn = *typeIndex;
    call->deviceIndexIn = *deviceIndex;
    call->keyPasswordAsked = keyPassword != NULL;
    call->useGiven = useGiven;
    call->parametersOnly = parametersOnly;
    copyText(call->caption, sizeof call->caption, caption);
    if (a.result) {
        keyOutputs(&a, typeIndex, deviceIndex, mediumPassword, keyPassword);
    }
    return a.result;
}

QV_API int32_t QvdlgShowWritePKDialog(const KeyMediaInterface* media, int32_t* typeIndex,
                                      int32_t* deviceIndex, char* mediumPassword,
                                      char* keyPassword, void* parent) {
    /* The incoming indexes are not recorded here; typeIndexIn and deviceIndexIn stay 0 whatever
       the caller passed. */
    ScriptedCall* call = record("ShowWritePKDialog", NULL, parent);
    ScriptedAnswer a = take();
    call->media = media;
    call->keyPasswordAsked = keyPassword != NULL;
    if (a.result) {
        keyOutputs(&a, typeIndex, deviceIndex, mediumPassword, keyPassword);
    }
    return a.result;
}

QV_API int32_t QvdlgShowDestroyPKDialog(const KeyMediaInterface* media, int32_t* typeIndex,
                                        int32_t* deviceIndex, char* mediumPassword, void* parent) {
    ScriptedCall* call = record("ShowDestroyPKDialog", NULL, parent);
    ScriptedAnswer a = take();
    call->media = media;
    if (a.result) {
        keyOutputs(&a, typeIndex, deviceIndex, mediumPassword, NULL);
    }
    return a.result;
}

QV_API int32_t QvdlgShowChangePKPasswordDialog(const KeyMediaInterface* media,
                                               int32_t* typeIndex, int32_t* deviceIndex,
                                               char* mediumPassword, char* keyPassword,
                                               char* newKeyPassword, void* parent) {
    ScriptedCall* call = record("ShowChangePKPasswordDialog", NULL, parent);
    ScriptedAnswer a = take();
    call->media = media;
    if (a.result) {
        keyOutputs(&a, typeIndex, deviceIndex, mediumPassword, keyPassword);
        memcpy(newKeyPassword, a.newKeyPassword, 64);
    }
    return a.result;
}

/* Only its address matters: a non-NULL handle that the test can match with the one recorded when
   the window is hidden. */
static int stateWindow;

QV_API void* QvdlgShowStateWindow(const char* text, int32_t mode, int32_t pictureIndex,
                                  int32_t reserved) {
    ScriptedCall* call = record("ShowStateWindow", NULL, NULL);
    (void)reserved;
    copyText(call->caption, sizeof call->caption, text);
    call->mode = mode;
    call->picture = pictureIndex;
    return &stateWindow;
}

QV_API void QvdlgHideStateWindow(void* window, int32_t mode) {
    ScriptedCall* call = record("HideStateWindow", NULL, NULL);
    call->object = window;
    call->mode = mode;
}

QV_API int32_t QvdlgShowProxyServerAuthentificationDialog(char* user, char* password,
                                                          void* parent) {
    ScriptedCall* call = record("ShowProxyServerAuthentificationDialog", NULL, parent);
    ScriptedAnswer a = take();
    /* user is overwritten on confirmation, so the name offered to the operator has to be saved
       first. */
    copyText(call->proxyUserIn, sizeof call->proxyUserIn, user);
    if (a.result) {
        memcpy(user, a.proxyUser, 256);
        memcpy(password, a.proxyPassword, 64);
    }
    return a.result;
}

/* record() must come before leaveInContext(), or the test would see the answer's values in place
   of those handed over. */
static int32_t contextCall(const char* name, DialogsContext* context, void* parent) {
    ScriptedAnswer a;
    record(name, context, parent);
    a = take();
    leaveInContext(context, &a);
    return a.result;
}

QV_API int32_t QvdlgShowWorkParametersDialog(DialogsContext* context, void* parent) {
    return contextCall("ShowWorkParametersDialog", context, parent);
}
QV_API int32_t QvdlgShowCertificatesDialog(DialogsContext* context, void* parent) {
    return contextCall("ShowCertificatesDialog", context, parent);
}
QV_API int32_t QvdlgShowCRLsDialog(DialogsContext* context, void* parent) {
    return contextCall("ShowCRLsDialog", context, parent);
}

QV_API int32_t QvdlgGetOrCheckCertificateDialog(DialogsContext* context,
                                                GetOrCheckCertificateRequest* request,
                                                void* parent) {
    ScriptedCall* call = record("GetOrCheckCertificateDialog", context, parent);
    call->request = *request;
    /* Returns before take(), so queued answers stay for other dialogs and nothing counts as
       unscripted. */
    if (realChecks) {
        /* The window's own search and check; the verdict in place of a caption. */
        return scriptedCheck(context, request, call->caption, sizeof call->caption);
    }
    ScriptedAnswer a = take();
    leaveInContext(context, &a);
    request->Result = a.requestResult;
    /* Without a certificate in the answer the request keeps the caller's. Unlike the typed choice,
       no reference is added here. */
    if (a.certificate) {
        request->Certificate = a.certificate;
    }
    return a.result;
}

QV_API int32_t QvdlgGetTypedCertificatesDialog(DialogsContext* context,
                                               const TypedCertificatesRequest* request,
                                               TypedCertificates* result, void* parent) {
    ScriptedCall* call = record("GetTypedCertificatesDialog", context, parent);
    ScriptedAnswer a = take();
    PkiEngine* engine = context->Engine;
    call->typedRequest = *request;
    leaveInContext(context, &a);
    result->Count = 0;
    result->Items = NULL;
    /* Memory comes from the context's engine because QvdlgFreeTypedCertificates gives it back
       there. With typedCount 3 and 8-byte pointers, this makes a 24-byte array, three one-pointer
       holders and three references to the same certificate. */
    if (a.result && a.typedCount > 0 && engine) {
        int32_t i;
        result->Items = (void**)engine->Ops->AllocatePages(
            engine, (uint32_t)(sizeof(void*) * (size_t)a.typedCount));
        for (i = 0; result->Items && i < a.typedCount; ++i) {
            OstObject* object = (OstObject*)a.certificate;
            result->Items[i] = engine->Ops->AllocatePages(engine, sizeof(void*));
            /* Each holder owns a reference of the answer's certificate, when it has one. */
            if (object) {
                object->ops->AddRef(object);
            }
            *(void**)result->Items[i] = object;
        }
        /* If the array could not be allocated the count stays 0, yet the call still returns the
           answer's result. */
        result->Count = result->Items ? a.typedCount : 0;
    }
    return a.result;
}

QV_API void QvdlgFreeTypedCertificates(const DialogsContext* context, TypedCertificates* result) {
    int32_t i;
    PkiEngine* engine = context->Engine;
    record("FreeTypedCertificates", context, NULL);
    for (i = 0; i < result->Count; ++i) {
        /* The object is read and released before its holder is freed, and the array goes last, as
           each step needs the memory freed by the next. */
        OstObject* object = result->Items[i] ? *(OstObject**)result->Items[i] : NULL;
        if (object) {
            object->ops->Release(object);
        }
        engine->Ops->FreePages(engine, result->Items[i]);
    }
    if (result->Items) {
        engine->Ops->FreePages(engine, result->Items);
    }
    /* Clearing both makes a second call with the same result free nothing. */
    result->Count = 0;
    result->Items = NULL;
}

QV_API void QvdlgShowCMSInformation(struct SignerOwnerInfo* info, int32_t isSigned,
                                    int32_t isEnveloped, int32_t signerIsUser,
                                    const char* caption, void* parent) {
    ScriptedCall* call = record("ShowCMSInformation", NULL, parent);
    call->object = info;
    /* The record has no fields of its own for these flags: useGiven holds isSigned, parametersOnly
       isEnveloped and mode signerIsUser. */
    call->useGiven = isSigned;
    call->parametersOnly = isEnveloped;
    call->mode = signerIsUser;
    copyText(call->caption, sizeof call->caption, caption);
}

QV_API void QvdlgShowCertificate(const DialogsContext* context, void** object,
                                 const char* caption, void* parent) {
    ScriptedCall* call = record("ShowCertificate", context, parent);
    /* Notes the object inside the holder without taking a reference, so it is good for comparing
       but may not outlive the caller's own. */
    call->object = object ? *object : NULL;
    copyText(call->caption, sizeof call->caption, caption);
}

QV_API void QvdlgShowCRL(const DialogsContext* context, void** object, const char* caption,
                         void* parent) {
    /* Object and caption are not noted, so those fields of the record stay empty. */
    record("ShowCRL", context, parent);
    (void)object;
    (void)caption;
}

QV_API void QvdlgShowCertificateRequest(const DialogsContext* context, void** object,
                                        const char* caption, void* parent) {
    record("ShowCertificateRequest", context, parent);
    (void)object;
    (void)caption;
}
