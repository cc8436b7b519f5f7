/*
 * Ostrel: the outside ASN.1 object factory, the part of its interface that Veldan binds.
 * Objects are reached through a table of operations; every call takes the object first and
 * returns 0 on success (11: element absent).
 */
#ifndef OSTREL_H
#define OSTREL_H

#include <stdint.h>

#include "protection/include/Veldan.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(OSTREL_BUILDING)
#define OST_API __attribute__((visibility("default")))
#else
#define OST_API
#endif

typedef struct OstrelInterface OstrelInterface;

/* Slots in order; the ones Veldan does not call yet are kept as placeholders so that the
 * positions stay fixed. */
typedef struct OstrelInterfaceOps {
    int32_t (*AddRef)(OstrelInterface* self);
    int32_t (*Release)(OstrelInterface* self);
    void* Slot2;
    void* Slot3;
    int32_t (*SetCryptoProvider)(OstrelInterface* self, void* provider);
    int32_t (*AllocateBlob)(OstrelInterface* self, Blob* blob, int32_t size);
    int32_t (*FreeBlob)(OstrelInterface* self, Blob* blob);
    void* TextToWide;
    void* WideToText;
    void* CreateObject;
    void* Slot10;
    void* Slot11;
    void* SplitName;
    void* BuildName;
    void* NameHash;
    void* PublicKey;
} OstrelInterfaceOps;

struct OstrelInterface {
    const OstrelInterfaceOps* ops;
};

/* 0 = success; called on every load. */
OST_API int32_t OstInitialize(void);
/* When the last user unloads. */
OST_API int32_t OstFinalize(void);
/* The interface into *out; 0 = success. */
OST_API int32_t OstGetInterface(OstrelInterface** out);

typedef int32_t (*OstInitializeFn)(void);
typedef int32_t (*OstFinalizeFn)(void);
typedef int32_t (*OstGetInterfaceFn)(OstrelInterface**);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_H */
