/*
 * The engine's operations on CRLs, revocation and OCSP (slots 68-77, 83, 95-104 and 121 of
 * VdEngine.h). Their slots are kept as untyped entries in the table; the functions below
 * give each its type:
 *
 *     PkiOps_DecodeCrl(engine)(engine, formats, &der, &crl);
 *
 * Conventions as in VdEngine.h: 1 = success, 0 = failure; times UTC; serials and CRL
 * numbers 20 bytes big-endian right-aligned; key identifiers and hashes 32 bytes; texts
 * Windows-1251 in buffers of VD_ENGINE_TEXT_SIZE (names VD_ENGINE_NAME_SIZE).
 *
 * Revocation in the system's numbering (type, kind), from an X.509 CRLReason:
 *   1 keyCompromise (2, 3); 2 cACompromise (2, 2); 3 affiliationChanged (2, 4);
 *   6 certificateHold (3, 1); 8 removeFromCRL (4, 1); any other (2, 1).
 * Type 1 means not revoked; kind 5 of type 2 is the end of the validity period.
 *
 * "signer" is the caller's OstSigner over the CA's or the responder's key.
 */
#ifndef VD_ENGINE_REVOCATION_H
#define VD_ENGINE_REVOCATION_H

#include "outside/ostrel/Ostrel.h"
#include "protection/include/VdEngine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* "CA-" + the whole authority key identifier in hexadecimal + "-Full.crl" or "-Delta.crl" */
#define VD_ENGINE_CRL_FILE_NAME_SIZE 80

/* GetCrlInfo flags */
#define VD_CRL_NEXT_UPDATE 0x01
#define VD_CRL_AUTHORITY_KEY_ID 0x02
#define VD_CRL_NUMBER 0x04
/* GetCrlEntry flags */
#define VD_CRL_ENTRY_REASON 0x01
#define VD_CRL_ENTRY_INVALIDITY_DATE 0x02

/* 68: both texts are made empty first; status and reason hold VD_ENGINE_TEXT_SIZE. */
typedef void (*PkiRevocationTextsFn)(PkiEngine* e, int32_t type, int32_t kind, char* status,
                                     char* reason);
/* 69: a new CRL draft: an empty issuer, the two times (nextUpdate may be NULL) and a CRL
 * number extension. */
typedef int32_t (*PkiCreateCrlFn)(PkiEngine* e, OstrelInterface* formats,
                                  const SystemTime* thisUpdate, const SystemTime* nextUpdate,
                                  const uint8_t number[20], OstObject** crlOut);
/* 70: a revoked entry with a reason code (reason -1: an entry without one) and, when
 * given, an invalidity date. */
typedef int32_t (*PkiAddCrlEntryFn)(PkiEngine* e, OstrelInterface* formats, OstObject* crl,
                                    const uint8_t serial[20], const SystemTime* revocationTime,
                                    int32_t reason, const SystemTime* invalidityDate);
/* 71: the draft's unsigned encoding. */
typedef int32_t (*PkiFinishCrlFn)(PkiEngine* e, void* reserved, OstObject* crl, Blob* der);
/* 72: the CRL named by the CA certificate's subject and subject key identifier, signed. */
typedef int32_t (*PkiSignCrlFn)(PkiEngine* e, OstrelInterface* formats, const Blob* crlDer,
                                OstSigner* signer, OstObject* caCert, Blob* out);
typedef int32_t (*PkiDecodeCrlFn)(PkiEngine* e, OstrelInterface* formats, const Blob* der,
                                  OstObject** crlOut);
/* 74: 1 when the CRL's signature checks with the certificate's key. */
typedef int32_t (*PkiVerifyCrlFn)(PkiEngine* e, OstrelInterface* formats, OstObject* crl,
                                  OstObject* issuerCert);
/* 75: each output optional; flags cleared first; issuer and this-update required. */
typedef int32_t (*PkiGetCrlInfoFn)(PkiEngine* e, OstrelInterface* formats, OstObject* crl,
                                   char* issuerName, SystemTime* thisUpdate,
                                   SystemTime* nextUpdate, uint8_t authorityKeyId[32],
                                   uint8_t number[20], int32_t* flags);
/* 76: the index-th entry (from 0); flags required and cleared first. */
typedef int32_t (*PkiGetCrlEntryFn)(PkiEngine* e, OstrelInterface* formats, OstObject* crl,
                                    int32_t index, uint8_t serial[20],
                                    SystemTime* revocationTime, int32_t* reason,
                                    SystemTime* invalidityDate, int32_t* flags);
/* 77 and 83: sixteen zero bytes, then the number big-endian. */
typedef int32_t (*PkiNumberToSerialFn)(PkiEngine* e, uint32_t number, uint8_t serial[20]);
/* 95: text holds VD_ENGINE_TEXT_SIZE. */
typedef void (*PkiRevocationReasonTextFn)(PkiEngine* e, int32_t reasonCode, char* text);
/* 96: an OCSP request for the certificate (its issuer's Name DER and authority key
 * identifier give the hashes, its serial the serial), else for issuerName, serial and
 * issuerKeyId; with time when given; always with a fresh nonce. */
typedef int32_t (*PkiCreateOcspRequestFn)(PkiEngine* e, OstrelInterface* formats,
                                          OstObject* cert, const char* issuerName,
                                          const uint8_t serial[20],
                                          const uint8_t issuerKeyId[32], Blob* out,
                                          const SystemTime* time);
typedef int32_t (*PkiDecodeOcspRequestFn)(PkiEngine* e, OstrelInterface* formats,
                                          const Blob* der, OstObject** requestOut);
/* 98: each output optional (timePresent and time together). */
typedef int32_t (*PkiGetOcspRequestInfoFn)(PkiEngine* e, void* reserved, OstObject* request,
                                           uint8_t issuerNameHash[32],
                                           uint8_t issuerKeyHash[32], uint8_t serial[20],
                                           int32_t* timePresent, SystemTime* time);
/* 99 (responder side): the answer to request (its certificate identifier and nonce):
 * revoked 0 good, 1 revoked with the reason of (type, kind) and revocationTime, 2
 * unknown; time is thisUpdate and producedAt, nextUpdate optional; the certificate, when
 * given, is carried beside the responder's own. */
typedef int32_t (*PkiCreateOcspResponseFn)(PkiEngine* e, OstrelInterface* formats,
                                           OstObject* responderCert, OstSigner* signer,
                                           const Blob* certificate, OstObject* request,
                                           int32_t revoked, int32_t type, int32_t kind,
                                           const SystemTime* revocationTime, Blob* out,
                                           const SystemTime* time,
                                           const SystemTime* nextUpdate);
typedef int32_t (*PkiDecodeOcspResponseFn)(PkiEngine* e, OstrelInterface* formats,
                                           const Blob* der, OstObject** responseOut);
/* 101: 1 when the response's signature checks with the certificate's key (nothing else:
 * whether a response is to be believed is decided by the callers' trust rules). */
typedef int32_t (*PkiVerifyOcspResponseFn)(PkiEngine* e, OstrelInterface* formats,
                                           OstObject* responderCert, OstObject* response);
/* 102: with either output NULL nothing is read (1); the responder's name (empty when named
 * by key) and key hash (zero when named by name). */
typedef int32_t (*PkiGetOcspResponderIdFn)(PkiEngine* e, OstrelInterface* formats,
                                           OstObject* response, char* responderName,
                                           uint8_t responderKeyId[32]);
typedef int32_t (*PkiReasonToStatusFn)(PkiEngine* e, int32_t reasonCode, int32_t* type,
                                       int32_t* kind);
/* 104: each part only when its outputs are given; certificate: the DER of the carried
 * certificate whose serial and issuer name hash are those of the response's CertID. */
typedef int32_t (*PkiGetOcspCertStatusFn)(PkiEngine* e, OstrelInterface* formats,
                                          OstObject* response, Blob* certificate,
                                          int32_t* responseStatus, int32_t* certStatus,
                                          SystemTime* revocationTime, int32_t* revocationType,
                                          int32_t* revocationKind, int32_t* nextUpdatePresent,
                                          SystemTime* nextUpdate);
/* 121: name holds VD_ENGINE_CRL_FILE_NAME_SIZE; full 1 "Full", otherwise "Delta". */
typedef int32_t (*PkiCrlFileNameFn)(PkiEngine* e, OstrelInterface* formats, const Blob* der,
                                    int32_t full, char* name);

/* (through void (*)(void): some slots return nothing) */
#define VD_ENGINE_REVOCATION_TYPED(name, n)                                                   \
    static inline Pki##name##Fn PkiOps_##name(const PkiEngine* e) {                          \
        return (Pki##name##Fn)(void (*)(void))(((PkiUnbuiltOp const*)(e)->Ops)[n]);          \
    }
VD_ENGINE_REVOCATION_TYPED(RevocationTexts, 68)
VD_ENGINE_REVOCATION_TYPED(CreateCrl, 69)
VD_ENGINE_REVOCATION_TYPED(AddCrlEntry, 70)
VD_ENGINE_REVOCATION_TYPED(FinishCrl, 71)
VD_ENGINE_REVOCATION_TYPED(SignCrl, 72)
VD_ENGINE_REVOCATION_TYPED(DecodeCrl, 73)
VD_ENGINE_REVOCATION_TYPED(VerifyCrl, 74)
VD_ENGINE_REVOCATION_TYPED(GetCrlInfo, 75)
VD_ENGINE_REVOCATION_TYPED(GetCrlEntry, 76)
VD_ENGINE_REVOCATION_TYPED(NumberToSerial, 77)
VD_ENGINE_REVOCATION_TYPED(RevocationReasonText, 95)
VD_ENGINE_REVOCATION_TYPED(CreateOcspRequest, 96)
VD_ENGINE_REVOCATION_TYPED(DecodeOcspRequest, 97)
VD_ENGINE_REVOCATION_TYPED(GetOcspRequestInfo, 98)
VD_ENGINE_REVOCATION_TYPED(CreateOcspResponse, 99)
VD_ENGINE_REVOCATION_TYPED(DecodeOcspResponse, 100)
VD_ENGINE_REVOCATION_TYPED(VerifyOcspResponse, 101)
VD_ENGINE_REVOCATION_TYPED(GetOcspResponderId, 102)
VD_ENGINE_REVOCATION_TYPED(ReasonToStatus, 103)
VD_ENGINE_REVOCATION_TYPED(GetOcspCertStatus, 104)
VD_ENGINE_REVOCATION_TYPED(CrlFileName, 121)
#undef VD_ENGINE_REVOCATION_TYPED

#ifdef __cplusplus
}
#endif

#endif /* VD_ENGINE_REVOCATION_H */
