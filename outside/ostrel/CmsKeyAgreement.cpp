// Enveloping by static-static key agreement: a fresh content key encrypts the content in
// GOST 28147 CFB, and for each recipient the crypto provider agrees a key-encryption key
// (cofactor DH, GOST 34.311 KDF over SharedInfo with a 64-byte random UKM) and wraps the
// content key with it; opening runs the same agreement from the other side. The content
// key and the plain content are wiped on every path.
#include "outside/ostrel/CmsEnvelopedData.h"

#include "outside/ostrel/Factory.h"

#include <openssl/objects.h>

#include <cstring>

namespace ostrel {

namespace {

// Builds and opens envelopes whose content key is wrapped separately for each recipient. The
// setters collect content, originator and recipients; encrypt checks them, encrypts the content
// once, wraps the one content key per recipient and installs the finished message in value_.
// decrypt takes one entry of such a message, checks that sender and algorithms fit, rebuilds the
// same shared info, unwraps the key and decrypts. The two directions must agree on shared info and
// S-box, so a change to either belongs in both.
constexpr size_t kUkmSize = 64;

// The destructor wipes the key on early error returns too, so no return path needs its own
// cleanup.
struct ContentKey {
    uint8_t bytes[VD_CP_KEY_SIZE] = {};
    ~ContentKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// A provider lacking one of the operations used here counts as no provider, which lets encrypt and
// decrypt call them without further null checks.
VdCryptoProvider* agreementProvider() {
    VdCryptoProvider* p = provider();
    return p && p->ops && p->ops->AgreeSend && p->ops->AgreeReceive && p->ops->Gamma &&
                   p->ops->RandomPreferred
               ? p
               : nullptr;
}

// ECC-CMS-SharedInfo { keyInfo { key wrap, NULL }, [0] ukm, [2] 00 00 01 00 }: the KDF's
// input after the shared secret.
der::Bytes sharedInfo(const ASN1_OCTET_STRING* ukm) {
    der::Bytes content = der::sequence({der::oid(kOidGost28147Wrap), der::Bytes{0x05, 0x00}});
    // With a 64-byte UKM this field takes 68 bytes: A0 42 around 04 40 and the UKM. Together with
    // 17 bytes of key info and 8 of key length, the whole structure is 95 bytes. A message without
    // a UKM simply omits the field.
    if (ukm) {
        der::Bytes entity =
            der::tlv(0xA0, der::octets(ASN1_STRING_get0_data(ukm),
                                       static_cast<size_t>(ASN1_STRING_length(ukm))));
        content.insert(content.end(), entity.begin(), entity.end());
    }
    // 256 as a big-endian 32-bit number, the size in bits of the key to derive.
    static const uint8_t keyBits[] = {0x00, 0x00, 0x01, 0x00};
    der::Bytes supplied = der::tlv(0xA2, der::octets(keyBits, sizeof keyBits));
    content.insert(content.end(), supplied.begin(), supplied.end());
    return der::tlv(0x30, content);
}

// An AlgorithmIdentifier with a SEQUENCE parameter given as DER.
X509_ALGOR* algorithmWith(const char* oid, const der::Bytes& parameters) {
    Owned<X509_ALGOR, X509_ALGOR_free> alg(X509_ALGOR_new());
    ASN1_OBJECT* object = OBJ_txt2obj(oid, 1);
    ASN1_STRING* value = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
    // X509_ALGOR_set0 takes over object and value only when it succeeds, so on any failure both
    // are still owned here and must be freed. The value holds the complete SEQUENCE, tag and
    // length included.
    if (!alg || !object || !value ||
        !ASN1_STRING_set(value, parameters.data(), static_cast<int>(parameters.size())) ||
        !X509_ALGOR_set0(alg.get(), object, V_ASN1_SEQUENCE, value)) {
        ASN1_OBJECT_free(object);
        ASN1_STRING_free(value);
        return nullptr;
    }
    return alg.release();
}

// The DER of an AlgorithmIdentifier's SEQUENCE parameter; false when it has none.
bool sequenceParameter(const X509_ALGOR* alg, const unsigned char*& data, long& length) {
    int type = 0;
    const void* value = nullptr;
    X509_ALGOR_get0(nullptr, &type, &value, alg);
    if (type != V_ASN1_SEQUENCE || !value) {
        return false;
    }
    const auto* string = static_cast<const ASN1_STRING*>(value);
    // data points into alg and is valid only while alg lives unchanged.
    data = ASN1_STRING_get0_data(string);
    length = ASN1_STRING_length(string);
    return true;
}

// The key-encryption algorithm must be cofactor DH with the GOST 34.311 KDF and the GOST
// 28147 key wrap.
bool profileKeyEncryption(const X509_ALGOR* alg) {
    const unsigned char* p = nullptr;
    long length = 0;
    if (!oidIs(alg->algorithm, kOidCofactorDh) || !sequenceParameter(alg, p, length)) {
        return false;
    }
    // The parameter of the agreement algorithm is itself an AlgorithmIdentifier, naming the key
    // wrap; trailing bytes after it make the decode fail.
    auto wrap =
        decodeExactly<X509_ALGOR, X509_ALGOR_free>(d2i_X509_ALGOR, p, static_cast<size_t>(length));
    return wrap && oidIs(wrap->algorithm, kOidGost28147Wrap);
}

// The IV and the packed S-box (hasSbox 0: the default) of the content encryption.
int32_t contentCipher(const X509_ALGOR* alg, uint8_t iv[VD_CP_IV_SIZE], uint8_t sbox[64],
                      bool& hasSbox) {
    const unsigned char* p = nullptr;
    long length = 0;
    // Another cipher is reported as unsupported, while a known cipher with malformed parameters is
    // a decoding error.
    if (!oidIs(alg->algorithm, kOidGost28147Cfb)) {
        return OST_E_UNSUPPORTED;
    }
    if (!sequenceParameter(alg, p, length)) {
        return OST_E_DECODE;
    }
    const unsigned char* start = p;
    Owned<CmsGost28147Parameters, CmsGost28147Parameters_free> parameters(
        d2i_CmsGost28147Parameters(nullptr, &p, length));
    // The lengths are checked before the copies below, which take fixed sizes from the message.
    // Bytes left after the parameters are refused as well.
    if (!parameters || p != start + length || ASN1_STRING_length(parameters->iv) != VD_CP_IV_SIZE ||
        (parameters->dke && ASN1_STRING_length(parameters->dke) != 64)) {
        return OST_E_DECODE;
    }
    std::memcpy(iv, ASN1_STRING_get0_data(parameters->iv), VD_CP_IV_SIZE);
    hasSbox = parameters->dke != nullptr;
    if (hasSbox) {
        // curveSbox reads the S-box from a curve, so a curve carrying nothing but the dke from the
        // message is enough to have it packed. Without a dke, sbox stays unset and callers must go
        // by hasSbox.
        OstCurve carrier{};
        carrier.hasDke = 1;
        std::memcpy(carrier.dke, ASN1_STRING_get0_data(parameters->dke), 64);
        curveSbox(carrier, sbox);
    }
    return OST_OK;
}

// True when the private part is all zero. Both callers then pass the provider a null private key
// instead of these bytes. CRYPTO_memcmp keeps the time of the comparison independent of the key.
bool inDevice(const OstKeyPart& part) {
    static const uint8_t zero[OST_KEY_SIZE] = {};
    return CRYPTO_memcmp(part.privateKey, zero, sizeof zero) == 0;
}

// A length of 0 gives a present but empty string, so an envelope of empty content still has its
// content field. The length must fit an int, which setContent ensures for the content.
ASN1_OCTET_STRING* octetsOf(const uint8_t* data, size_t length) {
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    if (value && !ASN1_OCTET_STRING_set(value, data, static_cast<int>(length))) {
        ASN1_OCTET_STRING_free(value);
        return nullptr;
    }
    return value;
}

// A recipient entry of the certificate with the wrapped key.
CmsRecipientEncryptedKey* recipientEntry(X509* cert, const uint8_t wrapped[44]) {
    Owned<CmsRecipientEncryptedKey, CmsRecipientEncryptedKey_free> entry(
        CmsRecipientEncryptedKey_new());
    CmsIssuerAndSerial* id = issuerAndSerialOf(cert);
    if (!entry || !id) {
        CmsIssuerAndSerial_free(id);
        return nullptr;
    }
    // The type has to be set along with the pointer, since it tells the template which member to
    // free. From here on the entry owns id.
    entry->rid->type = CMS_ID_ISSUER_SERIAL;
    entry->rid->value.issuerAndSerial = id;
    return ASN1_OCTET_STRING_set(entry->encryptedKey, wrapped, VD_CP_WRAPPED_KEY_SIZE)
               ? entry.release()
               : nullptr;
}

} // namespace

int32_t EnvelopedData::setContent(const char* contentType, const uint8_t* data, size_t length) {
    // Parsed only to refuse a bad OID early; encrypt parses the stored text again for the message.
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> type(OBJ_txt2obj(contentType, 1),
                                                                   ASN1_OBJECT_free);
    if (!type || length > 0x7fffffff) {
        return OST_E_ARGUMENT;
    }
    // Wiped before the assignment, because a larger content may move to a new buffer and leave the
    // old bytes behind in freed memory.
    plain_.wipe();
    plain_.bytes.assign(data, data + length);
    // A separate flag, since an empty plain_ may also be content that was set with length 0.
    plainSet_ = true;
    contentType_ = contentType;
    return OST_OK;
}

int32_t EnvelopedData::setOriginator(OstObject* privateKey, X509* cert) {
    // X509_up_ref comes last, so a reference is taken only when the other arguments are good;
    // originator_ then owns it.
    if (!privateKey || !cert || !X509_up_ref(cert)) {
        return OST_E_ARGUMENT;
    }
    originator_.reset(cert);
    // Taking the new reference before dropping the old one keeps the key alive when the same
    // object is set again.
    privateKey->ops->AddRef(privateKey);
    if (originatorKey_) {
        originatorKey_->ops->Release(originatorKey_);
    }
    originatorKey_ = privateKey;
    return OST_OK;
}

int32_t EnvelopedData::addRecipient(X509* cert) {
    if (!cert || !X509_up_ref(cert)) {
        return OST_E_ARGUMENT;
    }
    // Takes over the reference gained above. Duplicates are kept and each gets its own entry;
    // whether the curve fits is found out only in encrypt.
    recipients_.emplace_back(cert);
    return OST_OK;
}

// The new message is built aside and moved into value_ at the very end. An error return before
// that leaves the old message and all pending input in place, so the call can be repeated.
int32_t EnvelopedData::encrypt() {
    VdCryptoProvider* p = agreementProvider();
    if (!p) {
        return OST_E_NO_PROVIDER;
    }
    if (!plainSet_ || !originatorKey_ || !originator_ || recipients_.empty()) {
        return OST_E_EMPTY;
    }
    KeyPartCopy part;
    CurveKey senderKey;
    if (int32_t r = privateKeyPart(originatorKey_, true, part); r != OST_OK) {
        return r;
    }
    if (int32_t r = certificateKey(originator_.get(), true, senderKey); r != OST_OK) {
        return r;
    }
    // Recipients will agree with the public key in the originator's certificate, so a private key
    // of another pair would make a message they cannot open. Comparing the lengths first lets
    // memcmp cover both keys.
    if (part.publicKeyLength != senderKey.length ||
        std::memcmp(part.publicKey, senderKey.key, static_cast<size_t>(senderKey.length)) != 0) {
        return OST_E_CMS_KEY;
    }
    VdCurveParameters parameters;
    if (int32_t r = curveBlock(part.curve, parameters); r != OST_OK) {
        return r;
    }
    uint8_t dke[64];
    uint8_t sbox[64];
    // Two forms of one S-box: dke goes into the message, where even the default is written out,
    // and sbox is the packed form for the provider, which gets a null pointer for the default.
    curveDke(part.curve, dke);
    const bool ownSbox = curveSbox(part.curve, sbox);
    uint8_t ukm[kUkmSize];
    uint8_t iv[VD_CP_IV_SIZE];
    ContentKey key;
    // Drawn anew for each call. The UKM, IV and content key are shared by all recipients of the
    // message; only the wrapped key differs.
    if (p->ops->RandomPreferred(p, ukm, sizeof ukm) != VD_CP_OK ||
        p->ops->RandomPreferred(p, iv, sizeof iv) != VD_CP_OK ||
        p->ops->RandomPreferred(p, key.bytes, sizeof key.bytes) != VD_CP_OK) {
        return OST_E_FAILED;
    }
    std::vector<uint8_t> encrypted(plain_.bytes.size());
    // The output is as long as the input, so 100 bytes stay 100; empty content skips the cipher.
    // The cast to 32 bits loses nothing because setContent limits the length.
    if (!encrypted.empty() &&
        p->ops->Gamma(p, VD_CP_GAMMA_FEEDBACK, ownSbox ? sbox : nullptr, key.bytes, iv,
                      plain_.bytes.data(), static_cast<uint32_t>(encrypted.size()),
                      encrypted.data()) != VD_CP_OK) {
        return OST_E_FAILED;
    }

    Owned<CmsKeyAgreeRecipientInfo, CmsKeyAgreeRecipientInfo_free> agreement(
        CmsKeyAgreeRecipientInfo_new());
    CmsIssuerAndSerial* originatorId = issuerAndSerialOf(originator_.get());
    if (!agreement || !originatorId) {
        CmsIssuerAndSerial_free(originatorId);
        return OST_E_MEMORY;
    }
    agreement->originator->type = CMS_ID_ISSUER_SERIAL;
    agreement->originator->value.issuerAndSerial = originatorId;
    agreement->ukm = octetsOf(ukm, sizeof ukm);
    X509_ALGOR* keyEncryption = algorithmWith(
        kOidCofactorDh, der::sequence({der::oid(kOidGost28147Wrap), der::Bytes{0x05, 0x00}}));
    if (!agreement->ukm || !keyEncryption || !ASN1_INTEGER_set(agreement->version, 3)) {
        X509_ALGOR_free(keyEncryption);
        return OST_E_MEMORY;
    }
    // The new template already holds an empty algorithm, which must be freed before its pointer is
    // replaced.
    X509_ALGOR_free(agreement->keyEncryptionAlgorithm);
    agreement->keyEncryptionAlgorithm = keyEncryption;
    // Depends only on the UKM, so one copy serves all recipients. decrypt rebuilds it from the UKM
    // in the message and must arrive at the same bytes.
    const der::Bytes info = sharedInfo(agreement->ukm);
    for (const auto& recipient : recipients_) {
        CurveKey other;
        if (int32_t r = certificateKey(recipient.get(), true, other); r != OST_OK) {
            return r;
        }
        // One parameter block describes the curve for every agreement, so a recipient key on
        // another curve cannot take part, and a single one fails the whole call.
        if (!sameCurve(part.curve, other.curve)) {
            return OST_E_CMS_KEY;
        }
        uint8_t wrapped[VD_CP_WRAPPED_KEY_SIZE];
        if (p->ops->AgreeSend(p, &parameters, inDevice(part) ? nullptr : part.privateKey, other.key,
                              ownSbox ? sbox : nullptr, info.data(),
                              static_cast<uint32_t>(info.size()), key.bytes, wrapped) != VD_CP_OK) {
            return OST_E_FAILED;
        }
        CmsRecipientEncryptedKey* entry = recipientEntry(recipient.get(), wrapped);
        // The list owns the entry only after a successful push; until then it must be freed here.
        if (!entry || !sk_CmsRecipientEncryptedKey_push(agreement->recipientEncryptedKeys, entry)) {
            CmsRecipientEncryptedKey_free(entry);
            return OST_E_MEMORY;
        }
    }

    EnvelopedDataPtr built(CmsEnvelopedData_new());
    Owned<CmsRecipientInfo, CmsRecipientInfo_free> recipientInfo(CmsRecipientInfo_new());
    der::Bytes cipherParameters = der::sequence({der::octets(iv, sizeof iv), der::octets(dke, 64)});
    X509_ALGOR* cipher = algorithmWith(kOidGost28147Cfb, cipherParameters);
    if (!built || !recipientInfo || !cipher || !ASN1_INTEGER_set(built->version, 2)) {
        X509_ALGOR_free(cipher);
        return OST_E_MEMORY;
    }
    CmsEncryptedContentInfo& content = *built->encryptedContentInfo;
    X509_ALGOR_free(content.algorithm);
    content.algorithm = cipher;
    ASN1_OBJECT_free(content.type);
    content.type = OBJ_txt2obj(contentType_.c_str(), 1);
    content.content = octetsOf(encrypted.data(), encrypted.size());
    recipientInfo->type = CMS_RECIPIENT_KEY_AGREE;
    recipientInfo->value.keyAgree = agreement.release();
    // The push stands last in the condition, so when this branch is taken recipientInfo has not
    // been handed over and its owner still frees it.
    if (!content.type || !content.content ||
        !sk_CmsRecipientInfo_push(built->recipientInfos, recipientInfo.get())) {
        return OST_E_MEMORY;
    }
    // The list owns the info now; without the release it would be freed twice.
    recipientInfo.release();
    value_ = std::move(built);
    // The message is complete, so the originator key reference and the plain content are dropped,
    // and another encrypt needs all inputs set again.
    forgetOriginator();
    recipients_.clear();
    return OST_OK;
}

// Leaves the object unchanged and writes out only on full success. What the message states is
// checked before the private key is read.
int32_t EnvelopedData::decrypt(int32_t index, OstObject* privateKey, X509* sender,
                               SecretBytes& out) const {
    VdCryptoProvider* p = agreementProvider();
    Entry found;
    if (!p) {
        return OST_E_NO_PROVIDER;
    }
    // entry also fails when there is no message, so value_ is non-null in the code below.
    if (!entry(index, found) || !sender) {
        return OST_E_ARGUMENT;
    }
    const CmsOriginator& originator = *found.agreement->originator;
    if (originator.type == CMS_ID_PUBLIC_KEY) {
        return OST_E_UNSUPPORTED; // an ephemeral key is no static-static agreement
    }
    // The sender's public key enters the agreement, so the certificate supplied has to be the one
    // the message names, by issuer and serial or by key identifier.
    if (originator.type == CMS_ID_ISSUER_SERIAL
            ? !namesCertificate(originator.value.issuerAndSerial, sender)
            : !hasKeyId(sender, originator.value.keyId)) {
        return OST_E_CMS_ORIGINATOR;
    }
    if (!profileKeyEncryption(found.agreement->keyEncryptionAlgorithm)) {
        return OST_E_UNSUPPORTED;
    }
    // AgreeReceive gets this buffer as a bare pointer without a length, so its size must be
    // settled here.
    if (ASN1_STRING_length(found.key->encryptedKey) != VD_CP_WRAPPED_KEY_SIZE) {
        return OST_E_DECODE;
    }
    const CmsEncryptedContentInfo& content = *value_->encryptedContentInfo;
    uint8_t iv[VD_CP_IV_SIZE];
    uint8_t sbox[64];
    bool ownSbox = false;
    // The S-box found here serves both the key agreement and the content, just as encrypt uses one
    // S-box for both.
    if (int32_t r = contentCipher(content.algorithm, iv, sbox, ownSbox); r != OST_OK) {
        return r;
    }
    if (!content.content) {
        return OST_E_CMS_NO_CONTENT;
    }
    KeyPartCopy part;
    CurveKey senderKey;
    VdCurveParameters parameters;
    if (int32_t r = privateKeyPart(privateKey, true, part); r != OST_OK) {
        return r;
    }
    if (int32_t r = certificateKey(sender, true, senderKey); r != OST_OK) {
        return r;
    }
    // Private key and sender key must share a domain, as the provider receives a single parameter
    // block for both.
    if (!sameCurve(part.curve, senderKey.curve)) {
        return OST_E_CMS_KEY;
    }
    if (int32_t r = curveBlock(part.curve, parameters); r != OST_OK) {
        return r;
    }
    const der::Bytes info = sharedInfo(found.agreement->ukm);
    ContentKey key;
    const int32_t agreed = p->ops->AgreeReceive(
        p, &parameters, inDevice(part) ? nullptr : part.privateKey, senderKey.key,
        ownSbox ? sbox : nullptr, info.data(), static_cast<uint32_t>(info.size()),
        ASN1_STRING_get0_data(found.key->encryptedKey), key.bytes);
    if (agreed != VD_CP_OK) {
        // The provider's hash error gets its own result, so a caller can tell it from other
        // failures of the agreement.
        return agreed == VD_CP_E_HASH ? OST_E_BAD_SIGNATURE : OST_E_FAILED;
    }
    SecretBytes plain(static_cast<size_t>(ASN1_STRING_length(content.content)));
    if (!plain.bytes.empty() &&
        p->ops->Gamma(p, VD_CP_GAMMA_FEEDBACK | VD_CP_DECRYPT, ownSbox ? sbox : nullptr, key.bytes,
                      iv, ASN1_STRING_get0_data(content.content),
                      static_cast<uint32_t>(plain.bytes.size()), plain.bytes.data()) != VD_CP_OK) {
        return OST_E_FAILED;
    }
    // Any old content in out is wiped before the swap, so the local buffer receives an empty
    // vector and out ends up with the whole decrypted content.
    out.wipe();
    out.bytes.swap(plain.bytes);
    return OST_OK;
}

} // namespace ostrel
