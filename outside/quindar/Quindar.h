/*
 * Quindar: the outside CA-connection library, the four exports Veldan binds. Results are
 * non-zero on success; returned buffers are released with QndFreeBlob.
 */
#ifndef QUINDAR_H
#define QUINDAR_H

#include <stdint.h>

#include "protection/include/Veldan.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QUINDAR_BUILDING)
#define QND_API __attribute__((visibility("default")))
#else
#define QND_API
#endif

QND_API void QndFreeBlob(Blob* blob);
QND_API int32_t QndTransmitRequestThroughTCP(const Blob* request, const char* server,
                                             const char* port, int32_t kind, Blob* response);
/* proxyUser: a 256-byte buffer, emptied when the proxy refused the credentials. */
QND_API int32_t QndTransmitRequestThroughHTTP(const Blob* request, const char* server,
                                              const char* port, int32_t kind, int32_t useProxy,
                                              const char* proxyName, const char* proxyPort,
                                              char* proxyUser, const char* proxyPassword,
                                              Blob* response);
QND_API int32_t QndDownloadFileThroughHTTP(const char* address, int32_t useProxy,
                                           const char* proxyName, const char* proxyPort,
                                           char* proxyUser, const char* proxyPassword,
                                           Blob* result, int32_t reserved);

#ifdef __cplusplus
}
#endif

#endif /* QUINDAR_H */
