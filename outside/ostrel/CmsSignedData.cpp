// The signed-data object: decoding and encoding of the ContentInfo and the bare
// SignedData, the certificate set, changes in place, and what a signer says about itself.
#include "outside/ostrel/CmsSignedData.h"

#include "outside/ostrel/Certificate.h"

#include <openssl/objects.h>
#include <openssl/ts.h>

#include <climits>
#include <cstring>

namespace ostrel {

// Holds one CMS SignedData for either interface: the iid given to the constructor picks the
// operations table, and later how strictly signer versions are checked and which elements of the
// certificate set are listed. Input goes from decode through contentOf to decodeBare, which fills
// value_ once its checks have passed; encode goes back through encodeBare. Pointers from signer,
// certificateAt and content lead into the object's own memory, so they last only until that part
// is changed. listed_ holds positions in value_'s certificate set, so indexSet must follow each
// change of the set. signerFields reads one signer and decodes a time-stamp token inside it as a
// second SignedMessage.
SignedMessage::SignedMessage(int32_t iid)
    : Object(iid == OST_IID_SIGNED_DATA ? &kSignedDataOps.bundle.base : &kCmsSignedDataOps.base,
             iid == OST_IID_SIGNED_DATA ? OST_IID_SIGNED_DATA : OST_IID_CMS_SIGNED_DATA) {}

SignedMessage::~SignedMessage() = default;

int32_t SignedMessage::decode(const Blob* der) {
    ContentInfoPtr info;
    const uint8_t* inner = nullptr;
    size_t length = 0;
    const int32_t r = contentOf(der, OST_OID_SIGNED_DATA, info, inner, length);
    return r == OST_OK ? decodeBare(inner, length) : r;
}

namespace {

long longLength(size_t length) {
    // ASN1_get_object takes a long, which on some platforms is narrower than size_t; a plain cast
    // there could turn a large length negative.
    return length > LONG_MAX ? LONG_MAX : static_cast<long>(length);
}

// The elements of the certificate set [0] of a SignedData's BER, counted without decoding
// any and no further than one past limit; 0 when there is no set or the bytes do not parse
// that far (the decoder then judges them).
size_t certificateSetSize(const uint8_t* data, size_t length, size_t limit) {
    const unsigned char* p = data;
    long content = 0;
    int tag = 0;
    int cls = 0;
    // ASN1_get_object moves p past the header and sets 0x80 in its result when the header is
    // malformed or its content would run past the given length.
    int flags = ASN1_get_object(&p, &content, &tag, &cls, longLength(length));
    if ((flags & 0x80) || tag != V_ASN1_SEQUENCE || !(flags & V_ASN1_CONSTRUCTED)) {
        return 0;
    }
    size_t at = static_cast<size_t>(p - data);
    bool indefinite = false;
    for (int skipped = 0; skipped < 3; ++skipped) { // version, digestAlgorithms, content
        size_t size = 0;
        if (at >= length || !berElement(data + at, length - at, size, indefinite)) {
            return 0;
        }
        at += size;
    }
    // 0xA0 is the constructed context tag [0]. The set is optional, so another tag here, or the
    // end of the data, means that there are no certificates to count.
    if (at >= length || data[at] != 0xA0) {
        return 0;
    }
    p = data + at;
    flags = ASN1_get_object(&p, &content, &tag, &cls, longLength(length - at));
    if (flags & 0x80) {
        return 0;
    }
    // 0x21 is the constructed bit 0x20 together with 0x01, by which ASN1_get_object reports an
    // indefinite length; content says nothing about the size then.
    const bool open = flags == 0x21; // indefinite: elements up to the end-of-contents
    at = static_cast<size_t>(p - data);
    const size_t end = open ? length : at + static_cast<size_t>(content);
    size_t count = 0;
    // Stops one element past limit, so with a limit of 4 a set of 9 elements gives 5, enough for
    // the caller to refuse it. In the indefinite form two zero bytes end the set.
    while (at < end && count <= limit && !(open && end - at >= 2 && !data[at] && !data[at + 1])) {
        size_t size = 0;
        if (!berElement(data + at, end - at, size, indefinite)) {
            return 0;
        }
        at += size;
        ++count;
    }
    return count;
}

} // namespace

int32_t SignedMessage::decodeBare(const uint8_t* data, size_t length) {
    // A set past the bound is refused before anything of it is decoded: its elements would
    // each cost an allocation here and a decoding attempt in every look-up of a signer.
    if (certificateSetSize(data, length, OST_CERTIFICATE_SET_MAX) > OST_CERTIFICATE_SET_MAX) {
        return OST_E_TOO_MANY;
    }
    // The result stays in a local until each check below has passed, so refused input leaves the
    // SignedData held before as it was.
    auto decoded =
        decodeExactly<CmsSignedData, CmsSignedData_free>(d2i_CmsSignedData, data, length);
    if (!decoded) {
        return OST_E_DECODE;
    }
    // Counted again on the decoded set, because certificateSetSize gives 0 for data it could not
    // walk through, and that passes the first check.
    if (sk_ASN1_TYPE_num(decoded->certificates) > OST_CERTIFICATE_SET_MAX) {
        return OST_E_TOO_MANY;
    }
    for (int i = 0; i < sk_CmsSignerInfo_num(decoded->signerInfos); ++i) {
        CmsSignerInfo* info = sk_CmsSignerInfo_value(decoded->signerInfos, i);
        // Tokens and bundles are read strictly: version 1 goes with a signer named by issuer
        // and serial, 3 with one named by key identifier (RFC 5652). Messages of peers are
        // read whatever version their signers give.
        if (iid() == OST_IID_SIGNED_DATA &&
            ASN1_INTEGER_get(info->version) != (info->sid->type == CMS_ID_KEY_ID ? 3 : 1)) {
            return OST_E_DECODE;
        }
        // A signer written with indefinite lengths encodes as DER, not as it came.
        size_t size = 0;
        bool indefinite = false;
        if (info->enc.enc &&
            (!berElement(info->enc.enc, static_cast<size_t>(info->enc.len), size, indefinite) ||
             indefinite)) {
            // OpenSSL writes the saved bytes again while modified is 0; setting it makes the
            // encoder build the signer from its fields.
            info->enc.modified = 1;
        }
    }
    value_ = std::move(decoded);
    // The positions in listed_ still belong to the set just replaced. The held content and the
    // waiting tokens below belong to the earlier message too, and must not be carried over to this
    // one.
    indexSet();
    heldContent_.wipe();
    heldSet_ = false;
    tokens_.clear();
    return OST_OK;
}

int32_t SignedMessage::encodeBare(der::Bytes& out) {
    if (!value_) {
        return OST_E_EMPTY;
    }
    out = der::encoded(value_.get(), i2d_CmsSignedData);
    // A SignedData never encodes to zero bytes, so an empty result can only mean that the encoder
    // failed.
    return out.empty() ? OST_E_FAILED : OST_OK;
}

int32_t SignedMessage::encode(Blob* out) {
    der::Bytes bare;
    const int32_t r = encodeBare(bare);
    return r == OST_OK ? contentInfoBlob(OST_OID_SIGNED_DATA, bare, out) : r;
}

// An index out of range gives nullptr rather than an error, so callers can loop until nullptr, and
// tokenFields can ask for signer 1 to learn whether there is more than one. The signer stays owned
// by value_ and is freed by a new decode or by replaceSigner.
CmsSignerInfo* SignedMessage::signer(int32_t index) const {
    if (!value_ || index < 0 || index >= sk_CmsSignerInfo_num(value_->signerInfos)) {
        return nullptr;
    }
    return sk_CmsSignerInfo_value(value_->signerInfos, index);
}

bool SignedMessage::content(const uint8_t*& data, size_t& length) const {
    // Carried content goes before held content. Content that is there but empty still gives true,
    // with length 0; on false neither output is written.
    if (value_ && value_->encapContentInfo->content) {
        data = ASN1_STRING_get0_data(value_->encapContentInfo->content);
        length = static_cast<size_t>(ASN1_STRING_length(value_->encapContentInfo->content));
        return true;
    }
    if (value_ && heldSet_) {
        data = heldContent_.bytes.data();
        length = heldContent_.bytes.size();
        return true;
    }
    return false;
}

void SignedMessage::indexSet() {
    listed_.clear();
    const bool every = iid() == OST_IID_SIGNED_DATA;
    // sk_ASN1_TYPE_num gives -1 for a null set, so the loop does not run when the field is absent.
    const int count = value_ ? sk_ASN1_TYPE_num(value_->certificates) : 0;
    for (int i = 0; i < count; ++i) {
        // Take a set of a certificate, a tagged other choice and a certificate: a message lists
        // positions 0 and 2, a bundle 0, 1 and 2. Index 1 therefore means position 2 in the
        // message and position 1 in the bundle.
        if (every || sk_ASN1_TYPE_value(value_->certificates, i)->type == V_ASN1_SEQUENCE) {
            listed_.push_back(i);
        }
    }
}

int SignedMessage::elementAt(int32_t index) const {
    if (!value_ || index < 0 || static_cast<size_t>(index) >= listed_.size()) {
        return -1;
    }
    return listed_[static_cast<size_t>(index)];
}

const ASN1_STRING* SignedMessage::certificateAt(int32_t index) const {
    const int at = elementAt(index);
    const ASN1_TYPE* element = at < 0 ? nullptr : sk_ASN1_TYPE_value(value_->certificates, at);
    // OpenSSL keeps a SEQUENCE held in an ASN1_TYPE as its whole encoding, tag and length
    // included, so the string can be decoded as a certificate directly. In a message nullptr marks
    // the end of the list; in a bundle it can also stand for an element of another choice.
    return element && element->type == V_ASN1_SEQUENCE ? element->value.sequence : nullptr;
}

int32_t SignedMessage::certificate(int32_t index, Blob* out) const {
    const int at = elementAt(index);
    if (at < 0) {
        return OST_ABSENT;
    }
    // A certificate's whole element as it came; another choice of the set as it encodes.
    const der::Bytes bytes =
        der::encoded(sk_ASN1_TYPE_value(value_->certificates, at), i2d_ASN1_TYPE);
    return bytes.empty() ? OST_E_FAILED : blobOf(bytes, out);
}

int32_t SignedMessage::certificateCount() const {
    return value_ ? static_cast<int32_t>(listed_.size()) : 0;
}

int32_t SignedMessage::removeCertificate(int32_t index) {
    const int at = elementAt(index);
    if (at < 0) {
        return OST_ABSENT;
    }
    // The delete only takes the element off the stack and returns it; the free around it releases
    // it. Later elements move down by one, so with positions 0 and 2 listed, removing index 0
    // leaves the second certificate at position 1 until indexSet lists it again.
    ASN1_TYPE_free(sk_ASN1_TYPE_delete(value_->certificates, at));
    if (sk_ASN1_TYPE_num(value_->certificates) == 0) { // an empty set is left out
        sk_ASN1_TYPE_free(value_->certificates);
        // The null pointer marks the field as absent, and addCertificate makes a new stack when it
        // finds it so.
        value_->certificates = nullptr;
    }
    indexSet();
    return OST_OK;
}

int32_t SignedMessage::makeEmpty() {
    SignedDataPtr empty(CmsSignedData_new());
    if (!empty || !ASN1_INTEGER_set(empty->version, 1)) {
        return OST_E_MEMORY;
    }
    ASN1_OBJECT_free(empty->encapContentInfo->type);
    // The 1 makes OBJ_txt2obj accept dotted numbers only, not names.
    empty->encapContentInfo->type = OBJ_txt2obj(OST_OID_DATA, 1);
    if (!empty->encapContentInfo->type) {
        return OST_E_MEMORY;
    }
    // Replaces whatever was held, so callers come here only when value_ is null. It is set last,
    // and a failed allocation above leaves the object empty.
    value_ = std::move(empty);
    indexSet();
    return OST_OK;
}

int32_t SignedMessage::addCertificate(const uint8_t* der, size_t length) {
    const unsigned char* p = der;
    // Parsed only to make sure that the bytes are one certificate with nothing after it. What goes
    // into the set is the bytes given, not a new encoding, so the signature still covers what its
    // issuer signed.
    Owned<X509, X509_free> cert(d2i_X509(nullptr, &p, static_cast<long>(length)));
    if (!cert || p != der + length) {
        return OST_E_DECODE;
    }
    if (!value_) {
        if (int32_t r = makeEmpty(); r != OST_OK) {
            return r;
        }
    }
    // The same bound as in decodeBare, so that a set grown here can be decoded again. Duplicates
    // are not looked for: a certificate added twice takes two places.
    if (sk_ASN1_TYPE_num(value_->certificates) >= OST_CERTIFICATE_SET_MAX) {
        return OST_E_TOO_MANY;
    }
    if (!value_->certificates && !(value_->certificates = sk_ASN1_TYPE_new_null())) {
        return OST_E_MEMORY;
    }
    Owned<ASN1_TYPE, ASN1_TYPE_free> element(ASN1_TYPE_new());
    ASN1_STRING* bytes = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
    // bytes has no owner until ASN1_TYPE_set hands it to element, so this path must free it by
    // hand.
    if (!element || !bytes || !ASN1_STRING_set(bytes, der, static_cast<int>(length))) {
        ASN1_STRING_free(bytes);
        return OST_E_MEMORY;
    }
    ASN1_TYPE_set(element.get(), V_ASN1_SEQUENCE, bytes);
    if (!sk_ASN1_TYPE_push(value_->certificates, element.get())) {
        return OST_E_MEMORY;
    }
    // The stack owns the element only after a successful push; releasing it earlier would leak it
    // on failure, and not releasing it would free it twice.
    element.release();
    indexSet();
    return OST_OK;
}

int32_t SignedMessage::setEncapsulated(const char* contentType, const uint8_t* data, size_t length,
                                       bool carried) {
    Owned<ASN1_OBJECT, ASN1_OBJECT_free> type(OBJ_txt2obj(contentType, 1));
    // ASN1_OCTET_STRING_set takes an int, so 2147483647 bytes is the most it can be given.
    if (!type || length > 0x7fffffff) {
        return OST_E_ARGUMENT;
    }
    // With carried false the content stays null and data is not read; with carried true and length
    // 0 an empty but present content is made. Type and content are both ready before value_ is
    // touched, so a failure leaves the old pair in place.
    Owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free> content(carried ? ASN1_OCTET_STRING_new()
                                                                     : nullptr);
    if (carried &&
        (!content || !ASN1_OCTET_STRING_set(content.get(), data, static_cast<int>(length)))) {
        return OST_E_MEMORY;
    }
    if (!value_) {
        if (int32_t r = makeEmpty(); r != OST_OK) {
            return r;
        }
    }
    CmsEncapContentInfo* encapsulated = value_->encapContentInfo;
    ASN1_OBJECT_free(encapsulated->type);
    encapsulated->type = type.release();
    ASN1_OCTET_STRING_free(encapsulated->content);
    encapsulated->content = content.release();
    // content() falls back on the held bytes when nothing is carried, so bytes from an earlier
    // build would otherwise pass for the content of this one.
    heldContent_.wipe();
    heldSet_ = false;
    return OST_OK;
}

int32_t SignedMessage::appendSigner(const der::Bytes& signerDer,
                                    const der::Bytes& digestAlgorithm) {
    auto info = decodeExactly<CmsSignerInfo, CmsSignerInfo_free>(
        d2i_CmsSignerInfo, signerDer.data(), signerDer.size());
    // Unlike addCertificate and setEncapsulated this makes no empty SignedData, so one must be
    // decoded or built first.
    if (!info || !value_) {
        return OST_E_FAILED;
    }
    bool listed = false;
    for (int i = 0; i < sk_X509_ALGOR_num(value_->digestAlgorithms) && !listed; ++i) {
        // Algorithms are compared by their encodings, so the same digest with NULL parameters and
        // with none counts as two and gets listed twice.
        listed = der::encoded(sk_X509_ALGOR_value(value_->digestAlgorithms, i), i2d_X509_ALGOR) ==
                 digestAlgorithm;
    }
    if (!listed) {
        auto algorithm = decodeExactly<X509_ALGOR, X509_ALGOR_free>(
            d2i_X509_ALGOR, digestAlgorithm.data(), digestAlgorithm.size());
        if (!algorithm || !sk_X509_ALGOR_push(value_->digestAlgorithms, algorithm.get())) {
            return OST_E_FAILED;
        }
        algorithm.release();
    }
    if (!sk_CmsSignerInfo_push(value_->signerInfos, info.get())) {
        return OST_E_MEMORY;
    }
    info.release();
    return OST_OK;
}

int32_t SignedMessage::replaceSigner(int32_t index, const der::Bytes& signerDer) {
    auto info = decodeExactly<CmsSignerInfo, CmsSignerInfo_free>(
        d2i_CmsSignerInfo, signerDer.data(), signerDer.size());
    if (!info || !signer(index)) {
        return OST_E_FAILED;
    }
    // The old signer must be fetched before the set overwrites its slot, as nothing else points to
    // it. Pointers to it obtained earlier are invalid after this call.
    CmsSignerInfo* replaced = signer(index);
    sk_CmsSignerInfo_set(value_->signerInfos, index, info.release());
    CmsSignerInfo_free(replaced);
    return OST_OK;
}

int32_t attributeValue(const STACK_OF(X509_ATTRIBUTE) * attributes, const char* oid,
                       const ASN1_TYPE** value) {
    *value = nullptr;
    int found = 0;
    // A null attribute set counts as -1 and ends as OST_ABSENT. The search goes on after a match
    // to find a second one; *value may then still point at the first, so use it only on OST_OK. It
    // points into the attributes and must not be freed.
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(attributes); ++i) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, i);
        if (!oidIs(X509_ATTRIBUTE_get0_object(attribute), oid)) {
            continue;
        }
        if (++found > 1 || X509_ATTRIBUTE_count(attribute) != 1) {
            return OST_E_DECODE;
        }
        *value = X509_ATTRIBUTE_get0_type(attribute, 0);
    }
    return found ? OST_OK : OST_ABSENT;
}

namespace {

// The signer and serial of a time-stamp token: a ContentInfo of signed data with one
// signer over a TSTInfo.
int32_t tokenFields(const ASN1_STRING* token, OstSignerFields& out) {
    // Made with the default iid, so the stricter version check for tokens in decodeBare does not
    // apply here.
    SignedMessage parsed;
    Blob der{ASN1_STRING_length(token), const_cast<uint8_t*>(ASN1_STRING_get0_data(token))};
    const CmsSignerInfo* signer = parsed.decode(&der) == OST_OK ? parsed.signer(0) : nullptr;
    if (!signer || parsed.signer(1) || !parsed.value()->encapContentInfo->content) {
        return OST_E_DECODE;
    }
    // A token signer named by key identifier is accepted too; the issuer and serial fields then
    // keep the zeros set by signerFields.
    if (signer->sid->type == CMS_ID_ISSUER_SERIAL &&
        putIssuerAndSerial(signer->sid->value.issuerAndSerial, out.tokenSigner,
                           out.tokenSignerSerial) != OST_OK) {
        return OST_E_DECODE;
    }
    const ASN1_OCTET_STRING* content = parsed.value()->encapContentInfo->content;
    const unsigned char* p = ASN1_STRING_get0_data(content);
    Owned<TS_TST_INFO, TS_TST_INFO_free> info(
        d2i_TS_TST_INFO(nullptr, &p, ASN1_STRING_length(content)));
    if (!info || !serialBytes(TS_TST_INFO_get_serial(info.get()), out.tokenSerial)) {
        return OST_E_DECODE;
    }
    return OST_OK;
}

} // namespace

bool signerNames(const CmsSignerInfo& signer, X509* cert) {
    if (signer.sid->type == CMS_ID_ISSUER_SERIAL) {
        return namesCertificate(signer.sid->value.issuerAndSerial, cert);
    }
    return hasKeyId(cert, signer.sid->value.keyId);
}

int32_t signerFields(const CmsSignerInfo& signer, OstSignerFields& out) {
    // Cleared first, so a part that is absent reads as zero with its flag at 0. After an error the
    // fields may be partly filled.
    out = OstSignerFields{};
    if (signer.sid->type == CMS_ID_ISSUER_SERIAL) {
        if (int32_t r =
                putIssuerAndSerial(signer.sid->value.issuerAndSerial, out.issuer, out.serial);
            r != OST_OK) {
            return r;
        }
    } else {
        out.byKeyId = 1;
        if (int32_t r = putKeyIdBytes(signer.sid->value.keyId, out.keyId); r != OST_OK) {
            return r;
        }
    }
    if (!signer.signedAttrs) {
        return OST_OK;
    }
    out.signedAttributes = 1;
    const ASN1_TYPE* value = nullptr;
    int32_t r = attributeValue(signer.signedAttrs, "1.2.840.113549.1.9.5", &value);
    if (r == OST_OK) {
        // Both time types are ASN1_STRINGs behind the same union pointer, so utctime reaches
        // either of them; the type check keeps other values away from timeOf.
        if ((value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME) ||
            !timeOf(value->value.utctime, &out.signingTime)) {
            return OST_E_DECODE;
        }
        out.signingTimePresent = 1;
    } else if (r != OST_ABSENT) {
        return r;
    }
    r = attributeValue(signer.signedAttrs, OST_OID_CONTENT_TIMESTAMP, &value);
    if (r == OST_OK) {
        if (value->type != V_ASN1_SEQUENCE) {
            return OST_E_DECODE;
        }
        if (int32_t t = tokenFields(value->value.sequence, out); t != OST_OK) {
            return t;
        }
        out.tokenPresent = 1;
    } else if (r != OST_ABSENT) {
        return r;
    }
    r = attributeValue(signer.signedAttrs, "1.2.840.113549.1.9.16.2.47", &value);
    // Only the presence of the attribute, once and with one value, is recorded; its value is not
    // read here.
    if (r == OST_OK) {
        out.certificateHashPresent = 1;
    } else if (r != OST_ABSENT) {
        return r;
    }
    return OST_OK;
}

} // namespace ostrel
