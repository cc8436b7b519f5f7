// The SignedData class through its interface of time-stamp tokens and certificate bundles
// (OstrelTsp.h): its certificate set, its signers (read, checked with a key, added) and its
// encapsulated content. A signer added or given an unsigned attribute here is written by
// hand as DER and kept as written, so the signed attributes of a signer never change.
#include "outside/ostrel/CmsSignedData.h"

#include "outside/ostrel/Certificate.h"
#include "outside/ostrel/Factory.h"
#include "outside/ostrel/Keys.h"
#include "outside/ostrel/NameText.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace ostrel {

namespace {

using der::Bytes;

// Implements the operations table of the SignedData interface on top of SignedMessage, which holds
// OpenSSL ASN.1 structures. An operation casts the object, checks its arguments, and in most cases
// does its work inside guarded. Verification ties the content to the signed attributes by type and
// hash and then checks the signature over those attributes; adding a signer goes the opposite way,
// from hashes through sorted attributes to the Sign callback and a finished SignerInfo. Both
// adding operations build DER as byte strings and hand it to SignedMessage, which takes it in
// through appendSigner or replaceSigner.
constexpr char kOidContentType[] = "1.2.840.113549.1.9.3";
constexpr char kOidMessageDigest[] = "1.2.840.113549.1.9.4";
constexpr char kOidSigningTime[] = "1.2.840.113549.1.9.5";
constexpr char kOidSigningCertificate[] = "1.2.840.113549.1.9.16.2.12";
constexpr char kOidSigningCertificateV2[] = "1.2.840.113549.1.9.16.2.47";
constexpr char kOidSha1[] = "1.3.14.3.2.26";
constexpr char kOidSha256[] = "2.16.840.1.101.3.4.2.1";

void append(Bytes& to, const Bytes& part) {
    to.insert(to.end(), part.begin(), part.end());
}

// Needs a blob that validBlob has accepted: a negative length would give a reversed range. Null
// data with length 0 yields empty bytes.
Bytes blobBytes(const Blob& blob) {
    return Bytes(blob.Data, blob.Data + blob.Length);
}

// Null data is allowed only together with length 0, so an empty blob passes. Callers that need at
// least one byte test the length themselves.
bool validBlob(const Blob* blob) {
    return blob && blob->Length >= 0 && (blob->Length == 0 || blob->Data);
}

SignedMessage* dataOf(OstObject* self) {
    return as<SignedMessage>(self);
}

// The object when it holds a SignedData.
SignedMessage* filled(OstObject* self) {
    // Used where the code goes on to dereference value(); a plain dataOf result may still be an
    // object that holds nothing.
    SignedMessage* data = dataOf(self);
    return data && data->value() ? data : nullptr;
}

// Gives nullptr both for an unsuitable object and for an index without a signer, so callers report
// either case as OST_E_ARGUMENT.
const CmsSignerInfo* signerOf(OstObject* self, int32_t index) {
    SignedMessage* data = dataOf(self);
    return data ? data->signer(index) : nullptr;
}

// The first value of the first attribute of that OID among the signed (or unsigned) ones;
// nullptr without one.
const ASN1_TYPE* firstValue(const CmsSignerInfo& s, bool signedOne, const char* oid) {
    // The list is null when the signer has no such attributes; sk_X509_ATTRIBUTE_num then returns
    // -1 and the loop does not run.
    const STACK_OF(X509_ATTRIBUTE)* list = signedOne ? s.signedAttrs : s.unsignedAttrs;
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(list); ++i) {
        X509_ATTRIBUTE* a = sk_X509_ATTRIBUTE_value(list, i);
        if (oidIs(X509_ATTRIBUTE_get0_object(a), oid)) {
            // The result belongs to the signer and must not be freed. It is nullptr as well when
            // the attribute has an empty value set, which callers treat like a missing attribute.
            return X509_ATTRIBUTE_get0_type(a, 0);
        }
    }
    return nullptr;
}

// The value's whole element.
Bytes valueDer(const ASN1_TYPE* value) {
    // Null becomes empty bytes, which callers read as absent or undecodable, so no separate null
    // test is needed before the call.
    return value ? der::encoded(value, i2d_ASN1_TYPE) : Bytes();
}

// The content of an INTEGER as it encodes (two's complement).
Bytes integerContent(const ASN1_INTEGER* value) {
    // OpenSSL stores the magnitude and the sign apart, so the value is encoded and its header
    // taken off again. 200 encodes as 02 02 00 C8 and gives 00 C8, with the zero that keeps it
    // positive.
    const Bytes whole = der::encoded(value, i2d_ASN1_INTEGER);
    const uint8_t* c = nullptr;
    size_t n = 0;
    return der::onlyElement(0x02, whole.data(), whole.size(), c, n) ? Bytes(c, c + n) : Bytes();
}

// The digest of data by the algorithm's OID: GOST 34.311 through the crypto provider,
// SHA-1 and SHA-256 (certificate hashes of other implementations) through OpenSSL.
int32_t digest(const std::string& oid, const uint8_t* data, size_t length, Bytes& out) {
    if (oid == OST_OID_GOST34311) {
        out.resize(OST_HASH_SIZE);
        return hashBytes(data, length, out.data());
    }
    // An OID outside these three gives OST_E_UNSUPPORTED, which lets a caller tell an unknown
    // algorithm from a hash that does not match.
    const EVP_MD* md = oid == kOidSha1 ? EVP_sha1() : oid == kOidSha256 ? EVP_sha256() : nullptr;
    if (!md) {
        return OST_E_UNSUPPORTED;
    }
    // Sized for the largest digest first and cut to the real length afterwards, 20 bytes for SHA-1
    // and 32 for SHA-256. Callers compare sizes, so the cut matters.
    out.resize(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    if (!EVP_Digest(data, length, out.data(), &n, md, nullptr)) {
        return OST_E_FAILED;
    }
    out.resize(n);
    return OST_OK;
}

// The attribute bytes of SignerInfos written here: a SET OF Attribute content, read and
// written by hand so that values and their order stay as they were written.
struct Attribute {
    std::string oid;
    std::vector<Bytes> values; // each value's whole element
};

// Accepts a run of SEQUENCEs, each exactly one OID followed by one SET, and appends them to out.
// On false, out may hold the attributes read so far, so the caller has to discard it.
bool parseAttributes(const uint8_t* content, size_t length, std::vector<Attribute>& out) {
    der::Reader reader(content, length);
    while (!reader.atEnd()) {
        const uint8_t* c = nullptr;
        size_t n = 0;
        if (!reader.next(0x30, c, n)) {
            return false;
        }
        der::Reader attribute(c, n);
        Attribute a;
        if (!attribute.next(0x06, c, n)) {
            return false;
        }
        a.oid = der::oidText(c, n);
        if (a.oid.empty() || !attribute.next(0x31, c, n) || !attribute.atEnd() ||
            !der::elements(c, n, a.values)) {
            return false;
        }
        out.push_back(std::move(a));
    }
    return true;
}

// DER SET OF order: encodings compared as octet strings, the shorter padded with zeros.
bool derLess(const Bytes& a, const Bytes& b) {
    // Compares up to the longer length: for 04 01 and 04 01 05 the third step sees 0 against 5,
    // and the shorter goes first.
    size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        uint8_t x = i < a.size() ? a[i] : 0;
        uint8_t y = i < b.size() ? b[i] : 0;
        if (x != y) {
            return x < y;
        }
    }
    return false;
}

// The content of a SET OF in DER order.
Bytes setOf(std::vector<Bytes> elements) {
    // The vector was taken by value, so the caller's order is not disturbed. The result has no
    // header; callers add 0x31 or 0xA1, or use the same content under two tags, as addSigner does.
    std::sort(elements.begin(), elements.end(), derLess);
    Bytes content;
    for (const Bytes& e : elements) {
        append(content, e);
    }
    return content;
}

// The values are sorted on each call, so an added value can simply be pushed to the end of the
// list beforehand.
Bytes encodeAttribute(const Attribute& attribute) {
    return der::sequence(
        {der::oid(attribute.oid.c_str()), der::tlv(0x31, setOf(attribute.values))});
}

// The whole elements of a SignerInfo as it encodes, in order.
bool signerElements(const CmsSignerInfo& s, std::vector<Bytes>& out) {
    // Encodes the signer and splits its SEQUENCE into top-level elements, each with its header.
    // Joining them again under 0x30 gives the same SignerInfo, which lets addUnsignedValue
    // exchange just the last one.
    const Bytes whole = der::encoded(&s, i2d_CmsSignerInfo);
    const uint8_t* c = nullptr;
    size_t n = 0;
    return der::onlyElement(0x30, whole.data(), whole.size(), c, n) && der::elements(c, n, out);
}

// An object that holds no SignedData counts as having zero signers and is no error.
int32_t opSignerCount(OstObject* self, int32_t* count) {
    SignedMessage* data = dataOf(self);
    if (!data || !count) {
        return OST_E_ARGUMENT;
    }
    *count = data->value() ? sk_CmsSignerInfo_num(data->value()->signerInfos) : 0;
    return OST_OK;
}

int32_t opSigner(OstObject* self, int32_t index, OstSignerId* out) {
    const CmsSignerInfo* s = signerOf(self, index);
    if (!s || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        // Cleared first, so the fields of the identifier kind not in use, and the bytes in front
        // of a short value, are zero.
        std::memset(out, 0, sizeof *out);
        if (s->sid->type == CMS_ID_KEY_ID) {
            out->byKeyId = 1;
            const int length = ASN1_STRING_length(s->sid->value.keyId);
            if (length <= 0 || length > OST_KEY_ID_SIZE) {
                return OST_E_DECODE;
            }
            // Right-aligned: an identifier two bytes shorter than the field starts at offset 2.
            // Empty or longer ones were refused above, which keeps the offset within the field.
            std::memcpy(out->keyId + OST_KEY_ID_SIZE - length,
                        ASN1_STRING_get0_data(s->sid->value.keyId), static_cast<size_t>(length));
            return OST_OK;
        }
        const CmsIssuerAndSerial* id = s->sid->value.issuerAndSerial;
        if (!der::serialFromInteger(integerContent(id->serial), out->serial)) {
            return OST_E_DECODE;
        }
        // The capacity counts the terminating zero, hence one more than the longest name.
        return putText(nameToText(id->issuer), out->issuer, OST_NAME_MAX + 1);
    });
}

// With signed attributes the signature covers those and not the content, so the content is bound
// to them in two steps: contentType must equal the encapsulated type, and messageDigest must equal
// the hash of the content. Leaving out either step would let a signature count for something it
// was not made over. Without signed attributes the content itself is the signed data.
int32_t verifySigner(const SignedMessage& data, const CmsSignerInfo& s, const uint8_t* key,
                     int32_t length, const KeyParameters& parameters, const Blob* detached) {
    const CmsEncapContentInfo& encapsulated = *data.value()->encapContentInfo;
    Bytes content;
    // Content carried inside takes precedence, and a detached blob is then ignored. With neither
    // there is nothing to check, which is an argument error and not a bad signature.
    if (encapsulated.content) {
        const uint8_t* c = ASN1_STRING_get0_data(encapsulated.content);
        content.assign(c, c + ASN1_STRING_length(encapsulated.content));
    } else if (detached) {
        content = blobBytes(*detached);
    } else {
        return OST_E_ARGUMENT;
    }
    Bytes signedBytes;
    if (s.signedAttrs) {
        const ASN1_TYPE* type = firstValue(s, true, kOidContentType);
        if (!type || type->type != V_ASN1_OBJECT ||
            OBJ_cmp(type->value.object, encapsulated.type) != 0) {
            return OST_E_BAD_SIGNATURE;
        }
        // Hashed with the signer's own digest algorithm, which may be any that digest supports. An
        // unsupported one is returned as such before the comparison.
        Bytes hash;
        if (int32_t r =
                digest(oidText(s.digestAlgorithm->algorithm), content.data(), content.size(), hash);
            r != OST_OK) {
            return r;
        }
        const ASN1_TYPE* value = firstValue(s, true, kOidMessageDigest);
        // The type is tested before the union member is read, and the length before memcmp, so the
        // comparison cannot run past a shorter attribute value.
        if (!value || value->type != V_ASN1_OCTET_STRING ||
            static_cast<size_t>(ASN1_STRING_length(value->value.octet_string)) != hash.size() ||
            std::memcmp(ASN1_STRING_get0_data(value->value.octet_string), hash.data(),
                        hash.size()) != 0) {
            return OST_E_BAD_SIGNATURE;
        }
        if (int32_t r = signedAttributeBytes(s, signedBytes); r != OST_OK) {
            return r;
        }
    } else {
        // content is not used after this point, so it can be moved.
        signedBytes = std::move(content);
    }
    const uint8_t* signature = ASN1_STRING_get0_data(s.signature);
    return verifySignatureOctets(oidText(s.signatureAlgorithm->algorithm),
                                 Bytes(signature, signature + ASN1_STRING_length(s.signature)),
                                 signedBytes, key, length, parameters);
}

// parameters and key are both required, while detached may be null. A detached blob that is given
// must be well formed even if the message carries its own content.
int32_t opVerifySigner(OstObject* self, int32_t index, const uint8_t* key, int32_t length,
                       OstObject* parameters, const Blob* detached) {
    const CmsSignerInfo* s = signerOf(self, index);
    auto* params = as<KeyParameters>(parameters);
    if (!s || !key || length <= 0 || !params || (detached && !validBlob(detached))) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return verifySigner(*dataOf(self), *s, key, length, *params, detached); });
}

int32_t opContentType(OstObject* self, char* oid, int32_t capacity) {
    SignedMessage* data = dataOf(self);
    if (!data || !data->value()) {
        // Separates an object without a SignedData (OST_E_EMPTY) from one that is no SignedData
        // object at all (OST_E_ARGUMENT).
        return data ? OST_E_EMPTY : OST_E_ARGUMENT;
    }
    return guarded([&] {
        return putText(std::string_view(oidText(data->value()->encapContentInfo->type)), oid,
                       capacity);
    });
}

// Three outcomes besides a bad argument: OST_E_EMPTY without a SignedData, OST_ABSENT when the
// content is detached, and otherwise a blob, which can have length zero when the content is
// present but empty.
int32_t opContent(OstObject* self, Blob* out) {
    SignedMessage* data = dataOf(self);
    if (!data || !out) {
        return OST_E_ARGUMENT;
    }
    const ASN1_OCTET_STRING* content =
        data->value() ? data->value()->encapContentInfo->content : nullptr;
    if (!content) {
        return data->value() ? OST_ABSENT : OST_E_EMPTY;
    }
    return blobOfBytes(ASN1_STRING_get0_data(content),
                       static_cast<size_t>(ASN1_STRING_length(content)), out);
}

// A null content sets only the type and makes the message detached; a blob of length zero sets
// content that is present and empty. The last argument of setEncapsulated carries that difference.
int32_t opSetContent(OstObject* self, const char* oid, const Blob* content) {
    SignedMessage* data = dataOf(self);
    if (!data || !oid || (content && !validBlob(content))) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        // Encoding the text is the test of the OID: an empty result means it cannot be written,
        // and the message is not touched.
        if (der::oid(oid).empty()) {
            return OST_E_ARGUMENT;
        }
        return content ? data->setEncapsulated(oid, content->Data,
                                               static_cast<size_t>(content->Length), true)
                       : data->setEncapsulated(oid, nullptr, 0, false);
    });
}

// which selects the list: 0 the signed attributes, 1 the unsigned ones. The caller gets the whole
// DER element of the first value, header included; further values of the same attribute are not
// reported.
int32_t opAttribute(OstObject* self, int32_t index, int32_t which, const char* oid, Blob* out) {
    const CmsSignerInfo* s = signerOf(self, index);
    if (!s || !oid || !out || (which != 0 && which != 1)) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        const Bytes value = valueDer(firstValue(*s, which == 0, oid));
        return value.empty() ? OST_ABSENT : blobOf(value, out);
    });
}

int32_t opSigningTime(OstObject* self, int32_t index, VdSystemTime* out) {
    const CmsSignerInfo* s = signerOf(self, index);
    if (!s || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        const ASN1_TYPE* value = firstValue(*s, true, kOidSigningTime);
        if (!value) {
            return OST_ABSENT;
        }
        // Both time types are the same OpenSSL string structure behind the union, so reading
        // value.utctime also serves a GeneralizedTime. A value of another type, or one timeOf
        // rejects, is a decoding error and not an absent time.
        return (value->type == V_ASN1_UTCTIME || value->type == V_ASN1_GENERALIZEDTIME) &&
                       timeOf(value->value.utctime, out)
                   ? OST_OK
                   : OST_E_DECODE;
    });
}

// One ESSCertID or ESSCertIDv2 (content) against the certificate.
int32_t certIdMatches(const uint8_t* content, size_t length, bool v2, X509* cert,
                      const Bytes& certDer) {
    der::Reader reader(content, length);
    const uint8_t* c = nullptr;
    size_t n = 0;
    // ESSCertID always means SHA-1. In ESSCertIDv2 the algorithm may be left out, and then SHA-256
    // applies, so this start value stands unless an AlgorithmIdentifier follows.
    std::string algorithm = v2 ? kOidSha256 : kOidSha1;
    // The hash is an OCTET STRING (0x04), so a leading 0x30 can only be the algorithm; without the
    // peek, next would be asked for an element that may not be there.
    if (v2 && reader.peek(0x30)) {
        reader.next(0x30, c, n);
        der::Reader alg(c, n);
        if (!alg.next(0x06, c, n)) {
            return OST_E_DECODE;
        }
        algorithm = der::oidText(c, n);
    }
    if (!reader.next(0x04, c, n)) {
        return OST_E_DECODE;
    }
    Bytes wanted(c, c + n);
    Bytes hash;
    if (int32_t r = digest(algorithm, certDer.data(), certDer.size(), hash); r != OST_OK) {
        return r;
    }
    // Compares length as well as bytes, so a shortened hash does not match.
    if (hash != wanted) {
        return OST_E_BAD_SIGNATURE;
    }
    // The issuer and serial are optional, and the hash alone then decides. When they are there
    // they must match too.
    if (reader.atEnd()) {
        return OST_OK;
    }
    // IssuerSerial { issuer GeneralNames, serialNumber }: the first directory name.
    const uint8_t* serial = nullptr;
    size_t serialLength = 0;
    if (!reader.next(0x30, c, n)) {
        return OST_E_DECODE;
    }
    der::Reader issuerSerial(c, n);
    // The serial goes into its own variables because c and n must still point at the GeneralNames
    // content for the loop below.
    if (!issuerSerial.next(0x30, c, n) || !issuerSerial.next(0x02, serial, serialLength)) {
        return OST_E_DECODE;
    }
    der::Reader names(c, n);
    bool issuerMatched = false;
    // Tries the names in turn until one equals the certificate's issuer. Other kinds of name are
    // passed over, and an empty list or one without a match ends as OST_E_BAD_SIGNATURE.
    while (!names.atEnd() && !issuerMatched) {
        const uint8_t* w = nullptr;
        size_t wn = 0;
        if (!names.nextAny(c, n, &w, &wn)) {
            return OST_E_DECODE;
        }
        if (w[0] == 0xA4) { // directoryName [4] EXPLICIT Name
            const unsigned char* p = c;
            NamePtr name(d2i_X509_NAME(nullptr, &p, static_cast<long>(n)));
            // X509_NAME_cmp works on OpenSSL's canonical form, so names that differ only in letter
            // case or string type can still be equal. A name that does not parse counts as no
            // match.
            issuerMatched = name && X509_NAME_cmp(name.get(), X509_get_issuer_name(cert)) == 0;
        }
    }
    if (!issuerMatched) {
        return OST_E_BAD_SIGNATURE;
    }
    const ASN1_INTEGER* own = X509_get0_serialNumber(cert);
    Bytes ownSerial = der::encoded(own, i2d_ASN1_INTEGER);
    // The received content gets its header back so that two whole elements are compared byte for
    // byte. A certificate serial of 5 is 02 01 05, whereas a received content of 00 05 becomes 02
    // 02 00 05 and does not match.
    Bytes theirs = der::tlv(0x02, Bytes(serial, serial + serialLength));
    if (ownSerial != theirs) {
        return OST_E_BAD_SIGNATURE;
    }
    return OST_OK;
}

// The attribute's first value: SEQUENCE { certs SEQUENCE OF ESSCertID(v2), ... }; the
// first entry names the signer's certificate.
int32_t signingCertificate(const ASN1_TYPE* value, bool v2, X509* cert, const Bytes& certDer) {
    // Three levels are opened: the attribute's SEQUENCE, the list of certificate identifiers in
    // it, and the first identifier, whose content goes to certIdMatches. Later identifiers and
    // anything after the list are not read. An empty list fails as OST_E_DECODE.
    const Bytes element = valueDer(value);
    const uint8_t* c = nullptr;
    size_t n = 0;
    if (!der::onlyElement(0x30, element.data(), element.size(), c, n)) {
        return OST_E_DECODE;
    }
    der::Reader outer(c, n);
    if (!outer.next(0x30, c, n)) {
        return OST_E_DECODE;
    }
    der::Reader ids(c, n);
    if (!ids.next(0x30, c, n)) {
        return OST_E_DECODE;
    }
    return certIdMatches(c, n, v2, cert, certDer);
}

int32_t opSigningCertificateMatches(OstObject* self, int32_t index, const Blob* certificate) {
    const CmsSignerInfo* s = signerOf(self, index);
    if (!s || !validBlob(certificate) || certificate->Length == 0) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        // The hash is taken over the bytes as the caller passed them; the parsed certificate
        // serves only for the issuer and serial comparison. d2i moves p, so der itself stays
        // whole.
        Bytes der = blobBytes(*certificate);
        const unsigned char* p = der.data();
        std::unique_ptr<X509, decltype(&X509_free)> cert(
            d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
        if (!cert) {
            return OST_E_ARGUMENT;
        }
        // Looked up among the signed attributes only, because an unsigned one is not covered by
        // the signature and proves nothing about the signer's choice.
        const ASN1_TYPE* v2 = firstValue(*s, true, kOidSigningCertificateV2);
        const ASN1_TYPE* v1 = firstValue(*s, true, kOidSigningCertificate);
        if (!v1 && !v2) {
            return OST_ABSENT;
        }
        // Both, when both are there.
        for (const auto& [value, isV2] : {std::pair{v2, true}, std::pair{v1, false}}) {
            // Either may be missing, though not both at this point. The first failure is returned,
            // so a matching v2 does not make up for a v1 that differs.
            if (value) {
                if (int32_t r = signingCertificate(value, isV2, cert.get(), der); r != OST_OK) {
                    return r;
                }
            }
        }
        return OST_OK;
    });
}

// Builds an attribute with a single value; value must already be a whole element, as it is placed
// in the SET unchanged.
Bytes attribute(const char* oid, const Bytes& value) {
    return encodeAttribute(Attribute{oid, {value}});
}

// A signer of the national profile over the content, written as DER and added.
int32_t addSigner(SignedMessage& data, Certificate& certificate, const VdSystemTime* signingTime,
                  OstSigner* signer, const Blob* detached) {
    X509* cert = certificate.x509();
    const ASN1_OCTET_STRING* carried = data.value()->encapContentInfo->content;
    // Content must come from the message or from the detached blob. A signing time is optional,
    // but one that is given has to be valid before it is encoded.
    if (!cert || (!carried && !detached) || (signingTime && !der::validTime(*signingTime))) {
        return OST_E_ARGUMENT;
    }
    // The same precedence as in verifySigner: carried content wins over a detached blob, so what
    // is hashed here is what is hashed on verification.
    const Bytes content = carried
                              ? Bytes(ASN1_STRING_get0_data(carried),
                                      ASN1_STRING_get0_data(carried) + ASN1_STRING_length(carried))
                              : blobBytes(*detached);
    Bytes certDer = der::encoded(cert, i2d_X509);
    Bytes issuer = der::encoded(X509_get_issuer_name(cert), i2d_X509_NAME);
    Bytes serial = der::encoded(X509_get0_serialNumber(cert), i2d_ASN1_INTEGER);
    const Bytes contentType = der::encoded(data.value()->encapContentInfo->type, i2d_ASN1_OBJECT);
    // An empty result stands for a failed encoding. Going on would put a gap into the signed data.
    if (certDer.empty() || issuer.empty() || serial.empty() || contentType.empty()) {
        return OST_E_FAILED;
    }
    Bytes contentHash(OST_HASH_SIZE);
    Bytes certHash(OST_HASH_SIZE);
    if (int32_t r = hashBytes(content.data(), content.size(), contentHash.data()); r != OST_OK) {
        return r;
    }
    if (int32_t r = hashBytes(certDer.data(), certDer.size(), certHash.data()); r != OST_OK) {
        return r;
    }
    // The AlgorithmIdentifier holds the OID alone, without a NULL. The same bytes are used in the
    // certificate identifier, in the SignerInfo and for appendSigner.
    const Bytes gost = der::sequence({der::oid(OST_OID_GOST34311)});
    // GeneralNames with a single directoryName: 0xA4 is the explicit [4] around the complete Name.
    // certIdMatches looks for exactly this tag.
    Bytes generalNames = der::tlv(0x30, der::tlv(0xA4, issuer));
    Bytes essCertId =
        der::sequence({gost, der::octets(certHash), der::sequence({generalNames, serial})});
    // contentType and messageDigest are what verifySigner demands once signed attributes exist.
    // The third ties the signature to one certificate through its hash, issuer and serial; its two
    // nested sequences are the attribute value and the list of identifiers.
    std::vector<Bytes> attributes = {
        attribute(kOidContentType, contentType),
        attribute(kOidMessageDigest, der::octets(contentHash)),
        attribute(kOidSigningCertificateV2, der::sequence({der::sequence({essCertId})}))};
    if (signingTime) {
        attributes.push_back(attribute(kOidSigningTime, der::time(*signingTime)));
    }
    // Sorted once, before signing. The signature and the SignerInfo both use this one string, so
    // the bytes signed and the bytes stored cannot drift apart.
    const Bytes signedAttributes = setOf(std::move(attributes));
    // CMS signs the attributes under the SET tag 0x31, although the SignerInfo stores them under
    // [0], 0xA0. Signing the stored form would give a signature that does not verify.
    const Bytes signedBytes = der::tlv(0x31, signedAttributes);
    uint8_t signature[2 * OST_KEY_SIZE];
    uint32_t length = 0;
    // Sign reports success with 0. The length it sets is checked as well, since it bounds how much
    // of the buffer goes into the SignerInfo.
    if (signer->ops->Sign(signer, signedBytes.data(), static_cast<uint32_t>(signedBytes.size()),
                          signature, sizeof signature, &length) != 0 ||
        length == 0 || length > sizeof signature) {
        return OST_E_FAILED;
    }
    // version 1, issuerAndSerialNumber, GOST 34.311, [0] the attributes, DSTU 4145.
    const Bytes signerInfo = der::sequence({der::integer(1), der::sequence({issuer, serial}), gost,
                                            der::tlv(0xA0, signedAttributes), der::dstuAlgorithm(),
                                            der::octets(signature, length)});
    return data.appendSigner(signerInfo, gost);
}

int32_t opAddSigner(OstObject* self, OstObject* certificate, const VdSystemTime* signingTime,
                    OstSigner* signer, const Blob* detached) {
    // addSigner dereferences value() at once, so the object must already hold a SignedData; an
    // empty one is refused as an argument error.
    SignedMessage* data = filled(self);
    Certificate* cert = as<Certificate>(certificate);
    if (!data || !cert || !signer || !signer->ops || !signer->ops->Sign ||
        (detached && !validBlob(detached))) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return addSigner(*data, *cert, signingTime, signer, detached); });
}

// The signer written again with the value added to its unsigned attribute of that OID (a
// new attribute when there is none); every element before them stays as it was written.
int32_t addUnsignedValue(SignedMessage& data, int32_t index, const char* oid, Bytes element) {
    // index must name an existing signer, as the pointer is dereferenced without a test;
    // opAddUnsignedAttribute sees to that. parts holds copies, independent of the signer that is
    // replaced at the end.
    std::vector<Bytes> parts;
    if (!signerElements(*data.signer(index), parts) || parts.empty()) {
        return OST_E_DECODE;
    }
    std::vector<Attribute> list;
    // Unsigned attributes are the last field of a SignerInfo and optional, so the tag of the last
    // element tells whether there are any. They are taken off parts here and written anew below.
    if (parts.back()[0] == 0xA1) {
        const uint8_t* c = nullptr;
        size_t n = 0;
        if (!der::onlyElement(0xA1, parts.back().data(), parts.back().size(), c, n) ||
            !parseAttributes(c, n, list)) {
            return OST_E_DECODE;
        }
        parts.pop_back();
    }
    auto same =
        std::find_if(list.begin(), list.end(), [&](const Attribute& a) { return a.oid == oid; });
    // An attribute type appears once with several values, not several times: a second value for an
    // OID already in the list leaves one attribute whose SET has two elements.
    if (same != list.end()) {
        same->values.push_back(std::move(element));
    } else {
        list.push_back(Attribute{oid, {std::move(element)}});
    }
    std::vector<Bytes> encoded;
    for (const Attribute& a : list) {
        encoded.push_back(encodeAttribute(a));
    }
    Bytes content;
    for (const Bytes& part : parts) {
        append(content, part);
    }
    // Only this part is rebuilt. The signed attributes and the signature come from parts
    // unchanged, so the signature keeps its meaning.
    append(content, der::tlv(0xA1, setOf(std::move(encoded))));
    return data.replaceSigner(index, der::tlv(0x30, content));
}

// Takes the value as a complete DER element. Unlike opAddSigner it can use dataOf, because
// signerOf finding a signer already shows that the object is filled.
int32_t opAddUnsignedAttribute(OstObject* self, int32_t index, const char* oid, const Blob* value) {
    SignedMessage* data = dataOf(self);
    if (!signerOf(self, index) || !oid || !validBlob(value) || value->Length == 0) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        Bytes element = blobBytes(*value);
        std::vector<Bytes> check;
        // The blob must be exactly one element: 05 00 passes, while 05 00 05 00 splits into two
        // and is refused. Without this, stray elements would enter the SET as values of their own.
        if (der::oid(oid).empty() || !der::elements(element.data(), element.size(), check) ||
            check.size() != 1) {
            return OST_E_ARGUMENT;
        }
        return addUnsignedValue(*data, index, oid, std::move(element));
    });
}

} // namespace

// Filled by position, so the entries must follow the member order of OstSignedDataOps. The nested
// braces hold the base operations and the certificate operations of the bundle part, whose base is
// what the SignedData constructor passes to Object.
extern const OstSignedDataOps kSignedDataOps = {
    {OST_OBJECT_BASE_OPS, certificateCountOp, certificateOp, removeCertificateOp, addCertificateOp},
    opSignerCount,
    opSigner,
    opVerifySigner,
    opContentType,
    opContent,
    opSetContent,
    opAttribute,
    opSigningTime,
    opSigningCertificateMatches,
    opAddSigner,
    opAddUnsignedAttribute,
};

} // namespace ostrel
