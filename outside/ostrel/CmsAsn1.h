/* CMS structures as OpenSSL ASN.1 templates (CmsAsn1.c), RFC 5652 and RFC 5753:
 *
 *   ContentInfo ::= SEQUENCE { contentType OID, content [0] EXPLICIT ANY }
 *   SignedData ::= SEQUENCE { version INTEGER, digestAlgorithms SET OF AlgorithmIdentifier,
 *       encapContentInfo SEQUENCE { eContentType OID, eContent [0] EXPLICIT OCTET STRING
 *       OPTIONAL }, certificates [0] IMPLICIT SET OF ANY OPTIONAL, crls [1] IMPLICIT SET OF
 *       ANY OPTIONAL, signerInfos SET OF SignerInfo }  -- its sets kept in their order
 *   SignerInfo ::= SEQUENCE { version, sid CHOICE { IssuerAndSerialNumber, [0] IMPLICIT
 *       OCTET STRING }, digestAlgorithm, signedAttrs [0] IMPLICIT SET OF Attribute OPTIONAL,
 *       signatureAlgorithm, signature OCTET STRING, unsignedAttrs [1] IMPLICIT SET OF
 *       Attribute OPTIONAL }  -- its encoding is kept as decoded
 *   EnvelopedData ::= SEQUENCE { version, originatorInfo [0] IMPLICIT ANY-like OPTIONAL,
 *       recipientInfos SET OF RecipientInfo, encryptedContentInfo SEQUENCE { contentType,
 *       contentEncryptionAlgorithm, encryptedContent [0] IMPLICIT OCTET STRING OPTIONAL },
 *       unprotectedAttrs [1] IMPLICIT SET OF Attribute OPTIONAL }
 *   RecipientInfo ::= CHOICE { kari [1] IMPLICIT KeyAgreeRecipientInfo, any other }
 *   KeyAgreeRecipientInfo ::= SEQUENCE { version, originator [0] EXPLICIT CHOICE {
 *       IssuerAndSerialNumber, [0] IMPLICIT OCTET STRING, [1] IMPLICIT SEQUENCE {
 *       AlgorithmIdentifier, BIT STRING } }, ukm [1] EXPLICIT OCTET STRING OPTIONAL,
 *       keyEncryptionAlgorithm, recipientEncryptedKeys SEQUENCE OF SEQUENCE { rid CHOICE {
 *       IssuerAndSerialNumber, [0] IMPLICIT SEQUENCE { OCTET STRING, GeneralizedTime
 *       OPTIONAL, ANY OPTIONAL } }, encryptedKey OCTET STRING } }
 *   Gost28147Parameters ::= SEQUENCE { iv OCTET STRING, dke OCTET STRING OPTIONAL }
 *   SigningCertificateV2 ::= SEQUENCE { certs SEQUENCE OF ESSCertIDv2, policies SEQUENCE OF
 *       ANY OPTIONAL }
 *   ESSCertIDv2 ::= SEQUENCE { hashAlgorithm AlgorithmIdentifier OPTIONAL (absent: SHA-256),
 *       certHash OCTET STRING, issuerSerial SEQUENCE { GeneralNames, INTEGER } OPTIONAL }
 */
#ifndef OSTREL_CMS_ASN1_H
#define OSTREL_CMS_ASN1_H

#include <openssl/asn1t.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CmsIssuerAndSerial {
    X509_NAME* issuer;
    ASN1_INTEGER* serial;
} CmsIssuerAndSerial;

#define CMS_ID_ISSUER_SERIAL 0
#define CMS_ID_KEY_ID 1
#define CMS_ID_PUBLIC_KEY 2

typedef struct CmsSignerIdentifier {
    int type;
    union {
        CmsIssuerAndSerial* issuerAndSerial;
        ASN1_OCTET_STRING* keyId;
    } value;
} CmsSignerIdentifier;

typedef struct CmsEncapContentInfo {
    ASN1_OBJECT* type;
    ASN1_OCTET_STRING* content;
} CmsEncapContentInfo;

typedef struct CmsSignerInfo {
    ASN1_INTEGER* version;
    CmsSignerIdentifier* sid;
    X509_ALGOR* digestAlgorithm;
    STACK_OF(X509_ATTRIBUTE)* signedAttrs;
    X509_ALGOR* signatureAlgorithm;
    ASN1_OCTET_STRING* signature;
    STACK_OF(X509_ATTRIBUTE)* unsignedAttrs;
    ASN1_ENCODING enc;
} CmsSignerInfo;

DEFINE_STACK_OF(CmsSignerInfo)

typedef struct CmsSignedData {
    ASN1_INTEGER* version;
    STACK_OF(X509_ALGOR)* digestAlgorithms;
    CmsEncapContentInfo* encapContentInfo;
    STACK_OF(ASN1_TYPE)* certificates;
    STACK_OF(ASN1_TYPE)* crls;
    STACK_OF(CmsSignerInfo)* signerInfos;
} CmsSignedData;

typedef struct CmsContentInfo {
    ASN1_OBJECT* type;
    ASN1_TYPE* content;
} CmsContentInfo;

typedef struct CmsOriginatorPublicKey {
    X509_ALGOR* algorithm;
    ASN1_BIT_STRING* publicKey;
} CmsOriginatorPublicKey;

typedef struct CmsOriginator {
    int type;
    union {
        CmsIssuerAndSerial* issuerAndSerial;
        ASN1_OCTET_STRING* keyId;
        CmsOriginatorPublicKey* publicKey;
    } value;
} CmsOriginator;

typedef struct CmsRecipientKeyId {
    ASN1_OCTET_STRING* keyId;
    ASN1_GENERALIZEDTIME* date;
    ASN1_TYPE* other;
} CmsRecipientKeyId;

typedef struct CmsRecipientId {
    int type;
    union {
        CmsIssuerAndSerial* issuerAndSerial;
        CmsRecipientKeyId* keyId;
    } value;
} CmsRecipientId;

typedef struct CmsRecipientEncryptedKey {
    CmsRecipientId* rid;
    ASN1_OCTET_STRING* encryptedKey;
} CmsRecipientEncryptedKey;

DEFINE_STACK_OF(CmsRecipientEncryptedKey)

typedef struct CmsKeyAgreeRecipientInfo {
    ASN1_INTEGER* version;
    CmsOriginator* originator;
    ASN1_OCTET_STRING* ukm;
    X509_ALGOR* keyEncryptionAlgorithm;
    STACK_OF(CmsRecipientEncryptedKey)* recipientEncryptedKeys;
} CmsKeyAgreeRecipientInfo;

#define CMS_RECIPIENT_KEY_AGREE 0
#define CMS_RECIPIENT_OTHER 1

typedef struct CmsRecipientInfo {
    int type;
    union {
        CmsKeyAgreeRecipientInfo* keyAgree;
        ASN1_TYPE* other;
    } value;
} CmsRecipientInfo;

DEFINE_STACK_OF(CmsRecipientInfo)

typedef struct CmsEncryptedContentInfo {
    ASN1_OBJECT* type;
    X509_ALGOR* algorithm;
    ASN1_OCTET_STRING* content;
} CmsEncryptedContentInfo;

typedef struct CmsEnvelopedData {
    ASN1_INTEGER* version;
    ASN1_STRING* originatorInfo; /* kept as it came ([0] IMPLICIT SEQUENCE content) */
    STACK_OF(CmsRecipientInfo)* recipientInfos;
    CmsEncryptedContentInfo* encryptedContentInfo;
    STACK_OF(X509_ATTRIBUTE)* unprotectedAttrs;
} CmsEnvelopedData;

typedef struct CmsGost28147Parameters {
    ASN1_OCTET_STRING* iv;
    ASN1_OCTET_STRING* dke;
} CmsGost28147Parameters;

typedef struct CmsIssuerSerial {
    GENERAL_NAMES* issuer;
    ASN1_INTEGER* serial;
} CmsIssuerSerial;

typedef struct CmsCertIdV2 {
    X509_ALGOR* hashAlgorithm;
    ASN1_OCTET_STRING* certHash;
    CmsIssuerSerial* issuerSerial;
} CmsCertIdV2;

DEFINE_STACK_OF(CmsCertIdV2)

typedef struct CmsSigningCertificateV2 {
    STACK_OF(CmsCertIdV2)* certs;
    STACK_OF(ASN1_TYPE)* policies;
} CmsSigningCertificateV2;

DECLARE_ASN1_FUNCTIONS(CmsIssuerAndSerial)
DECLARE_ASN1_FUNCTIONS(CmsSignerIdentifier)
DECLARE_ASN1_FUNCTIONS(CmsEncapContentInfo)
DECLARE_ASN1_FUNCTIONS(CmsSignerInfo)
DECLARE_ASN1_FUNCTIONS(CmsSignedData)
DECLARE_ASN1_FUNCTIONS(CmsContentInfo)
DECLARE_ASN1_FUNCTIONS(CmsOriginatorPublicKey)
DECLARE_ASN1_FUNCTIONS(CmsOriginator)
DECLARE_ASN1_FUNCTIONS(CmsRecipientKeyId)
DECLARE_ASN1_FUNCTIONS(CmsRecipientId)
DECLARE_ASN1_FUNCTIONS(CmsRecipientEncryptedKey)
DECLARE_ASN1_FUNCTIONS(CmsKeyAgreeRecipientInfo)
DECLARE_ASN1_FUNCTIONS(CmsRecipientInfo)
DECLARE_ASN1_FUNCTIONS(CmsEncryptedContentInfo)
DECLARE_ASN1_FUNCTIONS(CmsEnvelopedData)
DECLARE_ASN1_FUNCTIONS(CmsGost28147Parameters)
DECLARE_ASN1_FUNCTIONS(CmsIssuerSerial)
DECLARE_ASN1_FUNCTIONS(CmsCertIdV2)
DECLARE_ASN1_FUNCTIONS(CmsSigningCertificateV2)

/* The DER of a SET OF Attribute (universal SET tag, elements sorted): what a signature
 * over signed attributes covers. */
int i2d_CmsAttributeSet(const STACK_OF(X509_ATTRIBUTE)* attributes, unsigned char** out);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_CMS_ASN1_H */
