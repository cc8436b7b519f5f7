/*
 * Prusk: the outside key-media library, the two exports Veldan binds.
 */
#ifndef PRUSK_H
#define PRUSK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PRUSK_BUILDING)
#define PR_API __attribute__((visibility("default")))
#else
#define PR_API
#endif

typedef struct KeyMediaDevice KeyMediaDevice;

/* Writes the name of the media type of that index into name (256 bytes); 0 when it exists,
 * non-zero otherwise. */
PR_API int32_t PrEnumDeviceTypes(int32_t index, char name[256]);
/* The device object of a media type, or NULL. */
PR_API KeyMediaDevice* PrGetInterface(const char* typeName);

typedef int32_t (*PrEnumDeviceTypesFn)(int32_t, char*);
typedef KeyMediaDevice* (*PrGetInterfaceFn)(const char*);

#ifdef __cplusplus
}
#endif

#endif /* PRUSK_H */
