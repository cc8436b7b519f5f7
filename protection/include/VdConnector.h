/*
 * ConnectorBinding: the binding of the CA-connection library (Quindar.so), the object
 * through which Veldan and the dialogs library reach the time-stamp and OCSP servers and
 * the CRL addresses. Veldan makes one per process; the dialogs get it lent in every
 * context (DialogsContext.Connector) and call its table, never the library itself.
 *
 * Layout: the operations table, the module handle of the loaded library, then its four
 * entry points. Every operation takes the binding first. TransmitHttp and DownloadHttp
 * return non-zero on success; the Blobs they fill are released with FreeBlob (slot 2) only.
 * The proxy user is a 256-byte buffer: the library empties it when the proxy refused the
 * credentials. Proxy passwords travel only in these calls and are never kept by the
 * binding. Kinds: 1 a time-stamp request, 2 an OCSP request.
 */
#ifndef VD_CONNECTOR_H
#define VD_CONNECTOR_H

#include <stddef.h>
#include <stdint.h>

#include "protection/include/Veldan.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VD_REQUEST_TIME_STAMP 1
#define VD_REQUEST_OCSP 2

typedef struct ConnectorBinding ConnectorBinding;

typedef void (*QndFreeBlobFn)(Blob* blob);
typedef int32_t (*QndTransmitRequestThroughTCPFn)(const Blob* request, const char* server,
                                                  const char* port, int32_t kind,
                                                  Blob* response);
typedef int32_t (*QndTransmitRequestThroughHTTPFn)(const Blob* request, const char* server,
                                                   const char* port, int32_t kind,
                                                   int32_t useProxy, const char* proxyName,
                                                   const char* proxyPort, char* proxyUser,
                                                   const char* proxyPassword, Blob* response);
typedef int32_t (*QndDownloadFileThroughHTTPFn)(const char* address, int32_t useProxy,
                                                const char* proxyName, const char* proxyPort,
                                                char* proxyUser, const char* proxyPassword,
                                                Blob* result, int32_t reserved);

typedef struct ConnectorBindingOps {
    /* 0: already loaded -> 1; loads the library from Veldan's folder and resolves the four
     * entry points; one missing -> unloaded again, 0. */
    int32_t (*Load)(ConnectorBinding* self);
    /* 1 */
    void (*Unload)(ConnectorBinding* self);
    /* 2: releases a Blob that slot 3, 4 or 5 filled. */
    void (*FreeBlob)(ConnectorBinding* self, Blob* blob);
    /* 3: not used by the library; the CA-connection library offers HTTP only. */
    int32_t (*TransmitTcp)(ConnectorBinding* self, const Blob* request, const char* server,
                           const char* port, int32_t kind, Blob* response);
    /* 4 */
    int32_t (*TransmitHttp)(ConnectorBinding* self, const Blob* request, const char* server,
                            const char* port, int32_t kind, int32_t useProxy,
                            const char* proxyName, const char* proxyPort, char* proxyUser,
                            const char* proxyPassword, Blob* response);
    /* 5 */
    int32_t (*DownloadHttp)(ConnectorBinding* self, const char* address, int32_t useProxy,
                            const char* proxyName, const char* proxyPort, char* proxyUser,
                            const char* proxyPassword, Blob* result, int32_t reserved);
} ConnectorBindingOps;

struct ConnectorBinding {
    const ConnectorBindingOps* Ops;
    void* Module; /* the loaded library; NULL when not loaded */
    QndFreeBlobFn QndFreeBlob;
    QndTransmitRequestThroughTCPFn QndTransmitRequestThroughTCP;
    QndTransmitRequestThroughHTTPFn QndTransmitRequestThroughHTTP;
    QndDownloadFileThroughHTTPFn QndDownloadFileThroughHTTP;
};

#ifdef __cplusplus
}
#endif

#if defined(__x86_64__) || defined(__aarch64__)
#ifdef __cplusplus
static_assert(sizeof(ConnectorBindingOps) == 6 * 8, "six operations");
static_assert(sizeof(ConnectorBinding) == 48 && offsetof(ConnectorBinding, Module) == 8 &&
                  offsetof(ConnectorBinding, QndFreeBlob) == 16 &&
                  offsetof(ConnectorBinding, QndDownloadFileThroughHTTP) == 40,
              "ConnectorBinding layout");
#else
_Static_assert(sizeof(ConnectorBinding) == 48, "ConnectorBinding layout");
#endif
#endif

#endif /* VD_CONNECTOR_H */
