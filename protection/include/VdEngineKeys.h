/*
 * The engine's operations on key containers, certificate requests and issuing (slots
 * 17-26, 28, 30, 32-38, 44, 116, 118, 119, 137 of VdEngine.h). Their slots are kept as
 * untyped entries in the table; the functions below give each its type:
 *
 *     PkiOps_OpenKeyContainer(engine)(engine, formats, &container, "password", &key);
 *
 * Conventions as in VdEngine.h: 1 = success, 0 = failure; every output may be NULL where
 * not said otherwise; texts are Windows-1251, cut to the buffer sizes given here. On
 * failure an object output is NULL. Passwords and key bytes are wiped after use.
 *
 * "signer" is the caller's OstSigner (outside/ostrel/OstrelKeys.h): it signs the DER
 * handed to it with the issuing key (Veldan's own signer over a private key object and the
 * crypto provider, or a protected medium's device).
 */
#ifndef VD_ENGINE_KEYS_H
#define VD_ENGINE_KEYS_H

#include "outside/ostrel/Ostrel.h"
#include "protection/include/CryptoProvider.h"
#include "protection/include/VdEngine.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VD_ENGINE_VALUE_SIZE 256        /* value1/value2 of requests, bytes */
#define VD_ENGINE_URL_LIST_SIZE 8193    /* 32 URLs of at most 255 characters + NUL each, + NUL */
#define VD_ENGINE_MIN_ITERATIONS 10000  /* key-derivation iterations of containers */

/* What an issued certificate gets besides the request's subject name and keys. */
typedef struct PkiIssueOptions {
    uint8_t serial[20];             /* big-endian, right-aligned */
    SystemTime notBefore;           /* UTC */
    SystemTime notAfter;
    int32_t isCa;
    int32_t pathLength;             /* -1: no limit */
    int32_t type;                   /* owner kind; 0: the request's subject type */
    int32_t subtype;
    int32_t enhanced;               /* 1: enhanced policy and marker; also when the CA's
                                       certificate carries the marker */
    int32_t keyUsage;               /* 1 << X.509 bit; -1: the request's */
    const char* extKeyUsages;       /* NUL-terminated OIDs ended by an empty one; NULL:
                                       the request's. Never the CA's. */
    const char* crlPoints;          /* the same form; NULL: the request's */
    int32_t ocspNoCheck;            /* 1: id-pkix-ocsp-nocheck, for a delegated OCSP responder
                                       (whose certificate then lives only briefly) */
    int32_t reserved;
} PkiIssueOptions;

#ifdef __cplusplus
static_assert(sizeof(PkiIssueOptions) == 104 && offsetof(PkiIssueOptions, notBefore) == 20 &&
                  offsetof(PkiIssueOptions, isCa) == 52 &&
                  offsetof(PkiIssueOptions, extKeyUsages) == 80,
              "issue options");
#endif

/* The key material a CA hands to CreateKeyContainer: both keys with their curves. */
typedef struct PkiKeyMaterial {
    const OstCurve* signatureCurve;
    const uint8_t* signaturePrivateKey;     /* 76 bytes, little-endian */
    const uint8_t* signaturePublicKey;      /* 76 bytes, compressed */
    const OstCurve* agreementCurve;         /* NULL: no key-agreement key */
    const uint8_t* agreementPrivateKey;
    const uint8_t* agreementPublicKey;
} PkiKeyMaterial;

typedef int32_t (*PkiCreateKeyContainerFn)(PkiEngine* e, OstrelInterface* formats,
                                           VdCryptoProvider* provider,
                                           const PkiKeyMaterial* keys, const char* password,
                                           int32_t iterations, Blob* out);
typedef int32_t (*PkiCreateKeyRequestFn)(PkiEngine* e, OstrelInterface* formats,
                                         OstObject* privateKey, OstSigner* signer, Blob* out);
typedef int32_t (*PkiCreateCertificateRequestFn)(
    PkiEngine* e, OstrelInterface* formats, OstObject* caCert, OstSigner* signer,
    const char* subjectName, const Blob* keyRequest, int32_t certificateSigning,
    int32_t keyAgreement, int32_t keyEncipherment, int32_t nonRepudiation,
    const char* extKeyUsage1, const char* extKeyUsage2, const char* edrpouCode,
    const char* drfoCode, const char* nbuId, const char* spfmCode, const uint8_t* value1,
    int32_t value1Length, const uint8_t* value2, int32_t value2Length, int32_t type,
    int32_t subtype, const char* urlList, Blob* out);
typedef int32_t (*PkiGetKeyReferenceFn)(PkiEngine* e, OstObject* cert, OstObject* request,
                                        uint32_t w1, uint32_t w2, uint32_t w3,
                                        uint8_t record[20]);
typedef int32_t (*PkiGetKeyIdPrefixFn)(PkiEngine* e, OstObject* cert, OstObject* request,
                                       uint8_t out[8]);
typedef int32_t (*PkiIssueCertificateFn)(PkiEngine* e, OstrelInterface* formats,
                                         OstObject* request, OstObject* caCert,
                                         OstSigner* signer, const PkiIssueOptions* options,
                                         Blob* out);
typedef int32_t (*PkiIssueCertificateFromRequestFn)(PkiEngine* e, OstrelInterface* formats,
                                                    const Blob* requestDer, OstObject* caCert,
                                                    OstSigner* signer,
                                                    const PkiIssueOptions* options, Blob* out);
typedef int32_t (*PkiOpenKeyContainerFn)(PkiEngine* e, OstrelInterface* formats,
                                         const Blob* container, const char* password,
                                         OstObject** privateKeyOut);
typedef int32_t (*PkiProtectKeyContainerFn)(PkiEngine* e, OstrelInterface* formats,
                                            OstObject* privateKey, const char* password,
                                            Blob* out);
typedef int32_t (*PkiDecodeRequestFn)(PkiEngine* e, OstrelInterface* formats, const Blob* der,
                                      OstObject** requestOut);
typedef int32_t (*PkiVerifyRequestFn)(PkiEngine* e, OstrelInterface* formats,
                                      OstObject* request);
typedef int32_t (*PkiGetPrivateKeyIdsFn)(PkiEngine* e, OstObject* privateKey, int32_t* first,
                                         int32_t* second, uint8_t signatureKeyId[32],
                                         uint8_t agreementKeyId[32]);
/* subjectName VD_ENGINE_NAME_SIZE; extKeyUsage1/2 VD_ENGINE_TEXT_SIZE; the codes
 * VD_ENGINE_CODE_SIZE; value1/2 VD_ENGINE_VALUE_SIZE; crlPoints VD_ENGINE_URL_LIST_SIZE;
 * caName VD_ENGINE_NAME_SIZE. */
typedef int32_t (*PkiGetRequestInfoFn)(
    PkiEngine* e, OstrelInterface* formats, OstObject* request, char* subjectName,
    int32_t* certificateSigning, int32_t* keyAgreement, int32_t* keyEncipherment,
    int32_t* nonRepudiation, char* extKeyUsage1, char* extKeyUsage2, char* edrpouCode,
    char* drfoCode, char* nbuId, char* spfmCode, uint8_t signatureKeyId[32],
    uint8_t agreementKeyId[32], uint8_t* value1, int32_t* value1Length, int32_t* value1Present,
    uint8_t* value2, int32_t* value2Length, int32_t* value2Present, char* crlPoints,
    char* caName, uint8_t caSerial[20]);
typedef int32_t (*PkiGetRequestSubjectTypeFn)(PkiEngine* e, void* reserved, OstObject* request,
                                              int32_t* type, int32_t* subtype);
/* Key buffers hold OST_KEY_SIZE bytes. */
typedef int32_t (*PkiGetRequestPublicKeysFn)(PkiEngine* e, OstObject* request,
                                             uint8_t* signatureKey, int32_t* signatureKeyBits,
                                             uint8_t* agreementKey, int32_t* agreementKeyBits);
typedef int32_t (*PkiCertificateMatchesRequestFn)(PkiEngine* e, OstObject* cert,
                                                  OstObject* request);
typedef int32_t (*PkiCertificateMatchesPrivateKeyFn)(PkiEngine* e, VdCryptoProvider* provider,
                                                     OstObject* cert, OstObject* privateKey);

/* Hands the S-box of the key's signature parameters to the provider (its slot 1). */
typedef int32_t (*PkiSetProviderParametersFn)(PkiEngine* e, VdCryptoProvider* provider,
                                              void* reserved, OstObject* keyObject);
/* A certificate signed again: serial, validity, CA flag, policy and marker from the
 * options; extended key usages from the options, else the certificate's own (never the
 * CA's); options->type 0: 1 for a CA, else 4. */
typedef int32_t (*PkiReissueCertificateFn)(PkiEngine* e, OstrelInterface* formats,
                                           const Blob* certDer, OstObject* caCert,
                                           OstSigner* signer, const PkiIssueOptions* options,
                                           Blob* out);
typedef int32_t (*PkiGetKeyParametersFn)(PkiEngine* e, OstObject* cert, OstCurve* signatureCurve,
                                         OstCurve* agreementCurve, int32_t* agreementPresent);
typedef int32_t (*PkiCertificateMatchesRequestFieldsFn)(PkiEngine* e, OstrelInterface* formats,
                                                        OstObject* request, OstObject* cert);
typedef int32_t (*PkiEncodePairFn)(PkiEngine* e, OstrelInterface* formats, OstObject* a,
                                   OstObject* b, Blob* aOut, Blob* bOut);
typedef int32_t (*PkiDecodeKeyAndCertificateFn)(PkiEngine* e, OstrelInterface* formats,
                                                const Blob* keyDer, const Blob* certDer,
                                                OstObject** keyOut, OstObject** certOut);
typedef int32_t (*PkiRequestFromCertificateFn)(PkiEngine* e, OstrelInterface* formats,
                                               const Blob* certDer, OstSigner* signer,
                                               Blob* out);

/* caCert given: its issuer name names the CA, else caName. The reader's texts: caName and
 * subjectName VD_ENGINE_NAME_SIZE, text VD_ENGINE_TEXT_SIZE; absent ones empty. */
typedef int32_t (*PkiCreateStatusChangeRequestFn)(PkiEngine* e, OstrelInterface* formats,
                                                  OstObject* caCert, const char* caName,
                                                  const char* subjectName, int32_t status,
                                                  int32_t reason, const char* text,
                                                  OstSigner* signer, Blob* out);
typedef int32_t (*PkiDecodeStatusChangeRequestFn)(PkiEngine* e, OstrelInterface* formats,
                                                  const Blob* der, OstObject** out);
typedef int32_t (*PkiGetStatusChangeRequestInfoFn)(PkiEngine* e, OstrelInterface* formats,
                                                   OstObject* request, char* caName,
                                                   char* subjectName, int32_t* status,
                                                   int32_t* reason, char* text);

/* The second request form: the request information asks for basic constraints, the
 * certificate-type byte of (type, subtype), key usage, the enhanced policy, extended key
 * usages, authority information access (CA issuers, OCSP) and subject information access
 * (CA repository, time stamping); lists are NUL-terminated texts ended by an empty one,
 * NULL for none; at most 4 URLs a kind. */
typedef struct PkiRequestExOptions {
    int32_t keyUsage;                 /* 1 << X.509 bit; 0: none */
    int32_t type;
    int32_t subtype;
    int32_t isCa;
    int32_t pathLength;               /* -1: no limit */
    int32_t enhanced;
    const char* extKeyUsages;
    const char* codes[4];             /* EDRPOU, DRFO, NBU id, SPFM code; NULL or "": none */
    const char* caIssuers;
    const char* ocsp;
    const char* caRepository;
    const char* timeStamping;
} PkiRequestExOptions;
#ifdef __cplusplus
static_assert(sizeof(PkiRequestExOptions) == 24 + 9 * 8 &&
                  offsetof(PkiRequestExOptions, extKeyUsages) == 24,
              "request options");
#endif
typedef int32_t (*PkiCreateCertificateRequestExFn)(PkiEngine* e, OstrelInterface* formats,
                                                   OstObject* caCert, OstSigner* signer,
                                                   const char* subjectName,
                                                   const Blob* keyRequest,
                                                   const PkiRequestExOptions* options,
                                                   Blob* out);

#define VD_ENGINE_SLOT(e, n) (((PkiUnbuiltOp const*)(e)->Ops)[n])
#define VD_ENGINE_TYPED(name, n)                                                              \
    static inline Pki##name##Fn PkiOps_##name(const PkiEngine* e) {                          \
        return (Pki##name##Fn)VD_ENGINE_SLOT(e, n);                                           \
    }
VD_ENGINE_TYPED(CreateKeyContainer, 17)
VD_ENGINE_TYPED(CreateKeyRequest, 18)
VD_ENGINE_TYPED(CreateCertificateRequest, 19)
VD_ENGINE_TYPED(GetKeyReference, 20)
VD_ENGINE_TYPED(GetKeyIdPrefix, 21)
VD_ENGINE_TYPED(IssueCertificate, 22)
VD_ENGINE_TYPED(IssueCertificateFromRequest, 23)
VD_ENGINE_TYPED(OpenKeyContainer, 24)
VD_ENGINE_TYPED(ProtectKeyContainer, 25)
VD_ENGINE_TYPED(DecodeRequest, 30)
VD_ENGINE_TYPED(VerifyRequest, 32)
VD_ENGINE_TYPED(GetPrivateKeyIds, 33)
VD_ENGINE_TYPED(GetRequestInfo, 34)
VD_ENGINE_TYPED(GetRequestSubjectType, 35)
VD_ENGINE_TYPED(GetRequestPublicKeys, 36)
VD_ENGINE_TYPED(CertificateMatchesRequest, 37)
VD_ENGINE_TYPED(CertificateMatchesPrivateKey, 38)
VD_ENGINE_TYPED(SetProviderParameters, 26)
VD_ENGINE_TYPED(ReissueCertificate, 28)
VD_ENGINE_TYPED(GetKeyParameters, 44)
VD_ENGINE_TYPED(CertificateMatchesRequestFields, 116)
VD_ENGINE_TYPED(EncodePair, 118)
VD_ENGINE_TYPED(DecodeKeyAndCertificate, 119)
VD_ENGINE_TYPED(RequestFromCertificate, 137)
VD_ENGINE_TYPED(CreateStatusChangeRequest, 40)
VD_ENGINE_TYPED(DecodeStatusChangeRequest, 41)
VD_ENGINE_TYPED(GetStatusChangeRequestInfo, 42)
VD_ENGINE_TYPED(CreateCertificateRequestEx, 138)
#undef VD_ENGINE_TYPED

#ifdef __cplusplus
}
#endif

#endif /* VD_ENGINE_KEYS_H */
