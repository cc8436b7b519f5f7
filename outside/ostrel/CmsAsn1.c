/* The ASN.1 templates of CmsAsn1.h. */
#include "outside/ostrel/CmsAsn1.h"

/* Describes to OpenSSL how the CMS structs of the header map to their encodings; the
   IMPLEMENT_ASN1_FUNCTIONS lines at the end turn each named template into new, free, d2i and i2d
   functions. Fields are read and written in the order listed, so that order is the wire format. In
   a CHOICE, OpenSSL stores the index of the matching branch in the struct's type field, so branch
   order must agree with the CMS_ID_* and CMS_RECIPIENT_* constants, and the ANY branch of
   CmsRecipientInfo must stay last. A decoded CmsSignerInfo is written back from its kept bytes
   until enc.modified is set. */
ASN1_SEQUENCE(CmsIssuerAndSerial) = {
    ASN1_SIMPLE(CmsIssuerAndSerial, issuer, X509_NAME),
    ASN1_SIMPLE(CmsIssuerAndSerial, serial, ASN1_INTEGER),
} ASN1_SEQUENCE_END(CmsIssuerAndSerial)

ASN1_CHOICE(CmsSignerIdentifier) = {
    ASN1_SIMPLE(CmsSignerIdentifier, value.issuerAndSerial, CmsIssuerAndSerial),
    ASN1_IMP(CmsSignerIdentifier, value.keyId, ASN1_OCTET_STRING, 0),
} ASN1_CHOICE_END(CmsSignerIdentifier)

ASN1_SEQUENCE(CmsEncapContentInfo) = {
    ASN1_SIMPLE(CmsEncapContentInfo, type, ASN1_OBJECT),
    ASN1_EXP_OPT(CmsEncapContentInfo, content, ASN1_OCTET_STRING, 0),
} ASN1_SEQUENCE_END(CmsEncapContentInfo)

/* The encoding is kept: the signature covers the signed attributes as they were written. */
ASN1_SEQUENCE_enc(CmsSignerInfo, enc, 0) = {
    ASN1_SIMPLE(CmsSignerInfo, version, ASN1_INTEGER),
    ASN1_SIMPLE(CmsSignerInfo, sid, CmsSignerIdentifier),
    ASN1_SIMPLE(CmsSignerInfo, digestAlgorithm, X509_ALGOR),
    ASN1_IMP_SET_OF_OPT(CmsSignerInfo, signedAttrs, X509_ATTRIBUTE, 0),
    ASN1_SIMPLE(CmsSignerInfo, signatureAlgorithm, X509_ALGOR),
    ASN1_SIMPLE(CmsSignerInfo, signature, ASN1_OCTET_STRING),
    ASN1_IMP_SET_OF_OPT(CmsSignerInfo, unsignedAttrs, X509_ATTRIBUTE, 1),
} ASN1_SEQUENCE_END_enc(CmsSignerInfo, CmsSignerInfo)

/* The sets of a SignedData keep the order they were read or added in: written as SET OF,
 * they would be sorted, and a message that only had a certificate added or removed would
 * no longer encode its other elements unchanged (nor list them at the same indexes). A
 * SEQUENCE OF under the SET tag (implicit [UNIVERSAL 17], or the set's own implicit tag)
 * reads and writes the same bytes, unsorted. */
#define CMS_SET_IN_ORDER(stname, field, type)                                                \
    ASN1_EX_TYPE(ASN1_TFLG_SEQUENCE_OF | ASN1_TFLG_IMPTAG | ASN1_TFLG_UNIVERSAL, V_ASN1_SET, \
                 stname, field, type)

ASN1_SEQUENCE(CmsSignedData) = {
    ASN1_SIMPLE(CmsSignedData, version, ASN1_INTEGER),
    CMS_SET_IN_ORDER(CmsSignedData, digestAlgorithms, X509_ALGOR),
    ASN1_SIMPLE(CmsSignedData, encapContentInfo, CmsEncapContentInfo),
    ASN1_IMP_SEQUENCE_OF_OPT(CmsSignedData, certificates, ASN1_ANY, 0),
    ASN1_IMP_SEQUENCE_OF_OPT(CmsSignedData, crls, ASN1_ANY, 1),
    CMS_SET_IN_ORDER(CmsSignedData, signerInfos, CmsSignerInfo),
} ASN1_SEQUENCE_END(CmsSignedData)

ASN1_SEQUENCE(CmsContentInfo) = {
    ASN1_SIMPLE(CmsContentInfo, type, ASN1_OBJECT),
    ASN1_EXP_OPT(CmsContentInfo, content, ASN1_ANY, 0),
} ASN1_SEQUENCE_END(CmsContentInfo)

ASN1_SEQUENCE(CmsOriginatorPublicKey) = {
    ASN1_SIMPLE(CmsOriginatorPublicKey, algorithm, X509_ALGOR),
    ASN1_SIMPLE(CmsOriginatorPublicKey, publicKey, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(CmsOriginatorPublicKey)

ASN1_CHOICE(CmsOriginator) = {
    ASN1_SIMPLE(CmsOriginator, value.issuerAndSerial, CmsIssuerAndSerial),
    ASN1_IMP(CmsOriginator, value.keyId, ASN1_OCTET_STRING, 0),
    ASN1_IMP(CmsOriginator, value.publicKey, CmsOriginatorPublicKey, 1),
} ASN1_CHOICE_END(CmsOriginator)

ASN1_SEQUENCE(CmsRecipientKeyId) = {
    ASN1_SIMPLE(CmsRecipientKeyId, keyId, ASN1_OCTET_STRING),
    ASN1_OPT(CmsRecipientKeyId, date, ASN1_GENERALIZEDTIME),
    ASN1_OPT(CmsRecipientKeyId, other, ASN1_ANY),
} ASN1_SEQUENCE_END(CmsRecipientKeyId)

ASN1_CHOICE(CmsRecipientId) = {
    ASN1_SIMPLE(CmsRecipientId, value.issuerAndSerial, CmsIssuerAndSerial),
    ASN1_IMP(CmsRecipientId, value.keyId, CmsRecipientKeyId, 0),
} ASN1_CHOICE_END(CmsRecipientId)

ASN1_SEQUENCE(CmsRecipientEncryptedKey) = {
    ASN1_SIMPLE(CmsRecipientEncryptedKey, rid, CmsRecipientId),
    ASN1_SIMPLE(CmsRecipientEncryptedKey, encryptedKey, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(CmsRecipientEncryptedKey)

ASN1_SEQUENCE(CmsKeyAgreeRecipientInfo) = {
    ASN1_SIMPLE(CmsKeyAgreeRecipientInfo, version, ASN1_INTEGER),
    ASN1_EXP(CmsKeyAgreeRecipientInfo, originator, CmsOriginator, 0),
    ASN1_EXP_OPT(CmsKeyAgreeRecipientInfo, ukm, ASN1_OCTET_STRING, 1),
    ASN1_SIMPLE(CmsKeyAgreeRecipientInfo, keyEncryptionAlgorithm, X509_ALGOR),
    ASN1_SEQUENCE_OF(CmsKeyAgreeRecipientInfo, recipientEncryptedKeys, CmsRecipientEncryptedKey),
} ASN1_SEQUENCE_END(CmsKeyAgreeRecipientInfo)

/* Only key agreement is read; any other kind of recipient is kept as it came. */
ASN1_CHOICE(CmsRecipientInfo) = {
    ASN1_IMP(CmsRecipientInfo, value.keyAgree, CmsKeyAgreeRecipientInfo, 1),
    ASN1_SIMPLE(CmsRecipientInfo, value.other, ASN1_ANY),
} ASN1_CHOICE_END(CmsRecipientInfo)

ASN1_SEQUENCE(CmsEncryptedContentInfo) = {
    ASN1_SIMPLE(CmsEncryptedContentInfo, type, ASN1_OBJECT),
    ASN1_SIMPLE(CmsEncryptedContentInfo, algorithm, X509_ALGOR),
    ASN1_IMP_OPT(CmsEncryptedContentInfo, content, ASN1_OCTET_STRING, 0),
} ASN1_SEQUENCE_END(CmsEncryptedContentInfo)

ASN1_SEQUENCE(CmsEnvelopedData) = {
    ASN1_SIMPLE(CmsEnvelopedData, version, ASN1_INTEGER),
    ASN1_IMP_OPT(CmsEnvelopedData, originatorInfo, ASN1_SEQUENCE, 0),
    ASN1_SET_OF(CmsEnvelopedData, recipientInfos, CmsRecipientInfo),
    ASN1_SIMPLE(CmsEnvelopedData, encryptedContentInfo, CmsEncryptedContentInfo),
    ASN1_IMP_SET_OF_OPT(CmsEnvelopedData, unprotectedAttrs, X509_ATTRIBUTE, 1),
} ASN1_SEQUENCE_END(CmsEnvelopedData)

ASN1_SEQUENCE(CmsGost28147Parameters) = {
    ASN1_SIMPLE(CmsGost28147Parameters, iv, ASN1_OCTET_STRING),
    ASN1_OPT(CmsGost28147Parameters, dke, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(CmsGost28147Parameters)

ASN1_SEQUENCE(CmsIssuerSerial) = {
    ASN1_SEQUENCE_OF(CmsIssuerSerial, issuer, GENERAL_NAME),
    ASN1_SIMPLE(CmsIssuerSerial, serial, ASN1_INTEGER),
} ASN1_SEQUENCE_END(CmsIssuerSerial)

ASN1_SEQUENCE(CmsCertIdV2) = {
    ASN1_OPT(CmsCertIdV2, hashAlgorithm, X509_ALGOR),
    ASN1_SIMPLE(CmsCertIdV2, certHash, ASN1_OCTET_STRING),
    ASN1_OPT(CmsCertIdV2, issuerSerial, CmsIssuerSerial),
} ASN1_SEQUENCE_END(CmsCertIdV2)

ASN1_SEQUENCE(CmsSigningCertificateV2) = {
    ASN1_SEQUENCE_OF(CmsSigningCertificateV2, certs, CmsCertIdV2),
    ASN1_SEQUENCE_OF_OPT(CmsSigningCertificateV2, policies, ASN1_ANY),
} ASN1_SEQUENCE_END(CmsSigningCertificateV2)

ASN1_ITEM_TEMPLATE(CmsAttributeSet) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF, 0, CmsAttributeSet, X509_ATTRIBUTE)
ASN1_ITEM_TEMPLATE_END(CmsAttributeSet)

IMPLEMENT_ASN1_FUNCTIONS(CmsIssuerAndSerial)
IMPLEMENT_ASN1_FUNCTIONS(CmsSignerIdentifier)
IMPLEMENT_ASN1_FUNCTIONS(CmsEncapContentInfo)
IMPLEMENT_ASN1_FUNCTIONS(CmsSignerInfo)
IMPLEMENT_ASN1_FUNCTIONS(CmsSignedData)
IMPLEMENT_ASN1_FUNCTIONS(CmsContentInfo)
IMPLEMENT_ASN1_FUNCTIONS(CmsOriginatorPublicKey)
IMPLEMENT_ASN1_FUNCTIONS(CmsOriginator)
IMPLEMENT_ASN1_FUNCTIONS(CmsRecipientKeyId)
IMPLEMENT_ASN1_FUNCTIONS(CmsRecipientId)
IMPLEMENT_ASN1_FUNCTIONS(CmsRecipientEncryptedKey)
IMPLEMENT_ASN1_FUNCTIONS(CmsKeyAgreeRecipientInfo)
IMPLEMENT_ASN1_FUNCTIONS(CmsRecipientInfo)
IMPLEMENT_ASN1_FUNCTIONS(CmsEncryptedContentInfo)
IMPLEMENT_ASN1_FUNCTIONS(CmsEnvelopedData)
IMPLEMENT_ASN1_FUNCTIONS(CmsGost28147Parameters)
IMPLEMENT_ASN1_FUNCTIONS(CmsIssuerSerial)
IMPLEMENT_ASN1_FUNCTIONS(CmsCertIdV2)
IMPLEMENT_ASN1_FUNCTIONS(CmsSigningCertificateV2)

int i2d_CmsAttributeSet(const STACK_OF(X509_ATTRIBUTE)* attributes, unsigned char** out) {
    /* The stack pointer is itself the value this item template describes, so no wrapper struct is
       needed. The attributes are encoded afresh from the parsed stack, not taken from the bytes
       kept in a CmsSignerInfo. Inside a SignerInfo the signed attributes start with the implicit
       [0] tag, byte 0xA0; here the same set starts with 0x31, the universal SET tag. The usual i2d
       rules hold: a null out only returns the length, a null *out gets a buffer the caller must
       release with OPENSSL_free, and a non-null *out is written to and moved past the end. A
       negative result means failure. */
    return ASN1_item_i2d((const ASN1_VALUE*)attributes, out, ASN1_ITEM_rptr(CmsAttributeSet));
}
