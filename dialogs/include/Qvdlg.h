/*
 * Qvdlg: the dialogs library that Veldan loads, its C interface. Both libraries compile
 * this header; the records' 64-bit layout is pinned below.
 *
 * Every export tests the started flag first: before QvdlgInitialize it does nothing and
 * returns 0 (or NULL, or nothing), except QvdlgGetOrCheckCertificateDialog, which also sets
 * the request's Result to 1. Text is Windows-1251, NUL-terminated. All exports run on the
 * caller's thread and share process-wide state without a lock.
 */
#ifndef QVDLG_H
#define QVDLG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QVDLG_BUILDING)
#define QV_API __attribute__((visibility("default")))
#else
#define QV_API
#endif

/* Objects of the protection library that the dialogs only pass on or call through. */
typedef struct PkiEngine PkiEngine;
typedef struct OstrelInterface OstrelInterface;
typedef struct CertificateStorage CertificateStorage;
typedef struct CrlStorage CrlStorage;
typedef struct ConnectorBinding ConnectorBinding;
typedef struct HalvitInterface HalvitInterface;
typedef struct KeyMediaDevice KeyMediaDevice;
struct SignerOwnerInfo;
struct VdSystemTime;

#define QV_DEFAULT_REGISTRY_PATH "Software\\Telvorn\\Sarvent\\Fendrel\\"
#define QV_INIT_LOW_COLOUR 0x80000000u

/* Read once by QvdlgInitialize. */
typedef struct DialogsInitRecord {
    uint32_t Flags;          /* bit 31: 16-colour pictures; Veldan sends 1 */
    uint32_t RegistryRoot;   /* registry root handle; 0 = the current user */
    char RegistryPath[256];  /* below the root; empty = QV_DEFAULT_REGISTRY_PATH */
} DialogsInitRecord;

/* Given to the context exports; copied in, and back after exports 9 to 13. */
typedef struct DialogsContext {
    PkiEngine* Engine;
    OstrelInterface* Formats;
    CertificateStorage* Certificates;
    CrlStorage* Crls;
    int32_t StorageOpened;
    ConnectorBinding* Connector;  /* NULL: no network */
    HalvitInterface* Ldap;        /* NULL: no LDAP client */
    int32_t ProxyCredentialsKnown;
    char ProxyUser[256];
    char ProxyPassword[256];      /* in memory only */
    char OwnCaName[2048];
} DialogsContext;

typedef struct KeyMediaInterface {
    void* Module;
    int32_t (*EnumMediaTypes)(int32_t index, char name[256]);
    KeyMediaDevice* (*OpenMediaType)(const char* name);
} KeyMediaInterface;

typedef struct GetOrCheckCertificateRequest {
    void* Certificate;
    const char* Issuer;
    const uint8_t* SerialNumber;  /* 20 bytes */
    const char* KeyIdIssuer;
    const uint8_t* KeyId;         /* 32 bytes */
    const struct VdSystemTime* CheckTime;
    int32_t Strict;
    int32_t CheckPrivateKey;
    int32_t ShowOnSuccess;
    int32_t Result;
} GetOrCheckCertificateRequest;

typedef struct TypedCertificatesRequest {
    int32_t Flag;
    int32_t Kind;
    int32_t SubKind;
    char Title[1024];
    int32_t SingleChoice;
    int32_t AutoPick;
} TypedCertificatesRequest;

typedef struct TypedCertificates {
    int32_t Count;
    void** Items;
} TypedCertificates;

#if defined(__x86_64__) || defined(__aarch64__)
#ifdef __cplusplus
#define QV_STATIC_ASSERT static_assert
#else
#define QV_STATIC_ASSERT _Static_assert
#endif
QV_STATIC_ASSERT(sizeof(DialogsInitRecord) == 264 && offsetof(DialogsInitRecord, RegistryPath) == 8,
                 "DialogsInitRecord layout");
QV_STATIC_ASSERT(sizeof(DialogsContext) == 2624 && offsetof(DialogsContext, StorageOpened) == 32 &&
                     offsetof(DialogsContext, Connector) == 40 &&
                     offsetof(DialogsContext, ProxyCredentialsKnown) == 56 &&
                     offsetof(DialogsContext, ProxyUser) == 60 &&
                     offsetof(DialogsContext, ProxyPassword) == 316 &&
                     offsetof(DialogsContext, OwnCaName) == 572,
                 "DialogsContext layout");
QV_STATIC_ASSERT(sizeof(KeyMediaInterface) == 24, "KeyMediaInterface layout");
QV_STATIC_ASSERT(sizeof(GetOrCheckCertificateRequest) == 64 &&
                     offsetof(GetOrCheckCertificateRequest, Strict) == 48 &&
                     offsetof(GetOrCheckCertificateRequest, Result) == 60,
                 "GetOrCheckCertificateRequest layout");
QV_STATIC_ASSERT(sizeof(TypedCertificatesRequest) == 1044 &&
                     offsetof(TypedCertificatesRequest, SingleChoice) == 1036,
                 "TypedCertificatesRequest layout");
QV_STATIC_ASSERT(sizeof(TypedCertificates) == 16 && offsetof(TypedCertificates, Items) == 8,
                 "TypedCertificates layout");
#endif

/* The exports in ordinal order. Dialogs return 1 when confirmed, 0 when cancelled. */
QV_API int32_t QvdlgInitialize(const DialogsInitRecord* init);
QV_API int32_t QvdlgShowWritePKDialog(const KeyMediaInterface* media, int32_t* typeIndex,
                                      int32_t* deviceIndex, char* mediaPassword,
                                      char* keyPassword, void* parent);
QV_API int32_t QvdlgShowDestroyPKDialog(const KeyMediaInterface* media, int32_t* typeIndex,
                                        int32_t* deviceIndex, char* mediaPassword, void* parent);
QV_API int32_t QvdlgShowReadPKDialog(const KeyMediaInterface* media, int32_t* typeIndex,
                                     int32_t* deviceIndex, char* mediaPassword,
                                     char* keyPassword, int32_t useGiven, int32_t parametersOnly,
                                     void* parent, const char* caption);
QV_API int32_t QvdlgShowChangePKPasswordDialog(const KeyMediaInterface* media,
                                               int32_t* typeIndex, int32_t* deviceIndex,
                                               char* mediaPassword, char* keyPassword,
                                               char* newKeyPassword, void* parent);
QV_API void* QvdlgShowStateWindow(const char* text, int32_t mode, int32_t pictureIndex,
                                  int32_t reserved);
QV_API void QvdlgHideStateWindow(void* window, int32_t mode);
/* user: 256-byte buffer (in/out); password: 64-byte buffer (out). */
QV_API int32_t QvdlgShowProxyServerAuthentificationDialog(char* user, char* password,
                                                          void* parent);
QV_API int32_t QvdlgShowWorkParametersDialog(DialogsContext* context, void* parent);
QV_API int32_t QvdlgShowCertificatesDialog(DialogsContext* context, void* parent);
QV_API int32_t QvdlgShowCRLsDialog(DialogsContext* context, void* parent);
QV_API int32_t QvdlgGetOrCheckCertificateDialog(DialogsContext* context,
                                                GetOrCheckCertificateRequest* request,
                                                void* parent);
QV_API int32_t QvdlgGetTypedCertificatesDialog(DialogsContext* context,
                                               const TypedCertificatesRequest* request,
                                               TypedCertificates* result, void* parent);
QV_API void QvdlgFreeTypedCertificates(const DialogsContext* context, TypedCertificates* result);
QV_API void QvdlgShowCMSInformation(struct SignerOwnerInfo* info, int32_t isSigned,
                                    int32_t isEnveloped, int32_t signerIsUser,
                                    const char* caption, void* parent);
QV_API void QvdlgShowCertificate(const DialogsContext* context, void** object,
                                 const char* caption, void* parent);
QV_API void QvdlgShowCRL(const DialogsContext* context, void** object, const char* caption,
                         void* parent);
QV_API void QvdlgShowCertificateRequest(const DialogsContext* context, void** object,
                                        const char* caption, void* parent);

typedef int32_t (*QvdlgInitializeFn)(const DialogsInitRecord*);

#ifdef __cplusplus
}
#endif

#endif /* QVDLG_H */
