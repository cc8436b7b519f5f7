/*
 * The PKI engine: the one object through which Veldan, the dialogs library and the LDAP
 * client work with certificates and the other PKI structures. It is a table of 173
 * operations over the Ostrel factory (outside/ostrel/Ostrel.h), followed by the factory
 * interface and the allocation counters.
 *
 * Every operation takes the engine first; 1 = success, 0 = failure unless noted. Texts are
 * Windows-1251 and NUL-terminated. Output buffers have the fixed sizes below; values are
 * cut to fit them, nothing is written past them. Every output pointer of the certificate
 * operations may be NULL (that output is skipped). Times are UTC unless a name says local.
 *
 * Operations that are not built yet keep their slot and answer 0 (failure).
 */
#ifndef VD_ENGINE_H
#define VD_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include "outside/ostrel/Ostrel.h"
#include "protection/include/Veldan.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- sizes of output buffers (bytes, NUL included) ---- */
#define VD_ENGINE_NAME_SIZE 2048      /* names: at most 2047 characters */
#define VD_ENGINE_CODE_SIZE 11        /* EDRPOU, DRFO, NBU and SPFM codes: at most 10 */
#define VD_ENGINE_TEXT_SIZE 256       /* texts, addresses, URLs, OID texts: at most 255 */
#define VD_ENGINE_KEY_ID_HEX_SIZE 97  /* 32 bytes as "XX " each */
#define VD_ENGINE_SERIAL_HEX_SIZE 61  /* 20 bytes as "XX " each */
#define VD_ENGINE_LIST_SIZE 4096      /* OID lists: NUL-terminated texts ended by an empty one */
/* Name components (SplitName outputs) hold their limit + 1 bytes: 65, 3, 129, 129, 65, 65,
 * 65, 41, 33, 65 (OST_NAME_COMPONENT_LIMITS). */

typedef struct PkiEngine PkiEngine;
typedef VdSystemTime SystemTime;

/* The signature of a slot that is not built yet: it answers 0. */
typedef int32_t (*PkiUnbuiltOp)(PkiEngine* engine, ...);

typedef struct PkiEngineOps {
    /* 0-13: system services */
    int32_t (*ReadFileToBlob)(PkiEngine* e, const char* fileName, Blob* out);
    int32_t (*WriteBlobToFile)(PkiEngine* e, const char* fileName, const Blob* data);
    OstrelInterface* (*GetFormats)(PkiEngine* e);
    int32_t (*AllocateBlob)(PkiEngine* e, Blob* out, int32_t size);
    void (*FreeBlob)(PkiEngine* e, Blob* data);
    int32_t (*BlobsEqual)(PkiEngine* e, const Blob* a, const Blob* b);
    int32_t (*CompareTimes)(PkiEngine* e, const SystemTime* a, const SystemTime* b);
    int32_t (*GetDstStart)(PkiEngine* e, int32_t year, SystemTime* out);
    int32_t (*GetDstEnd)(PkiEngine* e, int32_t year, SystemTime* out);
    int32_t (*IsDst)(PkiEngine* e, const SystemTime* time, int32_t isUtc);
    int32_t (*UtcToLocal)(PkiEngine* e, const SystemTime* utc, SystemTime* local);
    int32_t (*LocalToUtc)(PkiEngine* e, const SystemTime* local, SystemTime* utc);
    void* (*AllocatePages)(PkiEngine* e, uint32_t size);
    int32_t (*FreePages)(PkiEngine* e, void* pages);
    /* 14-16: names */
    void (*BuildName)(PkiEngine* e, OstrelInterface* formats, const char* c1, const char* c2,
                      const char* c3, const char* c4, const char* c5, const char* c6,
                      const char* c7, const char* c8, const char* c9, const char* c10,
                      char* nameOut);
    void (*SplitName)(PkiEngine* e, OstrelInterface* formats, const char* name, char* o1,
                      char* o2, char* o3, char* o4, char* o5, char* o6, char* o7, char* o8,
                      char* o9, char* o10);
    void (*HashName)(PkiEngine* e, OstrelInterface* formats, const char* name,
                     uint8_t hashOut[32]);
    PkiUnbuiltOp Slots17To26[10];
    int32_t (*DecodeCertificate)(PkiEngine* e, OstrelInterface* formats, const Blob* der,
                                 OstObject** certOut);
    PkiUnbuiltOp Slot28;
    int32_t (*VerifyCertificate)(PkiEngine* e, OstObject* cert, OstObject* issuerCert);
    PkiUnbuiltOp Slot30;
    int32_t (*VerifyWithCertificate)(PkiEngine* e, OstObject* object, OstObject* cert);
    PkiUnbuiltOp Slots32To38[7];
    int32_t (*IsSelfIssued)(PkiEngine* e, OstObject* cert);
    PkiUnbuiltOp Slots40To42[3];
    int32_t (*VerifyWithCertificate43)(PkiEngine* e, OstObject* object, OstObject* cert);
    PkiUnbuiltOp Slot44;
    /* 45-63: certificate fields, hexadecimal forms and texts */
    int32_t (*GetValidity)(PkiEngine* e, OstObject* cert, SystemTime* notBefore,
                           SystemTime* notAfter, int32_t* keyPeriodPresent,
                           SystemTime* keyPeriodStart, SystemTime* keyPeriodEnd);
    int32_t (*GetSubjectInfo)(PkiEngine* e, OstrelInterface* formats, OstObject* cert,
                              char* subjectName, uint8_t signatureKeyId[32],
                              int32_t* agreementKeyIdPresent, uint8_t agreementKeyId[32],
                              char* address, char* phone, char* dns, char* email,
                              char* edrpouCode, char* drfoCode, char* nbuId, char* spfmCode);
    int32_t (*GetIssuerAndSerial)(PkiEngine* e, OstrelInterface* formats, OstObject* cert,
                                  char* issuerName, uint8_t serial[20],
                                  uint8_t authorityKeyId[32]);
    int32_t (*GetPublicKeys)(PkiEngine* e, OstObject* cert, uint8_t* signatureKey,
                             int32_t* signatureKeyBits, int32_t* agreementKeyPresent,
                             uint8_t* agreementKey, int32_t* agreementKeyBits);
    int32_t (*GetKeyUsage)(PkiEngine* e, OstObject* cert, int32_t* flags);
    int32_t (*GetExtKeyUsage)(PkiEngine* e, OstObject* cert, int32_t index, char* oid);
    int32_t (*GetPolicy)(PkiEngine* e, OstObject* cert, int32_t index, char* oid);
    int32_t (*GetBasicConstraints)(PkiEngine* e, OstObject* cert, int32_t* isCa,
                                   int32_t* pathLength);
    int32_t (*GetCrlPoint)(PkiEngine* e, OstObject* cert, int32_t index, char* url);
    int32_t (*GetEnhancedMark)(PkiEngine* e, OstObject* cert, int32_t* mark);
    void (*KeyIdToHex)(PkiEngine* e, const uint8_t keyId[32], int32_t withBlanks, char* out);
    int32_t (*HexToKeyId)(PkiEngine* e, const char* text, uint8_t keyId[32]);
    void (*SerialToHex)(PkiEngine* e, const uint8_t serial[20], int32_t withBlanks, char* out);
    int32_t (*HexToSerial)(PkiEngine* e, const char* text, uint8_t serial[20]);
    uint8_t (*HexPairToByte)(PkiEngine* e, char low, char high);
    /* out holds 3 bytes per byte converted, plus 1 */
    void (*BytesToHex)(PkiEngine* e, const uint8_t* data, int32_t byteCount, int32_t bitCount,
                       int32_t withBlanks, char* out);
    void (*KeyUsageText)(PkiEngine* e, int32_t flags, char* out);
    void (*ExtKeyUsageText)(PkiEngine* e, const char* oid, char* out);
    void (*PolicyText)(PkiEngine* e, const char* oid, char* out);
    PkiUnbuiltOp Slots64To104[41];
    /* 105-107: the second, third and fourth 32-bit word of a record */
    uint32_t (*GetWord1)(PkiEngine* e, const uint32_t* record);
    uint32_t (*GetWord2)(PkiEngine* e, const uint32_t* record);
    uint32_t (*GetWord3)(PkiEngine* e, const uint32_t* record);
    /* 108-115: owner kinds, extended key usages, expiry */
    void (*SubjectTypeText)(PkiEngine* e, int32_t type, int32_t subtype, char* text,
                            int32_t* picture, int32_t lowerCase);
    int32_t (*DefaultExtKeyUsages)(PkiEngine* e, int32_t kind, int32_t reserved, char* list);
    int32_t (*RegistryExtKeyUsages)(PkiEngine* e, int32_t kind, int32_t reserved, char* list);
    int32_t (*RegistryExtKeyUsageText)(PkiEngine* e, int32_t kind, int32_t reserved,
                                       const char* oid, char* text);
    int32_t (*IsExpiredAt)(PkiEngine* e, OstrelInterface* formats, OstObject* cert,
                           const SystemTime* time, int32_t* expired);
    int32_t (*IsExpiredNow)(PkiEngine* e, OstrelInterface* formats, OstObject* cert,
                            int32_t* expired);
    int32_t (*IsKeyPeriodExpiredNow)(PkiEngine* e, OstrelInterface* formats, OstObject* cert,
                                     int32_t* expired);
    int32_t (*CheckExpiryNow)(PkiEngine* e, OstrelInterface* formats, OstObject* cert,
                              int32_t* expired, int32_t* keyExpired);
    PkiUnbuiltOp Slot116;
    int32_t (*IsCertificateOfKind)(PkiEngine* e, int32_t type, int32_t subtype, OstObject* cert);
    PkiUnbuiltOp Slots118To119[2];
    int32_t (*KeyAgreementMatch)(PkiEngine* e, OstObject* certA, OstObject* certB);
    PkiUnbuiltOp Slots121To172[52];
} PkiEngineOps;

struct PkiEngine {
    const PkiEngineOps* Ops;
    OstrelInterface* Formats;     /* not owned; NULL until the library start sets it */
    int32_t Reserved[10];
    /* Changed only by atomic increments; nothing reads them. */
    int32_t BlobsAllocated;
    int32_t BlobAllocationsFailed;
    int32_t BlobsReleased;
};

#ifdef __cplusplus
static_assert(sizeof(PkiEngineOps) == 173 * sizeof(void*), "173 operations");
static_assert(offsetof(PkiEngineOps, BuildName) == 14 * 8, "slot 14");
static_assert(offsetof(PkiEngineOps, DecodeCertificate) == 27 * 8, "slot 27");
static_assert(offsetof(PkiEngineOps, VerifyWithCertificate43) == 43 * 8, "slot 43");
static_assert(offsetof(PkiEngineOps, GetValidity) == 45 * 8, "slot 45");
static_assert(offsetof(PkiEngineOps, PolicyText) == 63 * 8, "slot 63");
static_assert(offsetof(PkiEngineOps, GetWord1) == 105 * 8, "slot 105");
static_assert(offsetof(PkiEngineOps, IsCertificateOfKind) == 117 * 8, "slot 117");
static_assert(offsetof(PkiEngineOps, KeyAgreementMatch) == 120 * 8, "slot 120");
static_assert(sizeof(PkiEngine) == 72 && offsetof(PkiEngine, Formats) == 8 &&
                  offsetof(PkiEngine, BlobsAllocated) == 56 &&
                  offsetof(PkiEngine, BlobsReleased) == 64,
              "engine layout");
}
#else
_Static_assert(sizeof(PkiEngineOps) == 173 * sizeof(void*), "173 operations");
_Static_assert(offsetof(PkiEngineOps, KeyAgreementMatch) == 120 * sizeof(void*), "slot 120");
_Static_assert(sizeof(PkiEngine) == 72 && offsetof(PkiEngine, BlobsAllocated) == 56,
               "engine layout");
#endif

#endif /* VD_ENGINE_H */
