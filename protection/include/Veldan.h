/*
 * Veldan: the data protection library, its C interface.
 *
 * Every export returns a 32-bit result (1 success, 0 failure unless stated) and never lets
 * an exception out. Text across this interface is Windows-1251, NUL-terminated. Output
 * buffers have the minimum sizes given by the VD_*_MIN macros below; the library never
 * writes more than that into them.
 *
 * "E" below is the optional trailing pair (errCode, errText): both may be NULL; when given,
 * the export clears them on entry (code 0, empty text) and on failure stores the code and a
 * one-line text "<step>. Опис помилки: <description>" (at most VD_ERROR_TEXT_MIN bytes with
 * the NUL). A cancelled dialog ends an export with 0, code 0 and an empty text.
 *
 * Threads: the exports share process-wide state without a lock of their own; call them from
 * one thread at a time. Ownership: buffers returned by VdProtectData, VdFindClientCert and
 * VdFindGatewayCert are released with VdFreeData; the strings of a CertOwnerInfo and of a
 * ProtectDataInfo belong to the library until VdFreeCertOwnerInfo / VdFreeProtectDataInfo.
 * Input buffers stay the caller's.
 */
#ifndef VELDAN_H
#define VELDAN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VELDAN_BUILDING)
#define VD_API __attribute__((visibility("default")))
#else
#define VD_API
#endif

/* Minimum sizes of the caller's output buffers, in bytes with the NUL. */
#define VD_ERROR_TEXT_MIN 256     /* errText of every export with E */
#define VD_KEY_ID_MIN 65          /* keyIdOut */
#define VD_SUBJECT_MIN 1025       /* subjectOut of VdSelectGatewayCert */
#define VD_COMMON_NAME_MIN 65     /* commonNameOut of VdSelectGatewayCert */
#define VD_STORAGE_PATH_MIN 260   /* pathOut of VdGetStoragePath */
#define VD_ERROR_DESCR_MIN 111    /* textOut of VdGetErrorDescr */
#define VD_PASSWORD_SIZE 64       /* the password fields of KeyMediaInfo */

/* Result codes. */
typedef enum VdErrorCode {
    VdSuccess = 0,
    VdUnknownError = 0xFFFF,
    VdNotSupported = 0xFFFE,
    VdNotInitialized = 1,
    VdInvalidParameter = 2,
    VdBaseLibraryLoadFailed = 3,
    VdRegistryReadFailed = 4,
    VdServerRequestFailed = 5,
    VdMemoryAllocationFailed = 6,
    VdEndOfEnumeration = 7,
    VdProxyAuthenticationFailed = 8,
    VdDialogNotSupported = 9,
    VdFileDownloadFailed = 10,
    VdRegistryWriteFailed = 11,
    VdCancelledByOperator = 12,
    VdOfflineMode = 13,
    VdKeyMediaFailed = 17,
    VdKeyMediaAccessFailed = 18,
    VdPrivateKeyReadFailed = 19,
    VdPrivateKeyWriteFailed = 20,
    VdKeyMediaEraseNotSupported = 21,
    VdPrivateKeyDeleteFailed = 22,
    VdKeyMediaClearFailed = 23,
    VdPrivateKeyOpenFailed = 24,
    VdBadDataFormat = 33,
    VdCryptoOperationFailed = 34,
    VdInvalidSignature = 35,
    VdAuthenticationDataDamaged = 36,
    VdNotAmongRecipients = 37,
    VdStorageFailed = 49,
    VdCertificateUnusable = 50,
    VdCertificateNotFound = 51,
    VdCertificateExpired = 52,
    VdCertificateRevokedByCrl = 53,
    VdCrlDamaged = 54,
    VdNoValidCrl = 55,
    VdTimeStampFailed = 65,
    VdTspResponseInvalid = 66,
    VdTspCertificateNotFound = 67,
    VdTspCertificateInvalid = 68,
    VdOcspRequestFailed = 81,
    VdOcspResponseInvalid = 82,
    VdCertificateRevokedByOcsp = 83,
    VdOcspCertificateNotFound = 84,
    VdOcspCertificateInvalid = 85,
    VdLdapFailed = 97
} VdErrorCode;

/* Bits of the flags argument of VdProtectData; exactly one of Signature and Envelope. */
typedef enum VdProtectFlags {
    VdFlagProtect = 0x01,                 /* sign or encrypt; clear: verify or decrypt */
    VdFlagSignature = 0x02,               /* signed data */
    VdFlagDetached = 0x04,                /* the signature does not carry the content */
    VdFlagEnvelope = 0x08,                /* enveloped data */
    VdFlagShowInfoWindow = 0x10,          /* show the information window after verify/decrypt */
    VdFlagReplaceStampCertificates = 0x20 /* replace stored seal certificates after verify */
} VdProtectFlags;

/* A data buffer of the library's heap. */
typedef struct Blob {
    int32_t Length;
    uint8_t* Data;
} Blob;

/* A time, UTC inside the library; local time where a field says so. */
typedef struct VdSystemTime {
    uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} VdSystemTime;

/* The owner fields of a certificate; every text is empty (never NULL) once Filled is 1. */
#define VD_OWNER_INFO_FIELDS                                                                   \
    int32_t Filled;                                                                            \
    char* CertAuth;                                                                            \
    char* CertAuthCN;                                                                          \
    char* CertSerial;                                                                          \
    char* Client;                                                                              \
    char* ClientCN;                                                                            \
    char* ClientOrg;                                                                           \
    char* ClientOrgUnit;                                                                       \
    char* ClientTitle;                                                                         \
    char* ClientState;                                                                         \
    char* ClientLocality;                                                                      \
    char* ClientFullName;                                                                      \
    char* ClientAddress;                                                                       \
    char* ClientPhone;                                                                         \
    char* ClientEMail;                                                                         \
    char* ClientDNS;                                                                           \
    char* ClientEDRPOUCode;                                                                    \
    char* ClientDRFOCode;

typedef struct CertOwnerInfo {
    VD_OWNER_INFO_FIELDS
} CertOwnerInfo;

typedef struct SignerOwnerInfo {
    VD_OWNER_INFO_FIELDS
    int32_t bTimeAvail;  /* 1: the protected data carried a time */
    int32_t bTimeStamp;  /* 1: that time came from a time-stamp token */
    VdSystemTime Time;   /* local time; valid when bTimeAvail is 1 */
} SignerOwnerInfo;

typedef struct ProtectDataInfo {
    int32_t Signed;
    int32_t Encrypted;
    SignerOwnerInfo Signer;
} ProtectDataInfo;

/* Key-media parameters that stand for the read-key dialog. */
typedef struct KeyMediaInfo {
    int32_t KMTypeIndex;
    int32_t KMDeviceIndex;
    char KeysPassword[VD_PASSWORD_SIZE];
    char KMPassword[VD_PASSWORD_SIZE];
} KeyMediaInfo;

/* The 64-bit layout is part of the interface. */
#if defined(__x86_64__) || defined(__aarch64__)
#ifdef __cplusplus
#define VD_STATIC_ASSERT static_assert
#else
#define VD_STATIC_ASSERT _Static_assert
#endif
VD_STATIC_ASSERT(sizeof(Blob) == 16 && offsetof(Blob, Data) == 8, "Blob layout");
VD_STATIC_ASSERT(sizeof(VdSystemTime) == 16, "VdSystemTime layout");
VD_STATIC_ASSERT(sizeof(CertOwnerInfo) == 144 && offsetof(CertOwnerInfo, CertAuth) == 8 &&
                     offsetof(CertOwnerInfo, ClientDRFOCode) == 136,
                 "CertOwnerInfo layout");
VD_STATIC_ASSERT(sizeof(SignerOwnerInfo) == 168 &&
                     offsetof(SignerOwnerInfo, bTimeAvail) == 144 &&
                     offsetof(SignerOwnerInfo, bTimeStamp) == 148 &&
                     offsetof(SignerOwnerInfo, Time) == 152,
                 "SignerOwnerInfo layout");
VD_STATIC_ASSERT(sizeof(ProtectDataInfo) == 176 && offsetof(ProtectDataInfo, Encrypted) == 4 &&
                     offsetof(ProtectDataInfo, Signer) == 8,
                 "ProtectDataInfo layout");
VD_STATIC_ASSERT(sizeof(KeyMediaInfo) == 136 && offsetof(KeyMediaInfo, KeysPassword) == 8 &&
                     offsetof(KeyMediaInfo, KMPassword) == 72,
                 "KeyMediaInfo layout");
#endif

/* Start and stop. VdInitialize: silent 0 = interactive (failures also shown in a message
 * box), other = silent. A second call while started returns 1 at once. */
VD_API int32_t VdInitialize(int32_t silent, int32_t* errCode, char* errText);
/* 0 always; does nothing when not started. */
VD_API int32_t VdFinalize(void);

/* Interactive exports: they report only by message box. */
VD_API int32_t VdSetSettings(void);
VD_API int32_t VdShowOwnCertificate(void);
VD_API int32_t VdResetPrivateKey(void);
VD_API int32_t VdChangePrivateKeyPassword(void);
VD_API int32_t VdBackupPrivateKey(void);
VD_API int32_t VdDestroyPrivateKey(void);
VD_API int32_t VdShowCertificates(void);
VD_API int32_t VdShowCRLs(void);
VD_API int32_t VdGetPrivateKeyMedia(const char* caption, KeyMediaInfo* media);
/* subjectOut: VD_SUBJECT_MIN bytes; commonNameOut: VD_COMMON_NAME_MIN bytes. */
VD_API int32_t VdSelectGatewayCert(char* subjectOut, char* commonNameOut, const char* caption);
VD_API int32_t VdShowProtectDataInfo(const ProtectDataInfo* protectInfo);

/* Keys and certificates. keyIdOut: VD_KEY_ID_MIN bytes; window: a window handle or NULL. */
VD_API int32_t VdReadPrivateKey(const char* caption, const KeyMediaInfo* media,
                                CertOwnerInfo* ownerInfo, int32_t* stampOut, char* keyIdOut,
                                void* window, int32_t* errCode, char* errText);
VD_API int32_t VdFreeCertOwnerInfo(CertOwnerInfo* ownerInfo);
VD_API int32_t VdGetCertOwnerInfo(const uint8_t* certData, int32_t certLen,
                                  CertOwnerInfo* ownerInfo, int32_t* stampOut, char* keyIdOut,
                                  int32_t* errCode, char* errText);
VD_API int32_t VdFindClientCert(const char* edrpouCode, const char* drfoCode, int32_t stampOnly,
                                uint8_t** certData, int32_t* certLen, int32_t* errCode,
                                char* errText);
VD_API int32_t VdFindGatewayCert(const char* edrpouCode, int32_t stampOnly, uint8_t** certData,
                                 int32_t* certLen, int32_t* errCode, char* errText);

/* Protected data. */
VD_API int32_t VdProtectData(const uint8_t* data, int32_t dataLen, uint8_t** outData,
                             int32_t* outLen, int32_t flags, const char* recipientName,
                             const uint8_t* certData, int32_t certLen,
                             ProtectDataInfo* protectInfo, uint8_t** signerCertOut,
                             int32_t* signerCertLenOut, int32_t* errCode, char* errText);
VD_API int32_t VdFreeProtectDataInfo(ProtectDataInfo* protectInfo);

/* The library's heap. Both work whether or not the library is started: VdAllocateData
 * returns NULL for a negative size or when memory fails; VdFreeData ignores NULL and
 * pointers it did not hand out. */
VD_API uint8_t* VdAllocateData(int32_t size);
VD_API int32_t VdFreeData(uint8_t* data, int32_t size);

/* Storage. pathOut: VD_STORAGE_PATH_MIN bytes. */
VD_API int32_t VdGetStoragePath(char* pathOut);
VD_API int32_t VdRereadStorage(int32_t* errCode, char* errText);
VD_API int32_t VdPreValidateStorage(const char* folder, int32_t* errCode, char* errText);

/* The description of a code (the unknown-error text for a code not in the table) into
 * textOut (VD_ERROR_DESCR_MIN bytes); the number of characters written. Works whether or
 * not the library is started. */
VD_API int32_t VdGetErrorDescr(int32_t code, char* textOut);

/* Pointer types of the exports, for callers that resolve them by name. */
typedef int32_t (*VdInitializeFn)(int32_t, int32_t*, char*);
typedef int32_t (*VdVoidFn)(void);
typedef int32_t (*VdGetPrivateKeyMediaFn)(const char*, KeyMediaInfo*);
typedef int32_t (*VdSelectGatewayCertFn)(char*, char*, const char*);
typedef int32_t (*VdShowProtectDataInfoFn)(const ProtectDataInfo*);
typedef int32_t (*VdReadPrivateKeyFn)(const char*, const KeyMediaInfo*, CertOwnerInfo*,
                                      int32_t*, char*, void*, int32_t*, char*);
typedef int32_t (*VdFreeCertOwnerInfoFn)(CertOwnerInfo*);
typedef int32_t (*VdGetCertOwnerInfoFn)(const uint8_t*, int32_t, CertOwnerInfo*, int32_t*,
                                        char*, int32_t*, char*);
typedef int32_t (*VdFindClientCertFn)(const char*, const char*, int32_t, uint8_t**, int32_t*,
                                      int32_t*, char*);
typedef int32_t (*VdFindGatewayCertFn)(const char*, int32_t, uint8_t**, int32_t*, int32_t*,
                                       char*);
typedef int32_t (*VdProtectDataFn)(const uint8_t*, int32_t, uint8_t**, int32_t*, int32_t,
                                   const char*, const uint8_t*, int32_t, ProtectDataInfo*,
                                   uint8_t**, int32_t*, int32_t*, char*);
typedef int32_t (*VdFreeProtectDataInfoFn)(ProtectDataInfo*);
typedef uint8_t* (*VdAllocateDataFn)(int32_t);
typedef int32_t (*VdFreeDataFn)(uint8_t*, int32_t);
typedef int32_t (*VdGetStoragePathFn)(char*);
typedef int32_t (*VdErrorOnlyFn)(int32_t*, char*);
typedef int32_t (*VdPreValidateStorageFn)(const char*, int32_t*, char*);
typedef int32_t (*VdGetErrorDescrFn)(int32_t, char*);

#ifdef __cplusplus
}
#endif

#endif /* VELDAN_H */
