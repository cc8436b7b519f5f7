/* The scripted dialogs library: a Qvdlg.so for the protection library's own tests. Every
 * dialog takes the next answer of a queue that the test fills (an empty queue cancels and
 * counts an unscripted call); every call is recorded with what it was given, the context
 * included, so a test sees what the protection library handed over. The search-and-check
 * window can instead do its real work (ScriptedQvdlgRealChecks). The test reaches these
 * functions with dlsym on the loaded double. */
#ifndef SCRIPTED_QVDLG_H
#define SCRIPTED_QVDLG_H

#include "dialogs/include/Qvdlg.h"

#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ScriptedAnswer {
    int32_t result;             /* what the export returns: 1 confirmed, 0 cancelled */
    int32_t typeIndex, deviceIndex;
    char mediumPassword[64], keyPassword[64], newKeyPassword[64];
    char proxyUser[256], proxyPassword[64];
    /* Context calls: what the dialogs leave in the context (StorageOpened -1: as given). */
    int32_t storageOpened;
    int32_t proxyKnown;         /* -1: as given */
    char contextProxyUser[256], contextProxyPassword[256]; /* used when proxyKnown >= 0 */
    int32_t requestResult;      /* the search-and-check Result */
    void* certificate;          /* the search-and-check Certificate out; typed choice: the
                                   certificate each holder gets a reference of */
    int32_t typedCount;         /* typed choice: certificates handed out (their holders) */
} ScriptedAnswer;

/* An answer of the result that leaves the context as given and fills nothing else. */
static inline ScriptedAnswer ScriptedAnswerOf(int32_t result) {
    ScriptedAnswer a;
    memset(&a, 0, sizeof a);
    a.result = result;
    a.storageOpened = -1;
    a.proxyKnown = -1;
    return a;
}

/* One recorded call. */
typedef struct ScriptedCall {
    char name[64];              /* the export without "Qvdlg" */
    int32_t hadContext;
    DialogsContext context;     /* as given */
    const KeyMediaInterface* media;
    int32_t typeIndexIn, deviceIndexIn;
    int32_t keyPasswordAsked;   /* the key-password buffer was not NULL */
    int32_t useGiven, parametersOnly;
    char caption[1024];         /* caption, title or text */
    int32_t picture, mode;
    void* parent;
    void* object;               /* certificate window: the object; hide: the handle */
    GetOrCheckCertificateRequest request;
    TypedCertificatesRequest typedRequest;
    char proxyUserIn[256];
} ScriptedCall;

#define SCRIPTED_MAX_CALLS 128

typedef void (*ScriptedQvdlgPushFn)(const ScriptedAnswer*);
typedef int32_t (*ScriptedQvdlgCallsFn)(const ScriptedCall** calls);
typedef void (*ScriptedQvdlgResetFn)(void);
typedef int32_t (*ScriptedQvdlgUnscriptedFn)(void);
/* On (until a reset): the search-and-check window does what the real one does, without
 * showing itself: it searches the storage for a certificate the caller did not give,
 * checks the certificate found or given (chain, CRLs, checked marks) and hands it back; a
 * doubtful status counts as refused. No answer is taken; each call is recorded with the
 * verdict (UTF-8) as its caption. */
typedef void (*ScriptedQvdlgRealChecksFn)(int32_t on);

#ifdef __cplusplus
}
#endif

#endif
