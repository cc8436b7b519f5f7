/*
 * Ostrel: private keys, key containers, certificate requests and the building of
 * certificates. The interfaces here extend Ostrel.h (same conventions: 0 = success,
 * OST_ABSENT for an absent optional element, wide text UTF-16, every text cut to its
 * buffer).
 *
 * The key container (class 4882, interface 4116) is a format of our own:
 *
 *   KeyContainer ::= SEQUENCE {
 *       version     INTEGER (1),
 *       kdf         SEQUENCE { algorithm OBJECT IDENTIFIER (PBKDF2, 1.2.840.113549.1.5.12),
 *                              salt OCTET STRING (16 bytes), iterations INTEGER (>= 10000),
 *                              prf OBJECT IDENTIFIER (HMAC-GOST 34.311, 1.2.804.2.1.1.1.1.1.2) },
 *       cipher      SEQUENCE { algorithm OBJECT IDENTIFIER (GOST 28147 CFB,
 *                              1.2.804.2.1.1.1.1.1.1.3), iv OCTET STRING (8 bytes) },
 *       encrypted   OCTET STRING,  -- the PrivateKey DER below, GOST 28147 CFB
 *       mac         OCTET STRING   -- 4 bytes: GOST 28147 MAC of the DER of the four
 *                                  -- elements above (version .. encrypted), one after another
 *   }
 *
 * K = PBKDF2(HMAC-GOST 34.311 with a 32-byte block, password, salt, iterations, 32 bytes);
 * the cipher key is HMAC(K, "enc") and the MAC key HMAC(K, "mac"). GOST 34.311, the cipher
 * and the MAC use the national default S-box. A wrong password is a MAC mismatch: nothing
 * is decrypted then. The password is the Windows-1251 bytes as given, without the NUL.
 *
 *   PrivateKey ::= SEQUENCE {             -- class 4893, interface 4128
 *       signatureKey      KeyPart,
 *       agreementKey  [0] KeyPart OPTIONAL }
 *   KeyPart ::= SEQUENCE {
 *       parameters  DSTU4145Params,
 *       privateKey  OCTET STRING,          -- d, little-endian, ceil(bitlen(n)/8) bytes
 *       publicKey   OCTET STRING,          -- compressed point, little-endian
 *       keyId       OCTET STRING (32) }    -- the key identifier of its certificates
 *
 * Certificate requests (class 4873, interface 4106) are PKCS#10 requests with a DSTU 4145
 * signature; every further field travels in the extensionRequest attribute: key usage,
 * extended key usage, subject key identifier (the signature key identifier), the
 * key-agreement key and its identifier (the private extensions of Ostrel.h), subject
 * directory attributes (the four codes), CRL distribution points (the URL list), and our
 * own: the subject type (OBJECT IDENTIFIER), the two byte values (OCTET STRING each) and
 * the CA reference (IssuerAndSerialNumber).
 */
/* Ostrel.h first: it includes this part where the part belongs. */
#include "outside/ostrel/Ostrel.h"

#ifndef OSTREL_KEYS_H
#define OSTREL_KEYS_H

#ifdef __cplusplus
extern "C" {
#endif

#define OST_IID_REQUEST 4106
#define OST_IID_KEY_CONTAINER 4116
#define OST_IID_PRIVATE_KEY 4128
/* Our own: a certificate being built (class 4870). */
#define OST_IID_CERTIFICATE_BUILDER 4192

#define OST_OID_EXT_CERTIFICATE_TYPE OST_VENDOR_ARC ".1.1.10.4" /* INTEGER 0..255 */
#define OST_OID_EXT_SUBJECT_TYPE OST_VENDOR_ARC ".1.1.10.5"     /* OBJECT IDENTIFIER */
#define OST_OID_EXT_VALUE1 OST_VENDOR_ARC ".1.1.10.6"           /* OCTET STRING */
#define OST_OID_EXT_VALUE2 OST_VENDOR_ARC ".1.1.10.7"           /* OCTET STRING */
#define OST_OID_EXT_CA_REFERENCE OST_VENDOR_ARC ".1.1.10.8"     /* IssuerAndSerialNumber */
#define OST_OID_SUBJECT_TYPE_PREFIX OST_VENDOR_ARC ".1.1.9."

#define OST_CONTAINER_MIN_ITERATIONS 10000
#define OST_CONTAINER_SALT_SIZE 16
#define OST_CODE_LIMIT 10       /* characters of each of the four codes */
#define OST_VALUE_LIMIT 256     /* bytes of each of the two request values */
#define OST_URL_LIMIT 255       /* characters of a URL */
#define OST_MAX_URLS 32
#define OST_MAX_EXT_KEY_USAGES 8

/* Signs data: the caller's key (engine: a private key through the crypto provider). The
 * signature octets LE(r) || LE(s) go to signature (size bytes), their count to *length. */
typedef struct OstSigner OstSigner;
typedef struct OstSignerOps {
    int32_t (*Sign)(OstSigner* self, const uint8_t* data, uint32_t length, uint8_t* signature,
                    uint32_t size, uint32_t* signatureLength);
} OstSignerOps;
struct OstSigner {
    const OstSignerOps* ops;
};

/* One DSTU 4145 key of a private key, a request or a certificate. */
typedef struct OstKeyPart {
    int32_t present;
    OstCurve curve;
    uint8_t privateKey[OST_KEY_SIZE];  /* little-endian; zero where no private key is known */
    uint8_t publicKey[OST_KEY_SIZE];
    int32_t publicKeyLength;
    uint8_t keyId[OST_KEY_ID_SIZE];
} OstKeyPart;

/* Interface OST_IID_PRIVATE_KEY. which: 0 the signature key, 1 the key-agreement key. */
typedef struct OstPrivateKeyOps {
    OstObjectOps base;
    int32_t (*Part)(OstObject* self, int32_t which, OstKeyPart* out);
    int32_t (*SetPart)(OstObject* self, int32_t which, const OstKeyPart* part);
} OstPrivateKeyOps;

/* Interface OST_IID_KEY_CONTAINER. */
typedef struct OstKeyContainerOps {
    OstObjectOps base;
    /* A new private-key object (interface 4128) from the decoded container; a wrong
     * password: OST_E_BAD_SIGNATURE. */
    int32_t (*Open)(OstObject* self, const char* password, OstObject** privateKey);
    /* Puts the private key under the password (fresh salt and vector from the provider's
     * preferred random source). iterations below the minimum are raised to it. */
    int32_t (*Protect)(OstObject* self, OstObject* privateKey, const char* password,
                       int32_t iterations);
} OstKeyContainerOps;

/* Everything a request carries (and what a certificate is built from). */
typedef struct OstRequestFields {
    char16_t subject[OST_NAME_MAX + 1];
    int32_t keyUsage;                 /* 1 << X.509 bit; 0: no key usage element */
    int32_t extKeyUsageCount;
    char extKeyUsages[OST_MAX_EXT_KEY_USAGES][OST_OID_TEXT_SIZE];
    char16_t codes[4][OST_CODE_LIMIT + 1]; /* EDRPOU, DRFO, NBU id, SPFM code; "" absent */
    int32_t valuePresent[2];
    int32_t valueLength[2];
    uint8_t values[2][OST_VALUE_LIMIT];
    int32_t urlCount;
    char urls[OST_MAX_URLS][OST_URL_LIMIT + 1];
    char subjectType[OST_OID_TEXT_SIZE]; /* "" absent */
    int32_t hasCaReference;
    char16_t caName[OST_NAME_MAX + 1];
    uint8_t caSerial[OST_SERIAL_SIZE];
    OstKeyPart signatureKey;          /* private key bytes unused */
    OstKeyPart agreementKey;
} OstRequestFields;

/* The request information of the second request form (class 4912): what the subject
 * asks to be written into its certificate besides the request's own fields. Access
 * locations: 0 CA issuers and 1 OCSP (authority information access), 2 CA repository and
 * 3 time stamping (subject information access). */
#define OST_ACCESS_KINDS 4
#define OST_ACCESS_URLS 4
typedef struct OstRequestInformation {
    int32_t isCa;
    int32_t pathLength;               /* -1: none */
    int32_t certificateType;          /* 0..255; -1: no element */
    int32_t enhancedPolicy;
    int32_t urlCounts[OST_ACCESS_KINDS];
    char urls[OST_ACCESS_KINDS][OST_ACCESS_URLS][OST_URL_LIMIT + 1];
} OstRequestInformation;

/* Interface OST_IID_REQUEST. */
typedef struct OstRequestOps {
    OstObjectOps base;
    /* Reads the decoded request: at most OST_MAX_URLS URLs and extended key usages, texts
     * cut to their buffers; a value longer than OST_VALUE_LIMIT: OST_E_DECODE. */
    int32_t (*Fields)(OstObject* self, OstRequestFields* out);
    /* Builds and signs a request of the fields; a code longer than OST_CODE_LIMIT:
     * OST_E_ARGUMENT. */
    int32_t (*Build)(OstObject* self, const OstRequestFields* fields, OstSigner* signer);
    /* 0 when the signature checks with the request's own signature key. */
    int32_t (*VerifySignature)(OstObject* self);
    /* The second form: Build with the request information's extensions as well. */
    int32_t (*BuildWithInformation)(OstObject* self, const OstRequestFields* fields,
                                    const OstRequestInformation* information,
                                    OstSigner* signer);
} OstRequestOps;

/* What a certificate is made of besides the request's fields. */
typedef struct OstCertificateFields {
    uint8_t serial[OST_SERIAL_SIZE];  /* big-endian, leading zero bytes dropped */
    VdSystemTime notBefore;
    VdSystemTime notAfter;
    char16_t issuer[OST_NAME_MAX + 1];
    uint8_t authorityKeyId[OST_KEY_ID_SIZE];
    int32_t isCa;
    int32_t pathLength;               /* -1: none */
    int32_t certificateType;          /* 0..255; -1: no element */
    int32_t enhancedPolicy;           /* 1: the policy 1.2.804.2.1.1.1.2.2 and the marker */
    int32_t ocspNoCheck;              /* 1: id-pkix-ocsp-nocheck (a delegated OCSP responder) */
} OstCertificateFields;

/* Interface OST_IID_CERTIFICATE_BUILDER: Build, then Encode gives the certificate DER. */
typedef struct OstCertificateBuilderOps {
    OstObjectOps base;
    int32_t (*Build)(OstObject* self, const OstCertificateFields* certificate,
                     const OstRequestFields* subject, OstSigner* signer);
} OstCertificateBuilderOps;

/* The status-change request (class 4869, interface 4100), our own form:
 *   StatusChangeRequest ::= SEQUENCE {
 *       content SEQUENCE { version INTEGER (1), ca UTF8String, subject UTF8String,
 *                          status INTEGER, reason INTEGER, text UTF8String },
 *       signatureAlgorithm AlgorithmIdentifier (DSTU 4145), signature BIT STRING } */
#define OST_CLASS_STATUS_CHANGE 4869
#define OST_IID_STATUS_CHANGE 4100
#define OST_STATUS_TEXT_LIMIT 255

typedef struct OstStatusChangeFields {
    char16_t ca[OST_NAME_MAX + 1];
    char16_t subject[OST_NAME_MAX + 1];
    int32_t status;
    int32_t reason;
    char16_t text[OST_STATUS_TEXT_LIMIT + 1];
} OstStatusChangeFields;

typedef struct OstStatusChangeOps {
    OstObjectOps base;
    int32_t (*Fields)(OstObject* self, OstStatusChangeFields* out);
    int32_t (*Build)(OstObject* self, const OstStatusChangeFields* fields, OstSigner* signer);
} OstStatusChangeOps;

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_KEYS_H */
