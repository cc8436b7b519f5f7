// Building a signed message: the content, the unsigned signer named by its certificate's
// issuer and serial, the token it will carry, and the signature over the DER SET of the
// signed attributes.
#include "outside/ostrel/CmsSignedData.h"

#include "outside/ostrel/Factory.h"
#include "outside/ostrel/Keys.h"

#include <openssl/objects.h>

#include <cstdio>
#include <cstring>

namespace ostrel {

namespace {

using AttributesPtr =
    std::unique_ptr<STACK_OF(X509_ATTRIBUTE), void (*)(STACK_OF(X509_ATTRIBUTE)*)>;

// Deleter of AttributesPtr. It frees the attributes along with the stack, so an early return in
// sign drops a half-built set as a whole.
void freeAttributes(STACK_OF(X509_ATTRIBUTE) * attributes) {
    sk_X509_ATTRIBUTE_pop_free(attributes, X509_ATTRIBUTE_free);
}

// An AlgorithmIdentifier of the OID without parameters.
X509_ALGOR* algorithm(const char* oid) {
    Owned<X509_ALGOR, X509_ALGOR_free> alg(X509_ALGOR_new());
    ASN1_OBJECT* object = OBJ_txt2obj(oid, 1);
    // X509_ALGOR_set0 takes the object over only when it succeeds, so the failure branch still
    // owns it. ASN1_OBJECT_free accepts the null left by an OID text that did not parse.
    if (!alg || !object || !X509_ALGOR_set0(alg.get(), object, V_ASN1_UNDEF, nullptr)) {
        ASN1_OBJECT_free(object);
        return nullptr;
    }
    return alg.release();
}

// The replacement is built before the old value is freed, so a failure leaves the field as it was.
// The pointer comes by reference because it is the caller's structure that must end up holding the
// new one.
bool setAlgorithm(X509_ALGOR*& field, const char* oid) {
    X509_ALGOR* alg = algorithm(oid);
    if (!alg) {
        return false;
    }
    X509_ALGOR_free(field);
    field = alg;
    return true;
}

// Adds an attribute whose one value is the DER element bytes (a SEQUENCE).
bool addSequence(STACK_OF(X509_ATTRIBUTE) * attributes, const char* oid, const uint8_t* der,
                 size_t length) {
    // Only a dotted OID is accepted, not a name (the 1). The attribute gets its own copies of the
    // object and of the bytes, so this object is freed here and the caller keeps its buffer.
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> object(OBJ_txt2obj(oid, 1),
                                                                     ASN1_OBJECT_free);
    X509_ATTRIBUTE* attribute =
        object ? X509_ATTRIBUTE_create_by_OBJ(nullptr, object.get(), V_ASN1_SEQUENCE, der,
                                              static_cast<int>(length))
               : nullptr;
    // A failed push takes nothing over, so the attribute must be freed by hand; a null attribute
    // passes through the same branch.
    if (!attribute || !sk_X509_ATTRIBUTE_push(attributes, attribute)) {
        X509_ATTRIBUTE_free(attribute);
        return false;
    }
    return true;
}

// Adds an attribute of a NID with a value it takes over.
template <class Value>
bool addValue(STACK_OF(X509_ATTRIBUTE) * attributes, int nid, int type, Value* value,
              void (*freeValue)(Value*)) {
    // Null counts as a failure, which lets callers pass the result of an allocating call straight
    // in without testing it.
    if (!value) {
        return false;
    }
    // The attribute owns the value only once it has been created. Up to then the value needs its
    // own free function; after that, freeing the attribute frees both.
    X509_ATTRIBUTE* attribute = X509_ATTRIBUTE_create(nid, type, value);
    if (!attribute) {
        freeValue(value);
        return false;
    }
    if (!sk_X509_ATTRIBUTE_push(attributes, attribute)) {
        X509_ATTRIBUTE_free(attribute);
        return false;
    }
    return true;
}

ASN1_TIME* timeValue(const VdSystemTime& t) {
    // The limits keep the year at exactly four digits. A year outside them gives null, which
    // addValue later turns into a failure of the whole signing.
    if (t.wYear < 1950 || t.wYear > 9999) {
        return nullptr;
    }
    char text[32];
    // For example 5 March 2024, 07:08:09 becomes 20240305070809Z, which the X509 setter below
    // shortens to the UTCTime 240305070809Z. A date in 2050 keeps all four digits of its year.
    std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02uZ", unsigned(t.wYear),
                  unsigned(t.wMonth), unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute),
                  unsigned(t.wSecond));
    ASN1_TIME* value = ASN1_TIME_new();
    // UTCTime up to 2049, GeneralizedTime after, as RFC 5652 asks.
    if (value && !ASN1_TIME_set_string_X509(value, text)) {
        ASN1_TIME_free(value);
        return nullptr;
    }
    return value;
}

// Copies the bytes, so the caller's buffer may go away afterwards. The length must fit an int.
// Null is the answer to both a failed allocation and a failed copy.
ASN1_OCTET_STRING* octetsValue(const uint8_t* data, size_t length) {
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    if (value && !ASN1_OCTET_STRING_set(value, data, static_cast<int>(length))) {
        ASN1_OCTET_STRING_free(value);
        return nullptr;
    }
    return value;
}

// SigningCertificateV2 { { GOST 34.311, certHash, { directoryName issuer, serial } } }.
bool signingCertificate(X509* cert, const uint8_t certHash[OST_HASH_SIZE], der::Bytes& out) {
    Owned<CmsSigningCertificateV2, CmsSigningCertificateV2_free> value(
        CmsSigningCertificateV2_new());
    Owned<CmsCertIdV2, CmsCertIdV2_free> id(CmsCertIdV2_new());
    Owned<CmsIssuerSerial, CmsIssuerSerial_free> issuerSerial(CmsIssuerSerial_new());
    Owned<GENERAL_NAME, GENERAL_NAME_free> name(GENERAL_NAME_new());
    // A copy, because the GENERAL_NAME takes over what it is given and the certificate must keep
    // its own issuer. Until that happens the raw pointer has no owner, hence the explicit free
    // below.
    X509_NAME* issuer = X509_NAME_dup(X509_get_issuer_name(cert));
    if (!value || !id || !issuerSerial || !name || !issuer) {
        X509_NAME_free(issuer);
        return false;
    }
    GENERAL_NAME_set0_value(name.get(), GEN_DIRNAME, issuer);
    // The stack owns the name only after a successful push, so the release comes second. Released
    // earlier, the name would leak when the push fails.
    if (!sk_GENERAL_NAME_push(issuerSerial->issuer, name.get())) {
        return false;
    }
    name.release();
    // CmsIssuerSerial_new has already filled in a serial, which must go before the copy takes its
    // place. If the copy fails the field is null, and the next condition catches that.
    ASN1_INTEGER_free(issuerSerial->serial);
    issuerSerial->serial = ASN1_INTEGER_dup(X509_get0_serialNumber(cert));
    // The hash algorithm has to be written out: checkCertificateId reads an entry without one as
    // SHA-256 and would then reject this GOST hash.
    if (!issuerSerial->serial || !setAlgorithm(id->hashAlgorithm, kOidGost34311) ||
        !ASN1_OCTET_STRING_set(id->certHash, certHash, OST_HASH_SIZE)) {
        return false;
    }
    id->issuerSerial = issuerSerial.release();
    if (!sk_CmsCertIdV2_push(value->certs, id.get())) {
        return false;
    }
    id.release();
    out = der::encoded(value.get(), i2d_CmsSigningCertificateV2);
    return !out.empty();
}

} // namespace

// First step of making a message; addSigner, setToken and sign build on it. All that can fail is
// done on local objects, so an error return leaves the previous message and its held content
// untouched.
int32_t SignedMessage::setContent(const char* contentType, const uint8_t* data, size_t length,
                               bool detached) {
    // OpenSSL string lengths are ints, so 2147483647 bytes is the most that octetsValue can store.
    if (length > 0x7fffffff) {
        return OST_E_ARGUMENT;
    }
    SignedDataPtr built(CmsSignedData_new());
    Owned<X509_ALGOR, X509_ALGOR_free> digest(algorithm(kOidGost34311));
    if (!built || !digest || !ASN1_INTEGER_set(built->version, 1) ||
        !sk_X509_ALGOR_push(built->digestAlgorithms, digest.get())) {
        return OST_E_MEMORY;
    }
    digest.release();
    ASN1_OBJECT* type = OBJ_txt2obj(contentType, 1);
    if (!type) {
        return OST_E_ARGUMENT;
    }
    // The new structure comes with a type object of its own, which is freed before the parsed one
    // replaces it.
    ASN1_OBJECT_free(built->encapContentInfo->type);
    built->encapContentInfo->type = type;
    SecretBytes held;
    // Detached content stays out of the structure and is kept beside it for signing; attached
    // content is copied into the structure and held stays empty.
    if (detached) {
        held.bytes.assign(data, data + length);
    } else if (!(built->encapContentInfo->content = octetsValue(data, length))) {
        return OST_E_MEMORY;
    }
    value_ = std::move(built);
    indexSet();
    // The swap also clears the content held for an earlier message, since held is empty when the
    // new content is attached. heldSet_ is kept apart from the bytes because a detached content of
    // zero length is still a content.
    heldContent_.bytes.swap(held.bytes);
    heldSet_ = detached;
    // Tokens are keyed by signer index. Left in place, a token for signer 0 of the old message
    // would be signed into signer 0 of the new one.
    tokens_.clear();
    return OST_OK;
}

// Appends a signer with no signature yet and returns its position, 0 for the first one. That index
// is what setToken and sign expect.
int32_t SignedMessage::addSigner(X509* cert, int32_t& index) {
    if (!value_) {
        return OST_E_EMPTY;
    }
    SignerInfoPtr info(CmsSignerInfo_new());
    CmsIssuerAndSerial* id = issuerAndSerialOf(cert);
    if (!info || !id) {
        CmsIssuerAndSerial_free(id);
        return OST_E_MEMORY;
    }
    info->sid->type = CMS_ID_ISSUER_SERIAL;
    // From here the id belongs to info and is freed with it, so the error return below needs no
    // cleanup. The type must be set along with the value, as it tells OpenSSL which member of the
    // choice to encode and free.
    info->sid->value.issuerAndSerial = id;
    if (!ASN1_INTEGER_set(info->version, 1) ||
        !setAlgorithm(info->digestAlgorithm, kOidGost34311) ||
        !setAlgorithm(info->signatureAlgorithm, kOidDstuLittleEndian) ||
        !sk_CmsSignerInfo_push(value_->signerInfos, info.get())) {
        return OST_E_MEMORY;
    }
    info.release();
    index = sk_CmsSignerInfo_num(value_->signerInfos) - 1;
    return OST_OK;
}

// The token becomes a signed attribute, so it has to be set before sign runs for the same index. A
// second call before signing replaces the first token.
int32_t SignedMessage::setToken(int32_t index, const uint8_t* token, size_t length) {
    size_t size = 0;
    bool indefinite = false;
    const CmsSignerInfo* info = signer(index);
    if (!info || ASN1_STRING_length(info->signature) > 0) { // only a signer still to sign
        return OST_E_ARGUMENT;
    }
    // The token must be one SEQUENCE that fills the buffer: addSequence stores the bytes as they
    // stand under the SEQUENCE type, so trailing bytes or another tag would spoil the attribute.
    if (!berElement(token, length, size, indefinite) || size != length || token[0] != 0x30) {
        return OST_E_DECODE;
    }
    tokens_[index] = der::Bytes(token, token + length);
    return OST_OK;
}

// Signs with the private key through the provider or, without one, through the signer object;
// given both, the private key is used. The signer's structure changes only after the signature has
// been made.
int32_t SignedMessage::sign(int32_t index, X509* cert, const VdSystemTime& signingTime,
                         OstObject* privateKey, OstSigner* signer) {
    CmsSignerInfo* info = this->signer(index);
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (!info || !cert || (!privateKey && !signer)) {
        return OST_E_ARGUMENT;
    }
    if (!signerNames(*info, cert)) {
        return OST_E_CMS_SIGNER;
    }
    if (!content(data, length)) {
        return OST_E_CMS_NO_CONTENT;
    }
    CurveKey key;
    if (int32_t r = certificateKey(cert, false, key); r != OST_OK) {
        return r;
    }
    KeyPartCopy part;
    if (privateKey) {
        if (int32_t r = privateKeyPart(privateKey, false, part); r != OST_OK) {
            return r;
        }
        // The private key must belong to the certificate, or the result could not be verified with
        // it. Lengths are compared first so that memcmp runs over equally long keys.
        if (part.publicKeyLength != key.length ||
            std::memcmp(part.publicKey, key.key, static_cast<size_t>(key.length)) != 0) {
            return OST_E_CMS_KEY;
        }
    }
    uint8_t digest[OST_HASH_SIZE];
    uint8_t certHash[OST_HASH_SIZE];
    der::Bytes certDer;
    der::Bytes certificateId;
    if (!certificateDer(cert, certDer)) {
        return OST_E_FAILED;
    }
    // Each hash is made for the curve of the certificate's key, as verifySigner does when it
    // computes them again.
    if (int32_t r = hashFor(key.curve, data, length, digest); r != OST_OK) {
        return r;
    }
    if (int32_t r = hashFor(key.curve, certDer.data(), certDer.size(), certHash); r != OST_OK) {
        return r;
    }
    AttributesPtr attributes(sk_X509_ATTRIBUTE_new_null(), freeAttributes);
    // UTCTime or GeneralizedTime by the year.
    Owned<ASN1_TIME, ASN1_TIME_free> time(timeValue(signingTime));
    // Read into a local because time.release() is an argument of the same addValue call, and
    // arguments have no fixed order of evaluation. With a null time the type does not matter,
    // since addValue refuses the null value.
    const int timeType = time ? ASN1_STRING_type(time.get()) : V_ASN1_UTCTIME;
    auto token = tokens_.find(index);
    // The order within this condition matters: signingCertificate fills certificateId, which
    // addSequence reads further down. The first failure skips the rest, and AttributesPtr frees
    // what was added.
    if (!attributes || !signingCertificate(cert, certHash, certificateId) ||
        !addValue(attributes.get(), NID_pkcs9_contentType, V_ASN1_OBJECT,
                  OBJ_dup(value_->encapContentInfo->type), ASN1_OBJECT_free) ||
        !addValue(attributes.get(), NID_pkcs9_signingTime, timeType, time.release(),
                  ASN1_TIME_free) ||
        !addValue(attributes.get(), NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING,
                  octetsValue(digest, sizeof digest), ASN1_OCTET_STRING_free) ||
        !addSequence(attributes.get(), "1.2.840.113549.1.9.16.2.47", certificateId.data(),
                     certificateId.size()) ||
        (token != tokens_.end() && !addSequence(attributes.get(), OST_OID_CONTENT_TIMESTAMP,
                                                token->second.data(), token->second.size()))) {
        return OST_E_FAILED;
    }
    // The signature covers the attributes as a SET, not under the context tag they carry inside
    // the signer; signedAttributeBytes restores the same form for the check.
    der::Bytes signedBytes = der::encoded(attributes.get(), i2d_CmsAttributeSet);
    if (signedBytes.empty()) {
        return OST_E_FAILED;
    }
    uint8_t signature[VD_CP_MAX_SIGNATURE_SIZE];
    uint32_t signatureLength = 0;
    // The provider is handed a hash of the attribute bytes, while a signer object gets the bytes
    // themselves. The length a signer object reports is checked against the buffer before anything
    // is copied from it.
    if (privateKey) {
        VdCryptoProvider* p = provider();
        VdCurveParameters parameters;
        uint8_t hash[OST_HASH_SIZE];
        static const uint8_t zero[OST_KEY_SIZE] = {};
        // CRYPTO_memcmp takes the same time wherever the bytes differ, so the comparison tells
        // nothing about the private key through its timing.
        const bool inDevice = CRYPTO_memcmp(part.privateKey, zero, sizeof zero) == 0;
        if (!p || !p->ops->Sign) {
            return OST_E_NO_PROVIDER;
        }
        if (int32_t r = curveBlock(part.curve, parameters); r != OST_OK) {
            return r;
        }
        if (int32_t r = hashFor(part.curve, signedBytes.data(), signedBytes.size(), hash);
            r != OST_OK) {
            return r;
        }
        if (p->ops->Sign(p, &parameters, hash, inDevice ? nullptr : part.privateKey, signature,
                         sizeof signature, &signatureLength) != VD_CP_OK) {
            return OST_E_FAILED;
        }
    } else if (signer->ops->Sign(signer, signedBytes.data(),
                                 static_cast<uint32_t>(signedBytes.size()), signature,
                                 sizeof signature, &signatureLength) != 0 ||
               signatureLength > sizeof signature) {
        return OST_E_FAILED;
    }
    if (!ASN1_OCTET_STRING_set(info->signature, signature, static_cast<int>(signatureLength))) {
        return OST_E_MEMORY;
    }
    sk_X509_ATTRIBUTE_pop_free(info->signedAttrs, X509_ATTRIBUTE_free);
    info->signedAttrs = attributes.release();
    // Without this mark signedAttributeBytes would return the attributes of the old encoding, and
    // the new signature would not match them.
    info->enc.modified = 1; // the encoding kept from a decoding no longer holds
    // The token is now among the signed attributes. Dropping it here keeps it from being used
    // again.
    tokens_.erase(index);
    return OST_OK;
}

} // namespace ostrel
