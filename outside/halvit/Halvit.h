/*
 * Halvit: the outside LDAP client, its one export and the interface it hands out. Callers
 * read only the low 16 bits of a result.
 */
#ifndef HALVIT_H
#define HALVIT_H

#include <stdint.h>

#include "protection/include/Veldan.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(HALVIT_BUILDING)
#define HV_API __attribute__((visibility("default")))
#else
#define HV_API
#endif

typedef struct HalvitInterface HalvitInterface;
typedef struct PkiEngine PkiEngine;

typedef struct HalvitInterfaceOps {
    int32_t (*Initialize)(HalvitInterface* self, PkiEngine* engine);
    int32_t (*Connect)(HalvitInterface* self, const char* server, int32_t port, const char* user,
                       const char* password);
    int32_t (*Disconnect)(HalvitInterface* self);
    int32_t (*FindCertificate)(HalvitInterface* self, const char* serialHex, const char* issuer,
                               Blob* out);
    int32_t (*GetFullCrl)(HalvitInterface* self, const char* issuer, Blob* out);
    int32_t (*GetDeltaCrl)(HalvitInterface* self, const char* issuer, Blob* out);
    int32_t (*FreeBlob)(HalvitInterface* self, Blob* blob);
    int32_t (*Finalize)(HalvitInterface* self);
} HalvitInterfaceOps;

struct HalvitInterface {
    const HalvitInterfaceOps* ops;
};

/* The interface, or NULL (no LDAP). */
HV_API HalvitInterface* GetInterface(void);

typedef HalvitInterface* (*HalvitGetInterfaceFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* HALVIT_H */
