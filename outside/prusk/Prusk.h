/*
 * Prusk: the outside key-media library. Its two exports name the media types it offers and
 * hand out a device object per type; Veldan (the key operations) and Qvdlg (the key-media
 * frame of the key dialogs) both work through the device's slot table below.
 *
 * Conventions: every slot returns 0 on success and non-zero otherwise; texts are
 * Windows-1251 and NUL-terminated; a device (medium) is named by the text that slot 1 wrote.
 * A device object is used on one thread at a time and released with slot 0 by whoever
 * obtained it from PrGetInterface. Nothing the library hands out outlives the library.
 *
 * The library offers one media type, a folder: its devices are the user's default key
 * folder and the removable disks mounted under the user's media folders; the key file is a
 * file in that folder, replaced atomically. With PR_MEDIA_ROOT_ENV set, the devices are the
 * subfolders of the folder it names instead (for tests).
 */
#ifndef PRUSK_H
#define PRUSK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PRUSK_BUILDING)
#define PR_API __attribute__((visibility("default")))
#else
#define PR_API
#endif

/* Sizes and limits. */
#define PR_NAME_SIZE 256       /* type and device names, NUL included */
#define PR_PASSWORD_MAX 63     /* characters of a medium password */
#define PR_KEY_FILE 6          /* the file identifier of the key file on every medium */
#define PR_FILE_MAX 65536      /* the largest file a medium keeps, in bytes */

/* The environment variable that puts the folder media under another root (tests). */
#define PR_MEDIA_ROOT_ENV "PRUSK_MEDIA_ROOT"

/* Device information flags (slot 2). */
#define PR_FLAG_CAN_ERASE 0x001     /* the medium can erase data */
#define PR_FLAG_NO_PASSWORD 0x002   /* the medium takes no password */
#define PR_FLAG_ERASE_CLEARS 0x004  /* erasing clears the whole medium (slot 6) */
#define PR_FLAG_KIND_DISK 0x010     /* kinds of medium, for the picture of the frame */
#define PR_FLAG_KIND_CARD 0x020
#define PR_FLAG_KIND_TOKEN 0x040
#define PR_FLAG_KIND_MODULE 0x080
#define PR_FLAG_PROTECTED 0x100     /* the key never leaves the medium */

/* What the crypto provider takes from a protected medium (protection/include/
 * CryptoProvider.h has their operations). */
typedef struct VdKeyDevice VdKeyDevice;
typedef struct VdRandomSource VdRandomSource;

/* The second output of slot 2, asked only of a protected medium after slot 3: both
 * interfaces stay the medium's and live until the device is closed (slot 4). */
typedef struct KeyMediaProtected {
    VdKeyDevice* KeyDevice;
    VdRandomSource* RandomSource;
} KeyMediaProtected;

typedef struct KeyMediaDevice KeyMediaDevice;

/* The slots of a device object, in slot order; the first argument is the device itself. */
typedef struct KeyMediaDeviceOps {
    /* 0: releases the device object. */
    int32_t (*Release)(KeyMediaDevice* self);
    /* 1: the name of the medium of that index into name (PR_NAME_SIZE bytes); non-zero when
     * there is none. reserved: 0. */
    int32_t (*EnumDevices)(KeyMediaDevice* self, int32_t index, char* name, int32_t reserved);
    /* 2: the flags of a medium (NULL: of the media type itself). protectedOut: NULL, or for a
     * protected medium after authentication its key device and random source. */
    int32_t (*GetDeviceInfo)(KeyMediaDevice* self, const char* device, uint32_t* flags,
                             KeyMediaProtected* protectedOut);
    /* 3: opens the medium with its password (at most PR_PASSWORD_MAX characters). */
    int32_t (*Authenticate)(KeyMediaDevice* self, const char* device, const char* password,
                            int32_t reserved);
    /* 4: closes the medium: forgets its password and detaches what slot 2 handed out. */
    int32_t (*Close)(KeyMediaDevice* self, const char* device, int32_t reserved);
    void* Reserved5;
    /* 6: clears the whole medium (only with PR_FLAG_ERASE_CLEARS). */
    int32_t (*ClearMedium)(KeyMediaDevice* self, const char* device, int32_t reserved);
    void* Reserved7;
    /* 8: reads a file: buffer NULL asks only its size into *size; otherwise *size is the
     * buffer's size in and the file's size out (a buffer too small fails). */
    int32_t (*ReadFile)(KeyMediaDevice* self, const char* device, int32_t file,
                        uint8_t* buffer, int32_t* size, int32_t reserved);
    /* 9: writes a file whole, replacing the old one; a failure leaves the old one. */
    int32_t (*WriteFile)(KeyMediaDevice* self, const char* device, int32_t file,
                         const uint8_t* data, int32_t length, int32_t reserved);
    /* 10: deletes a file. */
    int32_t (*DeleteFile)(KeyMediaDevice* self, const char* device, int32_t file,
                          int32_t reserved);
} KeyMediaDeviceOps;

struct KeyMediaDevice {
    const KeyMediaDeviceOps* ops;
};

/* Writes the name of the media type of that index into name (PR_NAME_SIZE bytes); 0 when it
 * exists, non-zero otherwise. */
PR_API int32_t PrEnumDeviceTypes(int32_t index, char name[256]);
/* A new device object of a media type, or NULL. */
PR_API KeyMediaDevice* PrGetInterface(const char* typeName);

typedef int32_t (*PrEnumDeviceTypesFn)(int32_t, char*);
typedef KeyMediaDevice* (*PrGetInterfaceFn)(const char*);

#if defined(__x86_64__) || defined(__aarch64__)
#ifdef __cplusplus
#define PR_STATIC_ASSERT static_assert
#else
#define PR_STATIC_ASSERT _Static_assert
#endif
PR_STATIC_ASSERT(sizeof(KeyMediaDeviceOps) == 11 * 8 &&
                     offsetof(KeyMediaDeviceOps, GetDeviceInfo) == 2 * 8 &&
                     offsetof(KeyMediaDeviceOps, Close) == 4 * 8 &&
                     offsetof(KeyMediaDeviceOps, ClearMedium) == 6 * 8 &&
                     offsetof(KeyMediaDeviceOps, ReadFile) == 8 * 8 &&
                     offsetof(KeyMediaDeviceOps, DeleteFile) == 10 * 8,
                 "KeyMediaDevice slots");
PR_STATIC_ASSERT(sizeof(KeyMediaDevice) == 8, "KeyMediaDevice layout");
PR_STATIC_ASSERT(sizeof(KeyMediaProtected) == 16 &&
                     offsetof(KeyMediaProtected, RandomSource) == 8,
                 "KeyMediaProtected layout");
#endif

#ifdef __cplusplus
}
#endif

#endif /* PRUSK_H */
