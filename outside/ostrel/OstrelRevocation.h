/*
 * Ostrel: CRLs, OCSP requests and responses, and certificate bundles (the certificate set
 * of a CMS SignedData, the ".p7b" form). The interfaces here extend Ostrel.h (same
 * conventions: 0 = success, OST_ABSENT for an absent optional element, wide text UTF-16,
 * times UTC, serials and CRL numbers 20 bytes big-endian right-aligned, key identifiers
 * and hashes 32 bytes).
 *
 * CRLs (class 4875, interface 4110) are X.509 v2 CRLs signed with DSTU 4145: the signature
 * BIT STRING holds an OCTET STRING of r || s, as in certificates. A CRL object is read
 * (Decode, then Info, Entry, VerifySignature) or built: Start and AddEntry make a draft
 * whose Encode gives an unsigned CRL (empty issuer, empty signature); Sign puts the
 * issuer name and authority key identifier into a decoded or drafted CRL and signs it.
 *
 * OCSP (RFC 6960 structures; the CertID hashes are GOST 34.311):
 *  - a request (class 4890, interface 4148) asks for one certificate and always carries a
 *    nonce (id-pkix-ocsp-nonce, the extnValue an OCTET STRING of 32 random bytes); the
 *    "time element" of a request is a private extension (OST_OID_EXT_REQUEST_TIME,
 *    GeneralizedTime);
 *  - a response (class 4891, interface 4149) is read with Fields and checked with
 *    VerifySignature over its tbsResponseData as decoded; Build makes a successful basic
 *    response (responder named by its subject name) for one request, echoing its nonce and
 *    carrying the given certificates.
 *
 * A bundle (class 4900, interface 4136) decodes a ContentInfo of type signed data and
 * gives, removes and adds the certificates of its certificate set; Encode gives the whole
 * ContentInfo again (the rest of the SignedData kept).
 */
/* Ostrel.h first: it includes this part where the part belongs. */
#include "outside/ostrel/Ostrel.h"

#ifndef OSTREL_REVOCATION_H
#define OSTREL_REVOCATION_H

#ifdef __cplusplus
extern "C" {
#endif

#define OST_IID_OCSP_REQUEST 4148
#define OST_IID_OCSP_RESPONSE 4149
#define OST_OID_EXT_REQUEST_TIME OST_VENDOR_ARC ".1.1.10.9" /* GeneralizedTime */

/* X.509 CRLReason codes that the system gives meaning to. */
#define OST_REASON_UNSPECIFIED 0
#define OST_REASON_KEY_COMPROMISE 1
#define OST_REASON_CA_COMPROMISE 2
#define OST_REASON_AFFILIATION_CHANGED 3
#define OST_REASON_CERTIFICATE_HOLD 6
#define OST_REASON_REMOVE_FROM_CRL 8

/* OstCrlInfo flags */
#define OST_CRL_NEXT_UPDATE 0x01
#define OST_CRL_AUTHORITY_KEY_ID 0x02
#define OST_CRL_NUMBER 0x04
#define OST_CRL_DELTA 0x08 /* a delta CRL: baseNumber holds its base CRL number */

typedef struct OstCrlInfo {
    char16_t issuer[OST_NAME_MAX + 1];
    VdSystemTime thisUpdate;
    VdSystemTime nextUpdate;
    int32_t flags;
    uint8_t authorityKeyId[OST_KEY_ID_SIZE];
    uint8_t number[OST_SERIAL_SIZE];
    uint8_t baseNumber[OST_SERIAL_SIZE];
    int32_t entryCount;
} OstCrlInfo;

/* OstCrlEntry flags */
#define OST_ENTRY_REASON 0x01
#define OST_ENTRY_INVALIDITY_DATE 0x02

typedef struct OstCrlEntry {
    uint8_t serial[OST_SERIAL_SIZE];
    VdSystemTime revocationTime;
    int32_t flags;
    int32_t reason;                  /* X.509 CRLReason when OST_ENTRY_REASON */
    VdSystemTime invalidityDate;     /* when OST_ENTRY_INVALIDITY_DATE */
} OstCrlEntry;

/* Interface OST_IID_CRL. */
typedef struct OstCrlOps {
    OstObjectOps base;
    /* 0 when the signature checks with the key and its parameters (OST_IID_KEY_PARAMETERS);
     * the signed bytes are the tbsCertList exactly as decoded. */
    int32_t (*VerifySignature)(OstObject* self, const uint8_t* key, int32_t length,
                               OstObject* parameters);
    int32_t (*Info)(OstObject* self, OstCrlInfo* out);
    /* The index-th revoked entry (from 0); OST_ABSENT past the last one. */
    int32_t (*Entry)(OstObject* self, int32_t index, OstCrlEntry* out);
    /* A new draft: nextUpdate and deltaBase may be NULL (no next update; a full CRL). */
    int32_t (*Start)(OstObject* self, const VdSystemTime* thisUpdate,
                     const VdSystemTime* nextUpdate, const uint8_t number[OST_SERIAL_SIZE],
                     const uint8_t* deltaBase);
    /* Appends an entry to the draft; its reason and invalidity date are written when its
     * flags say so. */
    int32_t (*AddEntry)(OstObject* self, const OstCrlEntry* entry);
    /* Puts issuer and authority key identifier into the CRL (the draft, or the decoded
     * CRL with every other element kept as it was) and signs it; the object then holds
     * the signed CRL as if decoded. */
    int32_t (*Sign)(OstObject* self, const char16_t* issuer,
                    const uint8_t authorityKeyId[OST_KEY_ID_SIZE], OstSigner* signer);
    /* The DER of the issuer Name exactly as the CRL holds it. */
    int32_t (*IssuerDer)(OstObject* self, Blob* out);
} OstCrlOps;

/* One certificate identifier of OCSP: hashes over the issuer's Name DER and the value of
 * its subjectPublicKey BIT STRING (which is the issuer's key identifier). */
typedef struct OstOcspCertId {
    uint8_t issuerNameHash[OST_HASH_SIZE];
    uint8_t issuerKeyHash[OST_HASH_SIZE];
    uint8_t serial[OST_SERIAL_SIZE];
} OstOcspCertId;

#define OST_OCSP_NONCE_SIZE 32
#define OST_OCSP_NONCE_MAX 128 /* a nonce extension value read back: at most this long */

typedef struct OstOcspRequestFields {
    OstOcspCertId certId;
    int32_t timePresent;
    VdSystemTime time;
    int32_t nonceLength;                 /* the extnValue of the nonce; 0 when absent */
    uint8_t nonce[OST_OCSP_NONCE_MAX];
} OstOcspRequestFields;

/* Interface OST_IID_OCSP_REQUEST. */
typedef struct OstOcspRequestOps {
    OstObjectOps base;
    /* Reads a decoded or built request: the first certificate it asks for, its time and
     * nonce. OST_E_UNSUPPORTED when the CertID's hash is not GOST 34.311. */
    int32_t (*Fields)(OstObject* self, OstOcspRequestFields* out);
    /* Builds an unsigned request for the identifier, with time when given and a fresh
     * nonce from the crypto provider's random source. */
    int32_t (*Build)(OstObject* self, const OstOcspCertId* certId, const VdSystemTime* time);
    /* The same for a certificate: the hash of its issuer Name DER as the certificate holds
     * it, its authority key identifier (the issuer's key hash under the national profile)
     * and its serial. */
    int32_t (*BuildFor)(OstObject* self, OstObject* certificate, const VdSystemTime* time);
    /* The identifier a request for the certificate would carry. */
    int32_t (*CertIdOf)(OstObject* self, OstObject* certificate, OstOcspCertId* out);
} OstOcspRequestOps;

/* certStatus */
#define OST_OCSP_GOOD 0
#define OST_OCSP_REVOKED 1
#define OST_OCSP_UNKNOWN 2

typedef struct OstOcspSingle {
    OstOcspCertId certId;
    int32_t certStatus;
    VdSystemTime revocationTime;        /* revoked only */
    int32_t reasonPresent;
    int32_t reason;
    VdSystemTime thisUpdate;
    int32_t nextUpdatePresent;
    VdSystemTime nextUpdate;
} OstOcspSingle;

typedef struct OstOcspResponseFields {
    int32_t responseStatus;             /* 0 successful; the rest only when successful */
    int32_t responderByKey;             /* 1: responderKeyHash, 0: responderName */
    char16_t responderName[OST_NAME_MAX + 1];
    uint8_t responderKeyHash[OST_HASH_SIZE];
    VdSystemTime producedAt;
    int32_t singleCount;
    OstOcspSingle single;               /* the first single response */
    int32_t nonceLength;                /* 0 when absent */
    uint8_t nonce[OST_OCSP_NONCE_MAX];
    int32_t certificateCount;           /* certificates carried in the response */
} OstOcspResponseFields;

/* What a responder answers for one request. */
typedef struct OstOcspAnswer {
    int32_t certStatus;
    VdSystemTime revocationTime;
    int32_t reason;                     /* -1: no reason code */
    VdSystemTime thisUpdate;            /* also producedAt */
    int32_t nextUpdatePresent;
    VdSystemTime nextUpdate;
} OstOcspAnswer;

/* Interface OST_IID_OCSP_RESPONSE. */
typedef struct OstOcspResponseOps {
    OstObjectOps base;
    int32_t (*VerifySignature)(OstObject* self, const uint8_t* key, int32_t length,
                               OstObject* parameters);
    int32_t (*Fields)(OstObject* self, OstOcspResponseFields* out);
    /* The index-th certificate carried (DER); OST_ABSENT past the last one. */
    int32_t (*Certificate)(OstObject* self, int32_t index, Blob* out);
    /* A successful response to request by the responder (its certificate object), signed
     * by signer; certificates (count of them, DER) are carried in the response. */
    int32_t (*Build)(OstObject* self, OstObject* request, OstObject* responderCert,
                     const OstOcspAnswer* answer, const Blob* certificates, int32_t count,
                     OstSigner* signer);
    /* A response with only a status other than successful (1..6). */
    int32_t (*BuildStatus)(OstObject* self, int32_t responseStatus);
} OstOcspResponseOps;

/* The elements a SignedData's certificate set may hold, read or built (a chain or a CA's
 * bundle holds far fewer); a set past it is refused with OST_E_TOO_MANY before any of its
 * elements is read. */
#define OST_CERTIFICATE_SET_MAX 4096

/* Interface OST_IID_SIGNED_DATA: a bundle of certificates. */
typedef struct OstBundleOps {
    OstObjectOps base;
    int32_t (*CertificateCount)(OstObject* self, int32_t* count);
    int32_t (*Certificate)(OstObject* self, int32_t index, Blob* out);
    int32_t (*RemoveCertificate)(OstObject* self, int32_t index);
    /* Appends a certificate (DER); on an empty object a new degenerate SignedData;
     * OST_E_TOO_MANY when the set is full. */
    int32_t (*AddCertificate)(OstObject* self, const Blob* der);
} OstBundleOps;

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_REVOCATION_H */
