/* Fakes of the key-media, CA-connection and LDAP libraries; which one is built is chosen
 * with FAKE_PRUSK, FAKE_QUINDAR or FAKE_HALVIT. */
#include "FakeLog.h"

#include <stddef.h>

#if defined(FAKE_PRUSK)
FAKE_LIBRARY("Prusk")
FAKE_ENTRY(PrEnumDeviceTypes) FAKE_ENTRY(PrGetInterface)
#elif defined(FAKE_QUINDAR)
FAKE_LIBRARY("Quindar")
FAKE_ENTRY(QndFreeBlob) FAKE_ENTRY(QndTransmitRequestThroughTCP)
FAKE_ENTRY(QndTransmitRequestThroughHTTP) FAKE_ENTRY(QndDownloadFileThroughHTTP)
#elif defined(FAKE_HALVIT)
#include "outside/halvit/Halvit.h"
FAKE_LIBRARY("Halvit")
static int32_t initialize(HalvitInterface* self, PkiEngine* engine) {
    (void)self;
    fakeLog(engine ? "initialize" : "initialize-without-engine", "Halvit");
    return 0;
}
static int32_t finalize(HalvitInterface* self) {
    (void)self;
    fakeLog("finalize", "Halvit");
    return 0;
}
static const HalvitInterfaceOps ops = {.Initialize = initialize, .Finalize = finalize};
static HalvitInterface instance = {&ops};
FAKE_EXPORT HalvitInterface* GetInterface(void) { return &instance; }
#endif
