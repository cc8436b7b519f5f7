/*
 * The engine's operations on CMS signed data and enveloped data (slots 139-172 of
 * VdEngine.h). Their slots are kept as untyped entries in the table; the functions below
 * give each its type:
 *
 *     PkiOps_DecodeSignedMessage(engine)(engine, formats, &der, &info);
 *
 * Conventions as in VdEngine.h: 1 = success, 0 = failure, every exception of the factory
 * caught; on failure an object output is NULL and a Blob output empty. Objects are
 * released by the caller, Blobs with PkiEngine::FreeBlob. Times are UTC. The messages are
 * those of the national profile (outside/ostrel/OstrelCms.h); signing and key agreement go
 * through the crypto provider that the factory was given.
 *
 * Building a signed message: CreateSignedContent (the signer's certificate goes into the
 * certificate set there) -> optionally HashSignedContent, a time-stamp token for that
 * digest, AttachTimeStampToken -> SignAndEncodeSignedData. Reading: DecodeSignedMessage ->
 * GetSignerCertificate (only the carried certificate the signer names) or a certificate
 * from elsewhere -> VerifySignerAt (or VerifySignerSignature) -> GetSignedContent.
 */
#ifndef VD_ENGINE_CMS_H
#define VD_ENGINE_CMS_H

#include "outside/ostrel/Ostrel.h"
#include "protection/include/CryptoProvider.h"
#include "protection/include/VdEngine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How far a signing time may lie ahead of the checking clock. */
#define PKI_CMS_CLOCK_SKEW_SECONDS 300

/* Verdicts of VerifySignerAt. */
#define PKI_CMS_VALID 0
#define PKI_CMS_FAILED 1               /* no such signer, a damaged message, no provider */
#define PKI_CMS_WRONG_CERTIFICATE 2    /* the certificate is not the one the signer names */
#define PKI_CMS_CONTENT_MISMATCH 3     /* messageDigest or contentType is not the content's */
#define PKI_CMS_CERTIFICATE_MISMATCH 4 /* signingCertificateV2 names another certificate */
#define PKI_CMS_BAD_SIGNATURE 5
#define PKI_CMS_NO_CONTENT 6           /* detached, and no content was given */
#define PKI_CMS_FUTURE_SIGNING_TIME 7  /* signingTime later than now + the clock skew */

/* What a signed message says of its one signer (DecodeSignedMessage and the bare form). */
typedef struct PkiSignedMessageInfo {
    int32_t detached;                 /* 1: the content is not carried */
    char signerIssuer[VD_ENGINE_NAME_SIZE]; /* "" when the signer is named by key id */
    uint8_t signerSerial[20];
    int32_t signingTimePresent;
    SystemTime signingTime;           /* zero when absent */
    int32_t tokenPresent;             /* a content time-stamp token in the signed attributes */
    char tspIssuer[VD_ENGINE_NAME_SIZE]; /* the token's signer; "" without a token */
    uint8_t tspSerial[20];
    uint8_t tokenSerial[20];          /* the serial number of the token's TSTInfo */
    OstObject* signedData;            /* the signed-message object (interface 4137) */
} PkiSignedMessageInfo;

/* A recipient entry of an enveloped message. */
typedef struct PkiRecipientInfo {
    char issuer[VD_ENGINE_NAME_SIZE]; /* "" when named by key identifier */
    uint8_t serial[20];
    int32_t originatorKind;           /* OST_ORIGINATOR_* */
    char originatorIssuer[VD_ENGINE_NAME_SIZE];
    uint8_t originatorSerial[20];
} PkiRecipientInfo;

/* 139: a SignedData of id-data with the content (not carried when detached), one unsigned
 * signer named by the certificate and the certificate in the set. The private key must
 * be the certificate's. */
typedef int32_t (*PkiCreateSignedContentFn)(PkiEngine* e, OstrelInterface* formats,
                                            const Blob* content, int32_t detached,
                                            OstObject* privateKey, OstObject* signerCert,
                                            OstObject** signedDataOut);
/* 140: the same with empty content. */
typedef int32_t (*PkiCreateSignedShellFn)(PkiEngine* e, OstrelInterface* formats,
                                          int32_t detached, OstObject* privateKey,
                                          OstObject* signerCert, OstObject** signedDataOut);
/* 141, 151, 163, 171: the object's own Encode; 142, 152, 164, 172: its own Decode. */
typedef int32_t (*PkiEncodeObjectFn)(PkiEngine* e, OstObject* object, Blob* out);
typedef int32_t (*PkiDecodeObjectFn)(PkiEngine* e, OstObject* object, const Blob* der);
/* 143: GOST 34.311 of the content (the carried or building one; content given: that one)
 * with the S-box of the certificate's key, through the provider. */
typedef int32_t (*PkiHashSignedContentFn)(PkiEngine* e, OstrelInterface* formats,
                                          VdCryptoProvider* provider, OstObject* signerCert,
                                          OstObject* signedData, const Blob* content,
                                          uint8_t hashOut[32]);
/* 144: the token (DER ContentInfo) the certificate's signer will carry as
 * id-aa-ets-contentTimestamp. */
typedef int32_t (*PkiAttachTimeStampTokenFn)(PkiEngine* e, OstrelInterface* formats,
                                             OstObject* signerCert, OstObject* signedData,
                                             const Blob* token);
/* 145 (ContentInfo) and 146 (bare SignedData): signed attributes with the signing time
 * now, the signature, the encoding. */
typedef int32_t (*PkiSignAndEncodeFn)(PkiEngine* e, OstrelInterface* formats,
                                      OstObject* signedData, OstObject* privateKey,
                                      OstObject* signerCert, Blob* out);
/* 147 (ContentInfo of id-signedData) and 148 (bare SignedData): exactly one signer. */
typedef int32_t (*PkiDecodeSignedMessageFn)(PkiEngine* e, OstrelInterface* formats,
                                            const Blob* der, PkiSignedMessageInfo* info);
/* 149: VerifySignerAt now, 1 only for PKI_CMS_VALID. content: the detached content. */
typedef int32_t (*PkiVerifySignerSignatureFn)(PkiEngine* e, OstrelInterface* formats,
                                              OstObject* signedData, const Blob* content,
                                              OstObject* signerCert);
/* 150: the signer the certificate is, checked (see OstSignedDataOps::VerifySigner) and its
 * signing time against now; *verdict one of PKI_CMS_*; 1 only for PKI_CMS_VALID. */
typedef int32_t (*PkiVerifySignerAtFn)(PkiEngine* e, OstrelInterface* formats,
                                       OstObject* signedData, const Blob* content,
                                       OstObject* signerCert, const SystemTime* now,
                                       int32_t* verdict);
/* 153: as 139 for any content type. */
typedef int32_t (*PkiCreateSignedContentOfTypeFn)(PkiEngine* e, OstrelInterface* formats,
                                                  const char* contentType, const Blob* content,
                                                  int32_t detached, OstObject* privateKey,
                                                  OstObject* signerCert,
                                                  OstObject** signedDataOut);
/* 154: the encapsulated content type (VD_ENGINE_TEXT_SIZE). */
typedef int32_t (*PkiGetSignedContentTypeFn)(PkiEngine* e, OstrelInterface* formats,
                                             OstObject* signedData, char* oid);
/* 155: as 145/146 (bare != 0) with the given signing time. */
typedef int32_t (*PkiSignAndEncodeAtFn)(PkiEngine* e, OstrelInterface* formats,
                                        OstObject* signedData, OstObject* privateKey,
                                        OstObject* signerCert, const SystemTime* signingTime,
                                        int32_t bare, Blob* out);
/* 156: the number of signers. */
typedef int32_t (*PkiGetSignerCountFn)(PkiEngine* e, OstrelInterface* formats,
                                       OstObject* signedData, int32_t* count);
/* 157: what the index-th signer says (info->signedData is left NULL). */
typedef int32_t (*PkiGetSignerInfoFn)(PkiEngine* e, OstrelInterface* formats,
                                      OstObject* signedData, int32_t index,
                                      PkiSignedMessageInfo* info);
/* 158: the carried certificate the index-th signer names; 0 when the set lacks it. */
typedef int32_t (*PkiGetSignerCertificateFn)(PkiEngine* e, OstrelInterface* formats,
                                             OstObject* signedData, int32_t index,
                                             OstObject** certOut);
/* 159: a copy of the carried content; 0 when detached. */
typedef int32_t (*PkiGetSignedContentFn)(PkiEngine* e, OstrelInterface* formats,
                                         OstObject* signedData, Blob* out);
/* 160: the token of the signer named by issuer text and serial: 1 with the token, or 1
 * with an empty Blob when it carries none; 0 when there is no such signer. */
typedef int32_t (*PkiGetSignerTimeStampTokenFn)(PkiEngine* e, OstrelInterface* formats,
                                                const char* signerIssuer,
                                                const uint8_t signerSerial[20],
                                                OstObject* signedData, Blob* out);

/* 161: an EnvelopedData of the content (id-signedData when innerSigned, else id-data) from
 * the sender's key and certificate; encrypted by 166. */
typedef int32_t (*PkiCreateEnvelopedDataFn)(PkiEngine* e, OstrelInterface* formats,
                                            const Blob* content, int32_t innerSigned,
                                            OstObject* privateKey, OstObject* senderCert,
                                            OstObject** envelopedOut);
/* 162: the same for any content type. */
typedef int32_t (*PkiCreateEnvelopedDataOfTypeFn)(PkiEngine* e, OstrelInterface* formats,
                                                  const char* contentType, const Blob* content,
                                                  OstObject* privateKey, OstObject* senderCert,
                                                  OstObject** envelopedOut);
/* 165 */
typedef int32_t (*PkiAddRecipientFn)(PkiEngine* e, OstrelInterface* formats,
                                     OstObject* enveloped, OstObject* recipientCert);
/* 166: encrypts (content key, content, key agreement per recipient) and encodes the
 * ContentInfo. */
typedef int32_t (*PkiEncodeEnvelopedDataFn)(PkiEngine* e, OstrelInterface* formats,
                                            OstObject* enveloped, Blob* out);
/* 167: a ContentInfo of id-envelopedData only. */
typedef int32_t (*PkiDecodeEnvelopedDataFn)(PkiEngine* e, OstrelInterface* formats,
                                            const Blob* der, OstObject** envelopedOut);
/* 168: the originator (issuer text, serial) of the entry for the certificate; 0 when the
 * certificate is no recipient or the originator is not named by issuer and serial. */
typedef int32_t (*PkiGetOriginatorForRecipientFn)(PkiEngine* e, OstrelInterface* formats,
                                                  OstObject* enveloped, OstObject* ownCert,
                                                  char* originatorIssuer,
                                                  uint8_t originatorSerial[20]);
/* 169: decrypts for own certificate with the private key; the sender's certificate must
 * be the originator named. *innerSigned 1 for id-signedData (the bare SignedData), 0 for
 * id-data; any other type fails. */
typedef int32_t (*PkiDecryptEnvelopedDataFn)(PkiEngine* e, OstrelInterface* formats,
                                             OstObject* enveloped, OstObject* privateKey,
                                             OstObject* ownCert, OstObject* senderCert,
                                             Blob* content, int32_t* innerSigned);
/* 170: the index-th recipient entry; 0 past the last one. */
typedef int32_t (*PkiGetRecipientInfoFn)(PkiEngine* e, OstrelInterface* formats,
                                         OstObject* enveloped, int32_t index,
                                         PkiRecipientInfo* info);

#define VD_ENGINE_CMS_TYPED(name, fn, n)                                                      \
    static inline Pki##fn##Fn PkiOps_##name(const PkiEngine* e) {                            \
        return (Pki##fn##Fn)(((PkiUnbuiltOp const*)(e)->Ops)[n]);                             \
    }
VD_ENGINE_CMS_TYPED(CreateSignedContent, CreateSignedContent, 139)
VD_ENGINE_CMS_TYPED(CreateSignedShell, CreateSignedShell, 140)
VD_ENGINE_CMS_TYPED(EncodeSignedObject, EncodeObject, 141)
VD_ENGINE_CMS_TYPED(DecodeSignedObject, DecodeObject, 142)
VD_ENGINE_CMS_TYPED(HashSignedContent, HashSignedContent, 143)
VD_ENGINE_CMS_TYPED(AttachTimeStampToken, AttachTimeStampToken, 144)
VD_ENGINE_CMS_TYPED(SignAndEncodeSignedData, SignAndEncode, 145)
VD_ENGINE_CMS_TYPED(SignAndEncodeBareSignedData, SignAndEncode, 146)
VD_ENGINE_CMS_TYPED(DecodeSignedMessage, DecodeSignedMessage, 147)
VD_ENGINE_CMS_TYPED(DecodeBareSignedData, DecodeSignedMessage, 148)
VD_ENGINE_CMS_TYPED(VerifySignerSignature, VerifySignerSignature, 149)
VD_ENGINE_CMS_TYPED(VerifySignerAt, VerifySignerAt, 150)
VD_ENGINE_CMS_TYPED(EncodeSignedObject151, EncodeObject, 151)
VD_ENGINE_CMS_TYPED(DecodeSignedObject152, DecodeObject, 152)
VD_ENGINE_CMS_TYPED(CreateSignedContentOfType, CreateSignedContentOfType, 153)
VD_ENGINE_CMS_TYPED(GetSignedContentType, GetSignedContentType, 154)
VD_ENGINE_CMS_TYPED(SignAndEncodeAt, SignAndEncodeAt, 155)
VD_ENGINE_CMS_TYPED(GetSignerCount, GetSignerCount, 156)
VD_ENGINE_CMS_TYPED(GetSignerInfo, GetSignerInfo, 157)
VD_ENGINE_CMS_TYPED(GetSignerCertificate, GetSignerCertificate, 158)
VD_ENGINE_CMS_TYPED(GetSignedContent, GetSignedContent, 159)
VD_ENGINE_CMS_TYPED(GetSignerTimeStampToken, GetSignerTimeStampToken, 160)
VD_ENGINE_CMS_TYPED(CreateEnvelopedData, CreateEnvelopedData, 161)
VD_ENGINE_CMS_TYPED(CreateEnvelopedDataOfType, CreateEnvelopedDataOfType, 162)
VD_ENGINE_CMS_TYPED(EncodeEnvelopedObject, EncodeObject, 163)
VD_ENGINE_CMS_TYPED(DecodeEnvelopedObject, DecodeObject, 164)
VD_ENGINE_CMS_TYPED(AddRecipient, AddRecipient, 165)
VD_ENGINE_CMS_TYPED(EncodeEnvelopedData, EncodeEnvelopedData, 166)
VD_ENGINE_CMS_TYPED(DecodeEnvelopedData, DecodeEnvelopedData, 167)
VD_ENGINE_CMS_TYPED(GetOriginatorForRecipient, GetOriginatorForRecipient, 168)
VD_ENGINE_CMS_TYPED(DecryptEnvelopedData, DecryptEnvelopedData, 169)
VD_ENGINE_CMS_TYPED(GetRecipientInfo, GetRecipientInfo, 170)
VD_ENGINE_CMS_TYPED(EncodeEnvelopedObject171, EncodeObject, 171)
VD_ENGINE_CMS_TYPED(DecodeEnvelopedObject172, DecodeObject, 172)
#undef VD_ENGINE_CMS_TYPED

#ifdef __cplusplus
static_assert(sizeof(PkiSignedMessageInfo) == 4 + 2048 + 20 + 4 + 16 + 4 + 2048 + 20 + 20 + 8,
              "signed message record");
#endif

#ifdef __cplusplus
}
#endif

#endif /* VD_ENGINE_CMS_H */
