/*
 * Ostrel: CMS signed data and enveloped data of the national profile. The interfaces here
 * extend Ostrel.h (same conventions: 0 = success, OST_ABSENT for an absent optional
 * element, wide text UTF-16, times UTC, serials 20 bytes big-endian right-aligned, key
 * identifiers and hashes 32 bytes).
 *
 * Signed messages (class 4900, interface 4137: the SignedData class seen through the
 * interface of whole messages, beside interface 4136 of OstrelTsp.h that the time-stamp
 * tokens and the certificate bundles use). Written:
 *   ContentInfo { id-signedData, SignedData { version 1, digestAlgorithms { GOST 34.311 },
 *     encapContentInfo { type, [0] OCTET STRING content (left out when detached) },
 *     certificates [0] { the signer's certificate },
 *     signerInfos { SignerInfo { version 1, issuerAndSerialNumber, GOST 34.311,
 *       signedAttrs [0] { contentType, signingTime, messageDigest (GOST 34.311 of the
 *         content with the S-box of the signer's key), signingCertificateV2 { GOST 34.311,
 *         hash of the signer's certificate, its issuer and serial }, and when a time-stamp
 *         token was given, id-aa-ets-contentTimestamp carrying the token },
 *       DSTU 4145 (little-endian), signature OCTET STRING LE(r) || LE(s) over the hash of
 *       the DER SET of the signed attributes } } } }
 * Read: BER (indefinite lengths, constructed strings), signers named by issuer and serial
 * or by subject key identifier, the big-endian DSTU 4145 algorithm, no signingTime, no
 * signed attributes at all (the signature is then over the content itself), and signed
 * attributes in whatever order the signer put them (the signature is checked over them as
 * they were written).
 *
 * The first four operations after the base ones read and change the certificate set:
 * listed, shortened and lengthened, everything else kept. A message whose set holds more
 * than OST_CERTIFICATE_SET_MAX elements does not decode (OST_E_TOO_MANY).
 *
 * Enveloped data (class 4883, interface 4117). Written:
 *   ContentInfo { id-envelopedData, EnvelopedData { version 2, recipientInfos {
 *     [1] KeyAgreeRecipientInfo { version 3, originator [0] issuerAndSerialNumber of the
 *       sender, ukm [1] 64 random bytes, { dhSinglePass-cofactorDH-gost34311kdf,
 *       { GOST 28147 key wrap, NULL } }, { { recipient's issuerAndSerialNumber, the 44-byte
 *       wrapped content key } ... } } },
 *     encryptedContentInfo { type, { GOST 28147 CFB, { iv (8), dke (64) } },
 *       [0] the content bytes as they are, encrypted } } }
 * Key agreement goes to the crypto provider (cofactor DH, the GOST 34.311 KDF over
 * SharedInfo { keyInfo, [0] ukm, [2] 00 00 01 00 }, the key wrap); the keys are the
 * certificates' key-agreement keys, or their signature keys when they carry none (and the
 * private key's second part, or its first). The content and the wrap use the S-box of the
 * sender's key (the dke written); a message without dke uses the default S-box.
 *
 * Signing and key agreement use the crypto provider handed to SetCryptoProvider; a private
 * key part whose private bytes are all zero signs and agrees on the provider's key device.
 * Content keys, shared secrets and plain content copies are wiped when done.
 */
/* Ostrel.h first: it includes this part where the part belongs. */
#include "outside/ostrel/Ostrel.h"

#ifndef OSTREL_CMS_H
#define OSTREL_CMS_H

#ifdef __cplusplus
extern "C" {
#endif

#define OST_IID_CMS_SIGNED_DATA 4137
#define OST_IID_ENVELOPED_DATA 4117

#define OST_OID_ENVELOPED_DATA "1.2.840.113549.1.7.3"
#define OST_OID_CONTENT_TIMESTAMP "1.2.840.113549.1.9.16.2.20"

/* Results of the CMS checks, besides the common ones. */
#define OST_E_CMS_SIGNER 40         /* the certificate is not the one the signer names */
#define OST_E_CMS_CONTENT 41        /* messageDigest or contentType do not match */
#define OST_E_CMS_CERTIFICATE 42    /* signingCertificateV2 names another certificate */
#define OST_E_CMS_NO_CONTENT 43     /* detached, and no content was given */
#define OST_E_CMS_KEY 44            /* the private key does not belong to the certificate,
                                       or the two keys are of different curves */
#define OST_E_CMS_ORIGINATOR 45     /* the sender's certificate is not the originator named */

typedef struct OstSignerFields {
    int32_t byKeyId;                  /* 1: named by subject key identifier (keyId) */
    char16_t issuer[OST_NAME_MAX + 1];
    uint8_t serial[OST_SERIAL_SIZE];
    uint8_t keyId[OST_KEY_ID_SIZE];
    int32_t signedAttributes;         /* 1: the signature covers signed attributes */
    int32_t signingTimePresent;
    VdSystemTime signingTime;
    int32_t certificateHashPresent;   /* signingCertificateV2 */
    int32_t tokenPresent;             /* a content time-stamp token among them: */
    char16_t tokenSigner[OST_NAME_MAX + 1]; /* the issuer naming its signer ("" by key id) */
    uint8_t tokenSignerSerial[OST_SERIAL_SIZE];
    uint8_t tokenSerial[OST_SERIAL_SIZE];   /* the serial number of its TSTInfo */
} OstSignerFields;

/* Interface OST_IID_CMS_SIGNED_DATA. Decode and Encode take and give the ContentInfo. */
typedef struct OstCmsSignedDataOps {
    OstObjectOps base;
    /* ---- the certificate set ---- */
    int32_t (*CertificateCount)(OstObject* self, int32_t* count);
    /* The index-th certificate (DER); OST_ABSENT past the last one. */
    int32_t (*Certificate)(OstObject* self, int32_t index, Blob* out);
    int32_t (*RemoveCertificate)(OstObject* self, int32_t index);
    /* Appends a certificate (DER); on an empty object a new degenerate SignedData;
     * OST_E_TOO_MANY when the set is full (OST_CERTIFICATE_SET_MAX). */
    int32_t (*AddCertificate)(OstObject* self, const Blob* der);
    /* ---- reading ---- */
    /* The bare SignedData, without ContentInfo. */
    int32_t (*DecodeBare)(OstObject* self, const Blob* der);
    int32_t (*EncodeBare)(OstObject* self, Blob* out);
    int32_t (*ContentType)(OstObject* self, char* oid, int32_t capacity);
    /* A copy of the carried content; OST_ABSENT when detached. */
    int32_t (*Content)(OstObject* self, Blob* out);
    /* The content without a copy, valid while the object lives and is not changed. */
    int32_t (*ContentBytes)(OstObject* self, const uint8_t** data, int32_t* length);
    int32_t (*SignerCount)(OstObject* self, int32_t* count);
    int32_t (*Signer)(OstObject* self, int32_t index, OstSignerFields* out);
    /* The signer that the certificate is (issuer and serial, or subject key identifier);
     * OST_ABSENT when none. */
    int32_t (*FindSigner)(OstObject* self, OstObject* certificate, int32_t* index);
    /* The time-stamp token of the signer's signed attributes; OST_ABSENT without one. */
    int32_t (*SignerToken)(OstObject* self, int32_t index, Blob* out);
    /* A new certificate object of the carried certificate that the signer names;
     * OST_ABSENT when the set does not hold it (no other certificate is ever taken). */
    int32_t (*SignerCertificate)(OstObject* self, int32_t index, OstObject** certificate);
    /* Checks the signer with the certificate: it must be the one the signer names, the
     * algorithms those of the profile, messageDigest and contentType those of the content
     * (content: the detached content; NULL: the carried one), signingCertificateV2 when
     * present that certificate, and the signature its key's. OST_E_CMS_SIGNER,
     * OST_E_CMS_CONTENT, OST_E_CMS_CERTIFICATE, OST_E_CMS_NO_CONTENT, OST_E_BAD_SIGNATURE. */
    int32_t (*VerifySigner)(OstObject* self, int32_t index, OstObject* certificate,
                            const Blob* content);
    /* ---- building ---- */
    /* A new SignedData of the content (copied; kept for the digest even when detached). */
    int32_t (*SetContent)(OstObject* self, const char* contentType, const Blob* content,
                          int32_t detached);
    /* A new unsigned signer named by the certificate's issuer and serial; its index out. */
    int32_t (*AddSigner)(OstObject* self, OstObject* certificate, int32_t* index);
    /* The time-stamp token (DER ContentInfo) the attributes of a signer not yet signed
     * will carry. */
    int32_t (*SetSignerToken)(OstObject* self, int32_t index, const Blob* token);
    /* Writes the signer's signed attributes with the signing time and signs them, with the
     * private key object (its first part must be the certificate's key) or, when
     * privateKey is NULL, with signer. */
    int32_t (*Sign)(OstObject* self, int32_t index, OstObject* certificate,
                    const VdSystemTime* signingTime, OstObject* privateKey, OstSigner* signer);
} OstCmsSignedDataOps;

/* originatorKind */
#define OST_ORIGINATOR_ISSUER_SERIAL 0
#define OST_ORIGINATOR_KEY_ID 1
#define OST_ORIGINATOR_PUBLIC_KEY 2

/* One recipient of key agreement, with the originator of its entry. */
typedef struct OstRecipientFields {
    int32_t byKeyId;                  /* 1: named by key identifier (keyId) */
    char16_t issuer[OST_NAME_MAX + 1];
    uint8_t serial[OST_SERIAL_SIZE];
    uint8_t keyId[OST_KEY_ID_SIZE];
    int32_t originatorKind;
    char16_t originatorIssuer[OST_NAME_MAX + 1];
    uint8_t originatorSerial[OST_SERIAL_SIZE];
    uint8_t originatorKeyId[OST_KEY_ID_SIZE];
} OstRecipientFields;

/* Interface OST_IID_ENVELOPED_DATA. Decode and Encode take and give the ContentInfo. */
typedef struct OstEnvelopedDataOps {
    OstObjectOps base;
    int32_t (*DecodeBare)(OstObject* self, const Blob* der);
    int32_t (*EncodeBare)(OstObject* self, Blob* out);
    /* The type of the encrypted content. */
    int32_t (*ContentType)(OstObject* self, char* oid, int32_t capacity);
    /* Recipients by key agreement, over every KeyAgreeRecipientInfo (other kinds of
     * recipient are not counted). */
    int32_t (*RecipientCount)(OstObject* self, int32_t* count);
    int32_t (*Recipient)(OstObject* self, int32_t index, OstRecipientFields* out);
    /* The recipient entry of the certificate (issuer and serial, or its key-agreement or
     * subject key identifier); OST_ABSENT when none. */
    int32_t (*FindRecipient)(OstObject* self, OstObject* certificate, int32_t* index);
    /* Decrypts for that recipient with the private key and the sender's certificate, which
     * must be the originator named (OST_E_CMS_ORIGINATOR); a wrong key or a damaged
     * message: OST_E_BAD_SIGNATURE. The content (the bytes as encrypted) into out. */
    int32_t (*Decrypt)(OstObject* self, int32_t index, OstObject* privateKey,
                       OstObject* senderCertificate, Blob* out);
    /* ---- building ---- */
    int32_t (*SetContent)(OstObject* self, const char* contentType, const Blob* content);
    /* The sender: its private key (a reference is kept until Encrypt) and certificate. */
    int32_t (*SetOriginator)(OstObject* self, OstObject* privateKey, OstObject* certificate);
    int32_t (*AddRecipient)(OstObject* self, OstObject* certificate);
    /* Makes the content key, encrypts the content and wraps the key for every recipient;
     * the object then holds the message (Encode) and no longer the plain content. */
    int32_t (*Encrypt)(OstObject* self);
} OstEnvelopedDataOps;

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_CMS_H */
