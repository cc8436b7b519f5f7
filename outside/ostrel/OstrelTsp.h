/*
 * Ostrel: CMS SignedData and the time-stamp structures (RFC 3161) built on it. The
 * interfaces here extend Ostrel.h (same conventions: 0 = success, OST_ABSENT for an absent
 * optional element, wide text UTF-16, times UTC, serials 20 bytes big-endian right-aligned).
 *
 * SignedData (class 4900, interface 4136) is a ContentInfo of type signed data (Encode and
 * Decode work on the whole ContentInfo). Its first four operations are those of a
 * certificate bundle (OstBundleOps); the rest read and check its signers, set its
 * encapsulated content and add signers. Everything decoded is kept byte for byte: a
 * signer's signed attributes are checked as they were received, and an object that only
 * had certificates added or removed encodes every other element unchanged. BER input
 * (indefinite lengths, constructed strings) is read too and encodes as DER; a signer written
 * with definite lengths stays as it was written.
 *
 * A signer added here follows the national profile: version 1, named by issuer and serial,
 * digest GOST 34.311, signed attributes contentType, signingTime (when given),
 * messageDigest and signingCertificateV2 (GOST 34.311 of the signer's certificate with its
 * issuer and serial), signature DSTU 4145 (little-endian form) over the DER SET of the
 * attributes, its octets LE(r) || LE(s) as the signature value.
 *
 * Time stamps:
 *  - a TSP request (class 4905, interface 4146) is a TimeStampReq with a GOST 34.311
 *    message imprint and always a fresh nonce (16 random bytes of the crypto provider). A
 *    request may be signed: a non-critical extension (OST_OID_EXT_TSP_REQUEST_SIGNATURE)
 *    holds SEQUENCE { signer IssuerAndSerialNumber, signatureAlgorithm AlgorithmIdentifier,
 *    signature OCTET STRING } over the DER of the request without that extension;
 *  - a TSP response (class 4906, interface 4143) is a TimeStampResp: a status and, when
 *    granted, a token (a SignedData ContentInfo whose content is a TSTInfo);
 *  - a TSTInfo (class 4904, interface 4141).
 */
/* Ostrel.h first: it includes this part where the part belongs. */
#include "outside/ostrel/Ostrel.h"

#ifndef OSTREL_TSP_H
#define OSTREL_TSP_H

#ifdef __cplusplus
extern "C" {
#endif

#define OST_IID_TST_INFO 4141
#define OST_IID_TSP_RESPONSE 4143
#define OST_IID_TSP_REQUEST 4146

#define OST_OID_DATA "1.2.840.113549.1.7.1"
#define OST_OID_SIGNED_DATA "1.2.840.113549.1.7.2"
#define OST_OID_TST_INFO "1.2.840.113549.1.9.16.1.4"
#define OST_OID_GOST34311 "1.2.804.2.1.1.1.1.2.1"
#define OST_OID_TSP_POLICY OST_VENDOR_ARC ".1.1.6.1"
#define OST_OID_EXT_TSP_REQUEST_SIGNATURE OST_VENDOR_ARC ".1.1.10.10"

/* ---- SignedData ---- */

typedef struct OstSignerId {
    int32_t byKeyId;                       /* 1: named by subject key identifier */
    char16_t issuer[OST_NAME_MAX + 1];     /* by issuer and serial */
    uint8_t serial[OST_SERIAL_SIZE];
    uint8_t keyId[OST_KEY_ID_SIZE];        /* by key identifier, right-aligned */
} OstSignerId;

/* Interface OST_IID_SIGNED_DATA. */
typedef struct OstSignedDataOps {
    OstBundleOps bundle;
    int32_t (*SignerCount)(OstObject* self, int32_t* count);
    int32_t (*Signer)(OstObject* self, int32_t index, OstSignerId* out);
    /* 0 when the index-th signer's signature checks with the key and its parameters: with
     * signed attributes, their contentType must be the encapsulated content type and their
     * messageDigest the digest of the content (the encapsulated one, or detached when the
     * SignedData carries none; NULL otherwise) and the signature is over the attributes;
     * without, over the content. OST_E_BAD_SIGNATURE for a mismatch. */
    int32_t (*VerifySigner)(OstObject* self, int32_t index, const uint8_t* key, int32_t length,
                            OstObject* parameters, const Blob* detached);
    int32_t (*ContentType)(OstObject* self, char* oid, int32_t capacity);
    /* The encapsulated content; OST_ABSENT when the SignedData carries none. */
    int32_t (*Content)(OstObject* self, Blob* out);
    /* Sets the encapsulated content type and content (NULL: none, a detached signature). On
     * an empty object this makes a new SignedData without signers. */
    int32_t (*SetContent)(OstObject* self, const char* oid, const Blob* content);
    /* The DER of the first value of the index-th signer's signed (which 0) or unsigned (1)
     * attribute of that OID; OST_ABSENT without it. */
    int32_t (*Attribute)(OstObject* self, int32_t index, int32_t which, const char* oid,
                         Blob* out);
    /* The signingTime attribute; OST_ABSENT without it. */
    int32_t (*SigningTime)(OstObject* self, int32_t index, VdSystemTime* out);
    /* The index-th signer's signingCertificate or signingCertificateV2 attribute names this
     * certificate (DER): the hash of its first entry (SHA-1, SHA-256 or GOST 34.311) and,
     * when present, its issuer and serial. 0 when it does, OST_ABSENT without either
     * attribute, OST_E_BAD_SIGNATURE when it names another certificate. */
    int32_t (*SigningCertificateMatches)(OstObject* self, int32_t index, const Blob* certificate);
    /* Adds a signer of the certificate (interface OST_IID_CERTIFICATE) signing with signer;
     * the content is the encapsulated one, or detached. signingTime may be NULL. */
    int32_t (*AddSigner)(OstObject* self, OstObject* certificate, const VdSystemTime* signingTime,
                         OstSigner* signer, const Blob* detached);
    /* Appends a value (its DER) to the index-th signer's unsigned attribute of that OID (a
     * new attribute when there is none), e.g. a time-stamp token. */
    int32_t (*AddUnsignedAttribute)(OstObject* self, int32_t index, const char* oid,
                                    const Blob* value);
} OstSignedDataOps;

/* ---- time stamps ---- */

#define OST_IMPRINT_MAX 64
#define OST_TSP_NONCE_SIZE 16
#define OST_TSP_NONCE_MAX 32

typedef struct OstMessageImprint {
    char algorithm[OST_OID_TEXT_SIZE];     /* the hash algorithm's OID */
    int32_t length;
    uint8_t hash[OST_IMPRINT_MAX];
} OstMessageImprint;

/* A nonce or serial INTEGER as its big-endian magnitude, leading zero bytes dropped. */
typedef struct OstTspNonce {
    int32_t length;                        /* 0: absent */
    uint8_t value[OST_TSP_NONCE_MAX];
} OstTspNonce;

typedef struct OstTspRequestFields {
    OstMessageImprint imprint;
    int32_t policyPresent;
    char policy[OST_OID_TEXT_SIZE];
    OstTspNonce nonce;
    int32_t certReq;
    int32_t isSigned;                      /* carries the signature extension */
    char16_t signerIssuer[OST_NAME_MAX + 1];
    uint8_t signerSerial[OST_SERIAL_SIZE];
} OstTspRequestFields;

/* Interface OST_IID_TSP_REQUEST. */
typedef struct OstTspRequestOps {
    OstObjectOps base;
    int32_t (*Fields)(OstObject* self, OstTspRequestFields* out);
    /* A request for the GOST 34.311 hash (length bytes) with a fresh nonce and certReq set;
     * signed when both signerCert and signer are given. */
    int32_t (*Build)(OstObject* self, const uint8_t* hash, int32_t length, OstObject* signerCert,
                     OstSigner* signer);
    /* 0 when the request is signed and its signature checks with the key. */
    int32_t (*VerifySignature)(OstObject* self, const uint8_t* key, int32_t length,
                               OstObject* parameters);
} OstTspRequestOps;

typedef struct OstTstInfoFields {
    char policy[OST_OID_TEXT_SIZE];
    OstMessageImprint imprint;
    OstTspNonce serial;
    VdSystemTime genTime;
    int32_t accuracySeconds;               /* -1: no accuracy */
    int32_t ordering;
    OstTspNonce nonce;
    int32_t tsaPresent;                    /* the TSA's directory name */
    char16_t tsa[OST_NAME_MAX + 1];
} OstTstInfoFields;

/* Interface OST_IID_TST_INFO. */
typedef struct OstTstInfoOps {
    OstObjectOps base;
    int32_t (*Fields)(OstObject* self, OstTstInfoFields* out);
    int32_t (*Build)(OstObject* self, const OstTstInfoFields* fields);
} OstTstInfoOps;

/* PKIStatus values */
#define OST_TSP_GRANTED 0
#define OST_TSP_GRANTED_WITH_MODS 1
#define OST_TSP_REJECTION 2
#define OST_TSP_WAITING 3

typedef struct OstTspResponseFields {
    int32_t status;
    int32_t failInfo;                      /* bit n set: PKIFailureInfo bit n; 0 without */
    int32_t tokenPresent;
} OstTspResponseFields;

/* Interface OST_IID_TSP_RESPONSE. */
typedef struct OstTspResponseOps {
    OstObjectOps base;
    int32_t (*Fields)(OstObject* self, OstTspResponseFields* out);
    /* The token (a SignedData ContentInfo); OST_ABSENT without one. */
    int32_t (*Token)(OstObject* self, Blob* out);
    /* A response of the status, failure bits and token (NULL: none). */
    int32_t (*Build)(OstObject* self, int32_t status, int32_t failInfo, const Blob* token);
} OstTspResponseOps;

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_TSP_H */
