/*
 * Ostrel: the messages between a certification centre's clients and its servers: the
 * CA-service message and the DVCS request and response of RFC 3029. The interfaces here
 * extend Ostrel.h (same conventions: 0 = success, OST_ABSENT for an absent optional
 * element, wide text UTF-16, times UTC, serials 20 bytes big-endian right-aligned).
 *
 * CA-service message (class 4874, interface 4107). Encode and Decode take and give a
 * ContentInfo of one of three kinds:
 *   plain      ContentInfo { OST_OID_CA_MESSAGE, [0] OCTET STRING body }
 *   signed     ContentInfo { id-signedData, SignedData whose encapsulated content type is
 *              OST_OID_CA_MESSAGE and whose content is the body }
 *   enveloped  ContentInfo { id-envelopedData, EnvelopedData whose encrypted content is
 *              of type id-signedData: the bare SignedData of the signed kind }
 * Decode reads the inner structure whole (a damaged SignedData or EnvelopedData fails the
 * decode); the body's layout (two 32-bit words, little-endian, then the payload) is the
 * engine's business, not the factory's.
 *
 * DVCS (RFC 3029). A request (class 4910, interface 4150) is a DVCSRequest, a response
 * (class 4911, interface 4151) a DVCSResponse; both travel as the content of a SignedData
 * of content type OST_OID_DVCS_REQUEST or OST_OID_DVCS_RESPONSE, which the engine makes.
 * Elements the records below do not show (data locations, extensions, further general
 * names, the status text) are read over and kept in the DER; a response repeats its
 * request's information byte for byte.
 */
#ifndef OSTREL_CA_SERVICE_H
#define OSTREL_CA_SERVICE_H

#include "outside/ostrel/OstrelTsp.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OST_CLASS_CA_MESSAGE 4874
#define OST_IID_CA_MESSAGE 4107
#define OST_IID_DVCS_REQUEST 4150
#define OST_IID_DVCS_RESPONSE 4151

#define OST_OID_CA_MESSAGE OST_VENDOR_ARC ".1.1.5.1"
#define OST_OID_DVCS_REQUEST "1.2.840.113549.1.9.16.1.7"
#define OST_OID_DVCS_RESPONSE "1.2.840.113549.1.9.16.1.8"

/* ---- CA-service message ---- */

/* Modes, by the ContentInfo's type. */
#define OST_CA_MESSAGE_PLAIN 0
#define OST_CA_MESSAGE_SIGNED 1
#define OST_CA_MESSAGE_ENVELOPED 2

/* Interface OST_IID_CA_MESSAGE. */
typedef struct OstCaMessageOps {
    OstObjectOps base;
    int32_t (*Mode)(OstObject* self, int32_t* mode);
    /* The body of a plain message (a copy); OST_E_UNSUPPORTED for the other modes. */
    int32_t (*Body)(OstObject* self, Blob* out);
    /* Makes the object a plain message of the body (empty bodies too). */
    int32_t (*SetBody)(OstObject* self, const Blob* body);
    /* A new object of what a signed (SignedData, interface 4136) or enveloped message
     * (EnvelopedData, interface 4117) carries; OST_E_UNSUPPORTED for a plain one. */
    int32_t (*Inner)(OstObject* self, OstObject** out);
} OstCaMessageOps;

/* ---- DVCS ---- */

/* ServiceType */
#define OST_DVCS_CPD 1   /* certify possession of data */
#define OST_DVCS_VSD 2   /* validate a signed document */
#define OST_DVCS_CPKC 3  /* check the validity of public key certificates */
#define OST_DVCS_CCPD 4  /* certify the claim of possession of data */

/* A GeneralName. Written: kinds 1 rfc822Name, 2 dNSName and 6 uniformResourceIdentifier
 * (value: ASCII text) and 4 directoryName (value: the name text of Ostrel.h). Read: any
 * kind; the value is empty for kinds other than those four. */
#define OST_GENERAL_NAME_NONE (-1)
typedef struct OstGeneralName {
    int32_t kind;                       /* the tag number; OST_GENERAL_NAME_NONE: absent */
    char16_t value[OST_NAME_MAX + 1];
} OstGeneralName;

/* DVCSTime kinds */
#define OST_DVCS_TIME_NONE 0
#define OST_DVCS_TIME_GENERALIZED 1
#define OST_DVCS_TIME_TOKEN 2            /* a time-stamp token (read only; time left zero) */

/* DVCSRequestInformation. */
typedef struct OstDvcsRequestInformation {
    int32_t version;                    /* 1 (the default, then not written) */
    int32_t service;                    /* OST_DVCS_CPD .. OST_DVCS_CCPD */
    OstTspNonce nonce;                  /* length 0: none */
    int32_t requestTimeKind;            /* OST_DVCS_TIME_* */
    VdSystemTime requestTime;
    OstGeneralName requester;           /* the first name of [0]; kind NONE: absent */
    char requestPolicy[OST_OID_TEXT_SIZE]; /* the policy identifier of [1]; "": absent */
    OstGeneralName dvcs;                /* the first name of [2] */
} OstDvcsRequestInformation;

/* The Data of a request. */
#define OST_DVCS_DATA_MESSAGE 0          /* message OCTET STRING */
#define OST_DVCS_DATA_IMPRINT 1          /* messageImprint DigestInfo */
#define OST_DVCS_DATA_CERTIFICATES 2     /* certs: targets of certificates */
typedef struct OstDvcsData {
    int32_t kind;
    /* MESSAGE: the bytes; CERTIFICATES: the DER of the first target's certificate
     * (written: the one target). Read into a Blob of the factory's allocator. */
    Blob bytes;
    OstMessageImprint imprint;          /* IMPRINT */
    int32_t targetCount;                /* CERTIFICATES, read: the number of targets */
} OstDvcsData;

/* PKIStatusInfo: PKIStatus and the PKIFailureInfo bits (bit n as 1 << n). */
typedef struct OstDvcsStatus {
    int32_t status;
    int32_t failInfo;
} OstDvcsStatus;

/* Interface OST_IID_DVCS_REQUEST. Encode fails (OST_E_EMPTY) until the information and
 * the data are set. */
typedef struct OstDvcsRequestOps {
    OstObjectOps base;
    int32_t (*Information)(OstObject* self, OstDvcsRequestInformation* out);
    int32_t (*SetInformation)(OstObject* self, const OstDvcsRequestInformation* information);
    /* out->bytes is a new Blob of the factory's allocator for the MESSAGE and CERTIFICATES
     * kinds (the caller frees it), empty for IMPRINT. */
    int32_t (*Data)(OstObject* self, OstDvcsData* out);
    int32_t (*SetData)(OstObject* self, const OstDvcsData* data);
    int32_t (*TransactionIdentifier)(OstObject* self, OstGeneralName* out);
    /* NULL or kind NONE removes it. */
    int32_t (*SetTransactionIdentifier)(OstObject* self, const OstGeneralName* name);
} OstDvcsRequestOps;

/* What a response of the certificate-information kind says. */
typedef struct OstDvcsCertInfo {
    OstDvcsRequestInformation request;  /* dvReqInfo */
    OstMessageImprint imprint;
    uint8_t serial[OST_SERIAL_SIZE];
    int32_t responseTimeKind;           /* OST_DVCS_TIME_* */
    VdSystemTime responseTime;
    OstDvcsStatus status;               /* dvStatus; granted (0) when absent */
    char policy[OST_OID_TEXT_SIZE];     /* "": absent */
    int32_t certificateCount;           /* targets of certs [3] */
} OstDvcsCertInfo;

/* Interface OST_IID_DVCS_RESPONSE. A response is either a certificate information or an
 * error notice; the reading operations of the other kind give OST_E_UNSUPPORTED. */
typedef struct OstDvcsResponseOps {
    OstObjectOps base;
    int32_t (*IsErrorNotice)(OstObject* self, int32_t* isErrorNotice);
    /* transactionIdentifier (may be NULL): kind NONE when the notice carries none. */
    int32_t (*ErrorNotice)(OstObject* self, OstDvcsStatus* status,
                           OstGeneralName* transactionIdentifier);
    /* A new error notice; transactionIdentifier may be NULL. */
    int32_t (*SetErrorNotice)(OstObject* self, const OstDvcsStatus* status,
                              const OstGeneralName* transactionIdentifier);
    int32_t (*CertInfo)(OstObject* self, OstDvcsCertInfo* out);
    /* A new certificate information answering the request (interface 4150), whose request
     * information it repeats. */
    int32_t (*SetCertInfo)(OstObject* self, OstObject* request, const OstMessageImprint* imprint,
                           const uint8_t serial[OST_SERIAL_SIZE], const VdSystemTime* responseTime,
                           const OstDvcsStatus* status);
    /* Further elements of a certificate information. */
    int32_t (*SetPolicy)(OstObject* self, const char* oid);
    int32_t (*AddCertificate)(OstObject* self, const Blob* certificate);
    /* The certificate of the index-th target of certs; OST_ABSENT past the last one. */
    int32_t (*Certificate)(OstObject* self, int32_t index, Blob* out);
} OstDvcsResponseOps;

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_CA_SERVICE_H */
