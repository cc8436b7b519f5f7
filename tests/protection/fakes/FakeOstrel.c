/* Fake ASN.1 library: starts, hands out an interface that counts references and records the
 * provider it was given. With NO_INTERFACE it gives none. */
#include "FakeLog.h"

#include "outside/ostrel/Ostrel.h"

#include <stddef.h>

FAKE_LIBRARY("Ostrel")

static int32_t references;
static void* givenProvider;

static int32_t addRef(OstrelInterface* self) { (void)self; return ++references; }
static int32_t release(OstrelInterface* self) {
    (void)self;
    fakeLog("release", "OstrelInterface");
    return --references;
}
static int32_t setProvider(OstrelInterface* self, VdCryptoProvider* provider) {
    (void)self;
    givenProvider = provider;
    return 0;
}

static const OstrelInterfaceOps ops = {
    .AddRef = addRef, .Release = release, .SetCryptoProvider = setProvider};
static OstrelInterface instance __attribute__((unused)) = {&ops};

FAKE_EXPORT int32_t OstInitialize(void) { return 0; }
FAKE_EXPORT int32_t OstFinalize(void) {
    fakeLog("finalize", "Ostrel");
    return 0;
}
FAKE_EXPORT int32_t OstGetInterface(OstrelInterface** out) {
#ifdef NO_INTERFACE
    *out = NULL;
    return 1;
#else
    references = 1;
    *out = &instance;
    return 0;
#endif
}
/* For the tests: whether a provider was handed over. */
FAKE_EXPORT int32_t FakeOstrelHasProvider(void) { return givenProvider != NULL; }
