/* Stand-in for the CA-connection library: no request ever reaches a server, every call
 * reports failure (0) and hands out no buffer. */
#include "outside/quindar/Quindar.h"

#include <stddef.h>

/* Empties the caller's output blob and reports 0 from the transmit and download calls, whatever
   their inputs. They share clearBlob, which accepts null, so a caller may pass no blob at all. */
static void clearBlob(Blob* blob) {
    if (blob) {
        blob->Length = 0;
        blob->Data = NULL;
    }
}

/* No memory is released, since nothing here allocates any; calling it twice on one blob is
   harmless. */
void QndFreeBlob(Blob* blob) { clearBlob(blob); }

int32_t QndTransmitRequestThroughTCP(const Blob* request, const char* server, const char* port,
                                     int32_t kind, Blob* response) {
    (void)request, (void)server, (void)port, (void)kind;
    /* Clearing first means a caller that ignores the result finds length 0 and a null pointer, not
       leftovers. */
    clearBlob(response);
    return 0;
}

int32_t QndTransmitRequestThroughHTTP(const Blob* request, const char* server, const char* port,
                                      int32_t kind, int32_t useProxy, const char* proxyName,
                                      const char* proxyPort, char* proxyUser,
                                      const char* proxyPassword, Blob* response) {
    (void)request, (void)server, (void)port, (void)kind, (void)useProxy, (void)proxyName;
    (void)proxyPort, (void)proxyUser, (void)proxyPassword;
    /* proxyUser stays untouched: an emptied user buffer would mean that the proxy refused the
       credentials. */
    clearBlob(response);
    return 0;
}

int32_t QndDownloadFileThroughHTTP(const char* address, int32_t useProxy, const char* proxyName,
                                   const char* proxyPort, char* proxyUser,
                                   const char* proxyPassword, Blob* result, int32_t reserved) {
    (void)address, (void)useProxy, (void)proxyName, (void)proxyPort, (void)proxyUser;
    (void)proxyPassword, (void)reserved;
    clearBlob(result);
    return 0;
}
