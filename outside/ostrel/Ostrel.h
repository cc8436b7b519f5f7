/*
 * Ostrel: the ASN.1 object factory of certificates, CRLs, requests, CMS, OCSP, time stamps
 * and DVCS. This header is the one interface both Ostrel.so and its users compile.
 *
 * Conventions for every call:
 *  - the object (or the interface) comes first; the result is 0 on success, OST_ABSENT (11)
 *    when an optional element is not there (the caller clears its output and goes on), or
 *    another OST_E_* code;
 *  - wide text is UTF-16 (char16_t), 8-bit text is Windows-1251; every text output has a
 *    capacity in characters including the terminating NUL and is cut to fit, never overrun;
 *  - Blobs made by the factory are freed by its FreeBlob;
 *  - objects are reference counted: CreateObject and QueryInterface give a reference the
 *    caller releases.
 */
#ifndef OSTREL_H
#define OSTREL_H

#include <stdint.h>
#include <uchar.h>

#include "protection/include/Veldan.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(OSTREL_BUILDING)
#define OST_API __attribute__((visibility("default")))
#else
#define OST_API
#endif

/* The crypto vendor's private enterprise arc (a setting of the build: TARNEYA_VENDOR_ARC),
 * and our private OIDs below it. */
#ifndef OST_VENDOR_ARC
#define OST_VENDOR_ARC "1.3.6.1.4.1.61524"
#endif
#define OST_OID_EXT_AGREEMENT_KEY OST_VENDOR_ARC ".1.1.10.1"    /* SubjectPublicKeyInfo */
#define OST_OID_EXT_AGREEMENT_KEY_ID OST_VENDOR_ARC ".1.1.10.2" /* OCTET STRING */
#define OST_OID_EXT_ENHANCED_MARK OST_VENDOR_ARC ".1.1.10.3"    /* INTEGER */
#define OST_OID_ATTR_EDRPOU "1.2.804.2.1.1.1.11.1.4.2.1"
#define OST_OID_ATTR_DRFO "1.2.804.2.1.1.1.11.1.4.1.1"
#define OST_OID_ATTR_NBU_ID OST_VENDOR_ARC ".1.1.11.1"
#define OST_OID_ATTR_SPFM_CODE OST_VENDOR_ARC ".1.1.11.2"

/* ---- result codes ---- */
#define OST_OK 0
#define OST_E_FAILED 1        /* any other failure */
#define OST_E_ARGUMENT 2      /* a NULL pointer or a value out of range */
#define OST_E_MEMORY 3
#define OST_E_DECODE 4        /* the DER bytes are not the structure asked for */
#define OST_E_NOT_BUILT 5     /* the class exists in the id table but is not built here yet */
#define OST_E_NO_INTERFACE 6  /* the object does not offer that interface */
#define OST_E_EMPTY 7         /* the object holds no decoded value yet */
#define OST_E_NO_PROVIDER 8   /* a hash or signature is needed but no crypto provider is set */
#define OST_E_BAD_SIGNATURE 9
#define OST_E_UNSUPPORTED 10  /* an algorithm or parameter form this build does not know */
#define OST_ABSENT 11         /* optional element absent */
#define OST_E_TOO_MANY 12     /* more elements than this build takes (a bound) */

/* ---- class and interface ids ---- */
#define OST_CLASS_KEY_USAGE 4865
#define OST_CLASS_AUTHORITY_KEY_ID 4867
#define OST_CLASS_BASIC_CONSTRAINTS 4868
#define OST_CLASS_CERTIFICATE 4870
#define OST_IID_CERTIFICATE 4102
#define OST_CLASS_CERTIFICATE_REQUEST 4873
#define OST_CLASS_CRL 4875
#define OST_IID_CRL 4110
#define OST_CLASS_EXT_KEY_USAGE 4876
#define OST_CLASS_CONTENT_INFO 4879
#define OST_CLASS_KEY_CONTAINER 4882
#define OST_CLASS_ENVELOPED_DATA 4883
#define OST_CLASS_ISSUER_AND_SERIAL 4887
#define OST_CLASS_OCSP_REQUEST 4890
#define OST_CLASS_OCSP_RESPONSE 4891
#define OST_CLASS_PRIVATE_KEY 4893
#define OST_CLASS_KEY_ID 4896
#define OST_IID_KEY_ID 4131
#define OST_CLASS_SIGNED_DATA 4900
#define OST_IID_SIGNED_DATA 4136
#define OST_CLASS_SUBJECT_KEY_ID 4903
#define OST_CLASS_TST_INFO 4904
#define OST_CLASS_TSP_REQUEST 4905
#define OST_CLASS_TSP_RESPONSE 4906
#define OST_CLASS_DVCS_REQUEST 4910
#define OST_CLASS_DVCS_RESPONSE 4911
#define OST_CLASS_INFORMATION_ACCESS 4913
/* Our own: the DSTU 4145 parameters of a public key, and a public key with them. */
#define OST_CLASS_KEY_PARAMETERS 4920
#define OST_IID_KEY_PARAMETERS 4190
#define OST_CLASS_PUBLIC_KEY 4921
#define OST_IID_PUBLIC_KEY 4191
/* Every object answers this interface id with its base operations. */
#define OST_IID_OBJECT 4096

/* ---- sizes ---- */
#define OST_SERIAL_SIZE 20
#define OST_KEY_ID_SIZE 32
#define OST_HASH_SIZE 32
#define OST_KEY_SIZE 76          /* public key buffers (compressed point, little-endian) */
#define OST_NAME_COMPONENTS 10
#define OST_NAME_MAX 2047        /* characters of a whole name text */
#define OST_OID_TEXT_SIZE 128    /* dotted OID text buffers, NUL included */

/* Limits (characters) of the ten name components, in component order: first component
 * (serialNumber), country, region, locality, organization, organizational unit, common
 * name, surname, given names, title. */
#define OST_NAME_COMPONENT_LIMITS {64, 2, 128, 128, 64, 64, 64, 40, 32, 64}

/* ---- object model ---- */
typedef struct OstObject OstObject;

/* The base of every interface table. */
typedef struct OstObjectOps {
    int32_t (*AddRef)(OstObject* self);
    int32_t (*Release)(OstObject* self);
    int32_t (*QueryInterface)(OstObject* self, int32_t iid, OstObject** out);
    /* DER of the object into a Blob of the factory's allocator. */
    int32_t (*Encode)(OstObject* self, Blob* out);
    int32_t (*Decode)(OstObject* self, const Blob* der);
} OstObjectOps;

struct OstObject {
    const OstObjectOps* ops; /* points at the base of the object's interface table */
};

/* The domain of a DSTU 4145 key: a named curve, or the explicit field and curve. All
 * numbers little-endian in 76-byte fields, zero-filled above the value. */
typedef struct OstCurve {
    int32_t namedCurve;          /* 0..9 for the ten named polynomial curves, -1 explicit */
    int32_t m;                   /* field degree */
    int32_t k1, k2, k3;          /* field polynomial exponents; k2 = k3 = 0 for a trinomial */
    int32_t a;                   /* coefficient A, 0 or 1 */
    uint8_t b[OST_KEY_SIZE];
    uint8_t basePoint[OST_KEY_SIZE]; /* compressed */
    uint8_t order[OST_KEY_SIZE];
    int32_t hasDke;
    uint8_t dke[64];             /* the S-box in its dke form (row K1 first, high nibble first) */
    int32_t littleEndian;        /* 1: the little-endian algorithm OID, 0: big-endian */
} OstCurve;

/* Interface OST_IID_KEY_PARAMETERS: DER DSTU4145Params (Encode/Decode) and its meaning. */
typedef struct OstKeyParametersOps {
    OstObjectOps base;
    int32_t (*Curve)(OstObject* self, OstCurve* out);
    int32_t (*SetCurve)(OstObject* self, const OstCurve* curve);
} OstKeyParametersOps;

/* Interface OST_IID_PUBLIC_KEY: a public key with its parameters (DER SubjectPublicKeyInfo). */
typedef struct OstPublicKeyOps {
    OstObjectOps base;
    /* *length: capacity in, key length out. parameters (may be NULL): a new reference. */
    int32_t (*Key)(OstObject* self, uint8_t* key, int32_t* length, OstObject** parameters);
} OstPublicKeyOps;

/* Interface OST_IID_CERTIFICATE. Times are UTC. */
typedef struct OstCertificateOps {
    OstObjectOps base;
    /* 0 when the signature checks with the key and its parameters (OST_IID_KEY_PARAMETERS);
     * the signed bytes are the tbsCertificate exactly as they were decoded. */
    int32_t (*VerifySignature)(OstObject* self, const uint8_t* key, int32_t length,
                               OstObject* parameters);
    int32_t (*Serial)(OstObject* self, uint8_t serial[OST_SERIAL_SIZE]);
    int32_t (*IssuerName)(OstObject* self, char16_t* name, int32_t capacity);
    int32_t (*SubjectName)(OstObject* self, char16_t* name, int32_t capacity);
    int32_t (*Validity)(OstObject* self, VdSystemTime* notBefore, VdSystemTime* notAfter);
    /* The private-key usage period; OST_ABSENT without it. A missing bound is all zero. */
    int32_t (*KeyPeriod)(OstObject* self, VdSystemTime* notBefore, VdSystemTime* notAfter);
    /* The signature key: *length capacity in, length out; parameters may be NULL. */
    int32_t (*PublicKey)(OstObject* self, uint8_t* key, int32_t* length, OstObject** parameters);
    /* The key-agreement key of the private extension; OST_ABSENT without it. */
    int32_t (*AgreementPublicKey)(OstObject* self, uint8_t* key, int32_t* length,
                                  OstObject** parameters);
    /* Key identifiers: 32 bytes, right-aligned and zero-filled when shorter. */
    int32_t (*AuthorityKeyId)(OstObject* self, uint8_t id[OST_KEY_ID_SIZE]);
    int32_t (*SubjectKeyId)(OstObject* self, uint8_t id[OST_KEY_ID_SIZE]);
    int32_t (*AgreementKeyId)(OstObject* self, uint8_t id[OST_KEY_ID_SIZE]);
    /* Flags: 1 << X.509 KeyUsage bit number. */
    int32_t (*KeyUsage)(OstObject* self, int32_t* flags);
    /* The index-th OID text; OST_ABSENT past the last one or without the extension. */
    int32_t (*ExtKeyUsage)(OstObject* self, int32_t index, char* oid, int32_t capacity);
    int32_t (*Policy)(OstObject* self, int32_t index, char* oid, int32_t capacity);
    /* *pathLength = -1 when no limit is given. */
    int32_t (*BasicConstraints)(OstObject* self, int32_t* isCa, int32_t* pathLength);
    /* The index-th URL of the CRL distribution points. */
    int32_t (*CrlPoint)(OstObject* self, int32_t index, char* url, int32_t capacity);
    int32_t (*EnhancedMark)(OstObject* self, int32_t* mark);
    /* The index-th subject alternative name: *kind is its GeneralName tag number. */
    int32_t (*AltName)(OstObject* self, int32_t index, int32_t* kind, char16_t* value,
                       int32_t capacity);
    /* The subject directory attribute of that OID as text. */
    int32_t (*DirectoryAttribute)(OstObject* self, const char* oid, char16_t* value,
                                  int32_t capacity);
    /* The DER of the issuer (which 0) or subject (1) name exactly as the certificate holds
     * it, for hashes that must match other implementations (OCSP certificate ids); the
     * wide text does not keep the string types. */
    int32_t (*NameDer)(OstObject* self, int32_t which, Blob* out);
} OstCertificateOps;

/* ---- the factory interface ---- */
typedef struct OstrelInterface OstrelInterface;
/* The crypto provider's C view (protection/include/CryptoProvider.h). */
typedef struct VdCryptoProvider VdCryptoProvider;

typedef struct OstrelInterfaceOps {
    int32_t (*AddRef)(OstrelInterface* self);
    int32_t (*Release)(OstrelInterface* self);
    void* Reserved2;
    void* Reserved3;
    /* The provider that hashes and checks signatures; not owned. NULL forgets it. */
    int32_t (*SetCryptoProvider)(OstrelInterface* self, VdCryptoProvider* provider);
    int32_t (*AllocateBlob)(OstrelInterface* self, Blob* blob, int32_t size);
    int32_t (*FreeBlob)(OstrelInterface* self, Blob* blob);
    int32_t (*TextToWide)(OstrelInterface* self, const char* text, char16_t* wide,
                          int32_t capacity);
    int32_t (*WideToText)(OstrelInterface* self, const char16_t* wide, char* text,
                          int32_t capacity);
    int32_t (*CreateObject)(OstrelInterface* self, int32_t classId, int32_t iid,
                            OstObject** out);
    void* Reserved10;
    void* Reserved11;
    /* components[i] holds limit[i] + 1 characters (OST_NAME_COMPONENT_LIMITS); a NULL
     * entry is skipped, a component the name lacks is empty. */
    int32_t (*SplitName)(OstrelInterface* self, const char16_t* name,
                         char16_t* const components[OST_NAME_COMPONENTS]);
    /* Empty or NULL components are left out; each is cut to its limit. */
    int32_t (*BuildName)(OstrelInterface* self,
                         const char16_t* const components[OST_NAME_COMPONENTS],
                         char16_t* name, int32_t capacity);
    /* GOST 34.311 hash of the DER Name the text stands for (needs the provider). */
    int32_t (*NameHash)(OstrelInterface* self, const char16_t* name,
                        uint8_t hash[OST_HASH_SIZE]);
    /* A public-key object (OST_IID_PUBLIC_KEY) of the key bytes and parameters. */
    int32_t (*PublicKey)(OstrelInterface* self, const uint8_t* key, int32_t length,
                         OstObject* parameters, OstObject** out);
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
static_assert(sizeof(OstObjectOps) == 40, "object table");
static_assert(sizeof(OstrelInterfaceOps) == 16 * 8, "factory table: 16 slots");
static_assert(offsetof(OstrelInterfaceOps, SetCryptoProvider) == 4 * 8, "slot 4");
static_assert(offsetof(OstrelInterfaceOps, CreateObject) == 9 * 8, "slot 9");
static_assert(offsetof(OstrelInterfaceOps, SplitName) == 12 * 8, "slot 12");
static_assert(offsetof(OstrelInterfaceOps, PublicKey) == 15 * 8, "slot 15");
static_assert(sizeof(OstCurve) == 6 * 4 + 3 * 76 + 4 + 64 + 4, "curve record");
}
#else
_Static_assert(sizeof(OstrelInterfaceOps) == 16 * sizeof(void*), "factory table: 16 slots");
_Static_assert(sizeof(OstCurve) == 6 * 4 + 3 * 76 + 4 + 64 + 4, "curve record");
#endif

/* The keys, containers, requests and issuing part of the interface. */
#include "outside/ostrel/OstrelKeys.h"
/* CRLs, OCSP and certificate bundles. */
#include "outside/ostrel/OstrelRevocation.h"
/* SignedData and time stamps. */
#include "outside/ostrel/OstrelTsp.h"
/* CMS signed messages and enveloped data. */
#include "outside/ostrel/OstrelCms.h"

#endif /* OSTREL_H */
