// The certificate request (class 4873, interface 4106): a PKCS#10 request whose fields
// beyond the subject and the signature key travel as extensions in its extensionRequest
// attribute (OstrelKeys.h). Built and signed here; read back with OpenSSL's X509_REQ. The
// reader keeps to the sizes of OstRequestFields whatever the request holds.
#include "outside/ostrel/Certificate.h"
#include "outside/ostrel/Factory.h"
#include "outside/ostrel/Issuing.h"
#include "outside/ostrel/Keys.h"
#include "outside/ostrel/NameText.h"

#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <string>

namespace ostrel {

namespace {

// Turns a set of request fields into a signed PKCS#10 request and reads such a request back into
// the same fields. Building assembles the DER by hand, has it signed and then passes the result
// through decode, so a built request and a received one end up in the same state: the parsed
// X509_REQ and the exact bytes it came from. Reading fields uses the parsed form, while encoding
// and the signature check use the kept bytes. The two must change together, and encode, fields and
// verify need a successful decode or build first.
constexpr char kExtensionRequest[] = "1.2.840.113549.1.9.14";

CertificateRequest* requestOf(OstObject* self) { return as<CertificateRequest>(self); }

int32_t opFields(OstObject* self, OstRequestFields* out) {
    CertificateRequest* r = requestOf(self);
    if (!r || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return r->fields(*out); });
}

int32_t opBuild(OstObject* self, const OstRequestFields* fields, OstSigner* signer) {
    CertificateRequest* r = requestOf(self);
    if (!r || !fields || !signer) {
        return OST_E_ARGUMENT;
    }
    // Without the information block, build leaves out the CA, certificate type and access
    // extensions.
    return guarded([&] { return r->build(*fields, nullptr, signer); });
}

int32_t opBuildWithInformation(OstObject* self, const OstRequestFields* fields,
                               const OstRequestInformation* information, OstSigner* signer) {
    CertificateRequest* r = requestOf(self);
    if (!r || !fields || !information || !signer) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return r->build(*fields, information, signer); });
}

// Takes no key from the caller: the request is checked against the key it carries.
int32_t opVerifyRequest(OstObject* self) {
    CertificateRequest* r = requestOf(self);
    if (!r) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return r->verify(); });
}

// Positional, in the member order of OstRequestOps: opVerifyRequest stands before
// opBuildWithInformation, unlike the order of the functions above.
const OstRequestOps kRequestOps = {OST_OBJECT_BASE_OPS, opFields, opBuild, opVerifyRequest,
                                   opBuildWithInformation};

// AuthorityInfoAccess or SubjectInfoAccess: AccessDescription { method, [6] URI } each.
int32_t accessExtension(const char* oid, const OstRequestInformation& info, int first,
                        const char* const methods[2], std::vector<der::Bytes>& out) {
    der::Bytes list;
    // Each extension uses two neighbouring rows of urls. With first = 2 the rows are 2 and 3, and
    // kind - first maps them to methods[0] and methods[1].
    for (int kind = first; kind < first + 2; ++kind) {
        // The counts come from the caller and bound the index into urls, so they are checked
        // before the row is read.
        if (info.urlCounts[kind] < 0 || info.urlCounts[kind] > OST_ACCESS_URLS) {
            return OST_E_ARGUMENT;
        }
        for (int32_t i = 0; i < info.urlCounts[kind]; ++i) {
            const char* url = info.urls[kind][i];
            // Looking one character past the limit tells a text of exactly OST_URL_LIMIT, which
            // passes, from a longer or unterminated one, which yields OST_URL_LIMIT + 1 and is
            // refused.
            size_t length = strnlen(url, OST_URL_LIMIT + 1);
            if (length == 0 || length > OST_URL_LIMIT) {
                return OST_E_ARGUMENT;
            }
            // 0x86 is the context-specific bit 0x80 plus tag 6, the URI choice of a GeneralName.
            der::Bytes description = der::sequence(
                {der::oid(methods[kind - first]), der::tlv(0x86, der::Bytes(url, url + length))});
            list.insert(list.end(), description.begin(), description.end());
        }
    }
    // With no URL in either row the extension is left out, since an access list must have at least
    // one entry.
    if (!list.empty()) {
        out.push_back(extension(oid, der::tlv(0x30, list)));
    }
    return OST_OK;
}

using Extensions = std::unique_ptr<STACK_OF(X509_EXTENSION), void (*)(STACK_OF(X509_EXTENSION)*)>;

// X509_REQ_get_extensions gives the caller a new stack with its own extensions, so the elements
// have to be freed along with the stack.
void freeExtensions(STACK_OF(X509_EXTENSION)* list) {
    sk_X509_EXTENSION_pop_free(list, X509_EXTENSION_free);
}

const ASN1_OCTET_STRING* valueOf(const STACK_OF(X509_EXTENSION)* list, const char* oid) {
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> wanted(OBJ_txt2obj(oid, 1),
                                                                      ASN1_OBJECT_free);
    int index = wanted ? X509v3_get_ext_by_OBJ(list, wanted.get(), -1) : -1;
    // The result points into an extension owned by list, so it must not be used after the list is
    // freed. With a repeated extension the first one is taken.
    return index < 0 ? nullptr : X509_EXTENSION_get_data(X509v3_get_ext(list, index));
}

// Decodes an extension value as a T that must fill it completely. The result is null both when d2i
// fails and when bytes are left over, so callers have one case to test. The returned pointer owns
// the object and frees it with the matching OpenSSL function.
template <class T, class D2i, class Free>
std::unique_ptr<T, Free> decodeValue(const ASN1_OCTET_STRING* value, D2i d2i, Free freeFn) {
    const unsigned char* p = ASN1_STRING_get0_data(value);
    long length = ASN1_STRING_length(value);
    T* object = d2i(nullptr, &p, length);
    // d2i moves p to the end of what it read. For a 10-byte value whose element takes 8 bytes, p
    // stops 2 short and the object is dropped.
    if (object && p != ASN1_STRING_get0_data(value) + length) {
        freeFn(object);
        object = nullptr;
    }
    return std::unique_ptr<T, Free>(object, freeFn);
}

void copyText(const std::string& text, char* out, size_t size) {
    // Longer text is cut to leave room for the terminator: with size 5, "abcdef" becomes "abcd".
    // size must be at least 1, because size - 1 would wrap at 0.
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A 32-byte identifier from an OCTET STRING extension value, right-aligned.
bool keyId(const ASN1_OCTET_STRING* value, uint8_t out[OST_KEY_ID_SIZE]) {
    auto id = decodeValue<ASN1_OCTET_STRING>(value, d2i_ASN1_OCTET_STRING, ASN1_OCTET_STRING_free);
    if (!id || ASN1_STRING_length(id.get()) > OST_KEY_ID_SIZE) {
        return false;
    }
    int n = ASN1_STRING_length(id.get());
    std::memset(out, 0, OST_KEY_ID_SIZE);
    // Shorter identifiers are padded in front: one of 20 bytes lands at offset 32 - 20 = 12, after
    // 12 zero bytes. The length test above keeps this offset from going negative.
    std::memcpy(out + OST_KEY_ID_SIZE - n, ASN1_STRING_get0_data(id.get()), static_cast<size_t>(n));
    return true;
}

bool readKey(const X509_PUBKEY* info, OstKeyPart& part) {
    std::vector<uint8_t> key;
    KeyParameters* params = nullptr;
    // On success params carries a reference that this function has to give back, hence the release
    // below before either outcome is returned.
    if (readPublicKeyParts(info, key, &params) != OST_OK) {
        return false;
    }
    // The size is tested before the copy into the fixed publicKey array, and a key whose curve
    // cannot be named is refused as well. present is set last, so it stays 0 for a key that was
    // not taken over.
    bool ok = key.size() <= OST_KEY_SIZE && params->curve(&part.curve) == OST_OK;
    params->release();
    if (ok) {
        std::memcpy(part.publicKey, key.data(), key.size());
        part.publicKeyLength = static_cast<int32_t>(key.size());
        part.present = 1;
    }
    return ok;
}

int32_t readCodes(const ASN1_OCTET_STRING* value, OstRequestFields& out) {
    static const char* const oids[4] = {OST_OID_ATTR_EDRPOU, OST_OID_ATTR_DRFO,
                                        OST_OID_ATTR_NBU_ID, OST_OID_ATTR_SPFM_CODE};
    int32_t result = walkDirectoryAttributes(value, [&](X509_ATTRIBUTE* attribute)
                                                        -> std::optional<int32_t> {
        char oid[OST_OID_TEXT_SIZE];
        // The dotted form is needed for the comparison with oids, which hold dotted numbers.
        OBJ_obj2txt(oid, sizeof oid, X509_ATTRIBUTE_get0_object(attribute), 1);
        for (int i = 0; i < 4; ++i) {
            if (std::strcmp(oid, oids[i]) != 0) {
                continue;
            }
            std::optional<std::u16string> text = attributeText(attribute);
            if (!text) {
                return OST_E_DECODE;
            }
            // The position in oids is also the position in codes, so the two orders must stay in
            // step. The size passed leaves room for OST_CODE_LIMIT characters and the terminator.
            putText(*text, out.codes[i], OST_CODE_LIMIT + 1);
        }
        // Returned after a match too, since one extension can carry several of the four codes.
        return std::nullopt;
    });
    // The callback gives a result only for an error, so a walk that ends with OST_ABSENT has
    // simply gone through the attributes. Missing codes are not an error; they stay empty from the
    // memset in fields.
    return result == OST_ABSENT ? OST_OK : result;
}

int32_t readCrlPoints(const ASN1_OCTET_STRING* value, OstRequestFields& out) {
    auto points = decodeValue<CRL_DIST_POINTS>(value, d2i_CRL_DIST_POINTS, CRL_DIST_POINTS_free);
    if (!points) {
        return OST_E_DECODE;
    }
    // Both loops test urlCount, so the array cannot overrun inside a point with many names either.
    // URLs beyond OST_MAX_URLS are dropped without an error.
    for (int i = 0; i < sk_DIST_POINT_num(points.get()) && out.urlCount < OST_MAX_URLS; ++i) {
        const DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
        // Only points with a full name have the fullname member; other forms are passed over.
        if (!point->distpoint || point->distpoint->type != 0) {
            continue;
        }
        GENERAL_NAMES* names = point->distpoint->name.fullname;
        for (int j = 0; j < sk_GENERAL_NAME_num(names) && out.urlCount < OST_MAX_URLS; ++j) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
            if (name->type != GEN_URI) {
                continue;
            }
            const ASN1_STRING* uri = name->d.uniformResourceIdentifier;
            // The value is copied by its ASN.1 length and cut at OST_URL_LIMIT characters if
            // longer.
            copyText(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                                 static_cast<size_t>(ASN1_STRING_length(uri))),
                     out.urls[out.urlCount++], OST_URL_LIMIT + 1);
        }
    }
    return OST_OK;
}

int32_t readCaReference(const ASN1_OCTET_STRING* value, OstRequestFields& out) {
    const uint8_t* c = nullptr;
    size_t n = 0;
    // The reference is a SEQUENCE of the issuer's name and a serial number, the layout that build
    // writes. c and n receive the content of the outer SEQUENCE.
    if (!der::onlyElement(0x30, ASN1_STRING_get0_data(value),
                          static_cast<size_t>(ASN1_STRING_length(value)), c, n)) {
        return OST_E_DECODE;
    }
    der::Reader inner(c, n);
    const uint8_t* whole = nullptr;
    size_t wholeLength = 0;
    const uint8_t* serial = nullptr;
    size_t serialLength = 0;
    // The name is wanted as a whole element, header included, because d2i_X509_NAME parses the
    // complete SEQUENCE and not its content alone. The serial is wanted as content only. atEnd
    // refuses further elements, and the length limits keep the copy below inside caSerial.
    if (!inner.next(0x30, c, n, &whole, &wholeLength) || !inner.next(0x02, serial, serialLength) ||
        !inner.atEnd() || serialLength == 0 || serialLength > OST_SERIAL_SIZE) {
        return OST_E_DECODE;
    }
    const unsigned char* p = whole;
    NamePtr name(d2i_X509_NAME(nullptr, &p, static_cast<long>(wholeLength)));
    if (!name) {
        return OST_E_DECODE;
    }
    putText(nameToText(name.get()), out.caName, OST_NAME_MAX + 1);
    std::memset(out.caSerial, 0, OST_SERIAL_SIZE);
    // The serial is right-aligned: three bytes go into the last three places, with zeros in front.
    std::memcpy(out.caSerial + OST_SERIAL_SIZE - serialLength, serial, serialLength);
    // Set after every part has been read, so a set flag means that name and serial are both filled
    // in.
    out.hasCaReference = 1;
    return OST_OK;
}

} // namespace

CertificateRequest::CertificateRequest() : Object(&kRequestOps.base, OST_IID_REQUEST) {}

CertificateRequest::~CertificateRequest() { X509_REQ_free(request_); }

int32_t CertificateRequest::encode(Blob* out) {
    // Returns the bytes that were decoded or built, not a new encoding of request_, so the
    // signature still matches them.
    return der_.empty() ? OST_E_EMPTY : blobOf(der_, out);
}

int32_t CertificateRequest::decode(const Blob* der) {
    if (!der || !der->Data || der->Length <= 0) {
        return OST_E_ARGUMENT;
    }
    const unsigned char* p = der->Data;
    X509_REQ* request = d2i_X509_REQ(nullptr, &p, der->Length);
    // Bytes after the request are refused, so der_ holds one request and nothing else.
    // X509_REQ_free accepts the null left by a failed parse.
    if (!request || p != der->Data + der->Length) {
        X509_REQ_free(request);
        return OST_E_DECODE;
    }
    // Reached only when the new request has been accepted; after a failure the old one stays
    // usable. der_ takes its own copy, so the caller's buffer is not needed afterwards.
    X509_REQ_free(request_);
    request_ = request;
    der_.assign(der->Data, der->Data + der->Length);
    return OST_OK;
}

int32_t CertificateRequest::fields(OstRequestFields& out) const {
    if (!request_) {
        return OST_E_EMPTY;
    }
    // Zeroing first gives absent items their meaning: counts of 0, empty texts and present flags
    // of 0. After an error out may be partly filled and should not be used.
    std::memset(&out, 0, sizeof out);
    putText(nameToText(X509_REQ_get_subject_name(request_)), out.subject, OST_NAME_MAX + 1);
    // The signature key is part of every request, so failing to read it is an error, while the
    // extensions below are optional.
    if (!readKey(X509_REQ_get_X509_PUBKEY(request_), out.signatureKey)) {
        return OST_E_DECODE;
    }
    Extensions list(X509_REQ_get_extensions(request_), freeExtensions);
    if (!list) {
        return OST_OK; // a request without extensions: everything else absent
    }
    if (const ASN1_OCTET_STRING* v = valueOf(list.get(), "2.5.29.15")) {
        auto bits = decodeValue<ASN1_BIT_STRING>(v, d2i_ASN1_BIT_STRING, ASN1_BIT_STRING_free);
        if (!bits) {
            return OST_E_DECODE;
        }
        for (int bit = 0; bit < 9; ++bit) {
            if (ASN1_BIT_STRING_get_bit(bits.get(), bit)) {
                // Bit n of the extension becomes the value 1 << n, as in opKeyUsage for
                // certificates: bit 0, digital signature, gives 1 and bit 4, key agreement, gives
                // 16.
                out.keyUsage |= 1 << bit;
            }
        }
    }
    if (const ASN1_OCTET_STRING* v = valueOf(list.get(), "2.5.29.37")) {
        auto usages = decodeValue<EXTENDED_KEY_USAGE>(v, d2i_EXTENDED_KEY_USAGE,
                                                      EXTENDED_KEY_USAGE_free);
        if (!usages) {
            return OST_E_DECODE;
        }
        // Usages beyond OST_MAX_EXT_KEY_USAGES are left out without an error, and the count covers
        // only those stored.
        for (int i = 0; i < sk_ASN1_OBJECT_num(usages.get()) && i < OST_MAX_EXT_KEY_USAGES; ++i) {
            OBJ_obj2txt(out.extKeyUsages[i], OST_OID_TEXT_SIZE, sk_ASN1_OBJECT_value(usages.get(), i), 1);
            out.extKeyUsageCount = i + 1;
        }
    }
    // The identifier is optional. If it is absent keyId stays zero, but one that is damaged or too
    // long fails the whole read.
    if (const ASN1_OCTET_STRING* v = valueOf(list.get(), "2.5.29.14");
        v && !keyId(v, out.signatureKey.keyId)) {
        return OST_E_DECODE;
    }
    if (const ASN1_OCTET_STRING* v = valueOf(list.get(), OST_OID_EXT_AGREEMENT_KEY)) {
        auto info = decodeValue<X509_PUBKEY>(v, d2i_X509_PUBKEY, X509_PUBKEY_free);
        if (!info || !readKey(info.get(), out.agreementKey)) {
            return OST_E_DECODE;
        }
        // Looked up only inside this branch, since the identifier has no meaning without the
        // agreement key it names.
        const ASN1_OCTET_STRING* id = valueOf(list.get(), OST_OID_EXT_AGREEMENT_KEY_ID);
        if (id && !keyId(id, out.agreementKey.keyId)) {
            return OST_E_DECODE;
        }
    }
    if (const ASN1_OCTET_STRING* v = valueOf(list.get(), "2.5.29.9")) {
        if (int32_t r = readCodes(v, out); r != OST_OK) {
            return r;
        }
    }
    if (const ASN1_OCTET_STRING* v = valueOf(list.get(), "2.5.29.31")) {
        if (int32_t r = readCrlPoints(v, out); r != OST_OK) {
            return r;
        }
    }
    if (const ASN1_OCTET_STRING* v = valueOf(list.get(), OST_OID_EXT_SUBJECT_TYPE)) {
        auto oid = decodeValue<ASN1_OBJECT>(v, d2i_ASN1_OBJECT, ASN1_OBJECT_free);
        if (!oid) {
            return OST_E_DECODE;
        }
        OBJ_obj2txt(out.subjectType, OST_OID_TEXT_SIZE, oid.get(), 1);
    }
    const char* valueOids[2] = {OST_OID_EXT_VALUE1, OST_OID_EXT_VALUE2};
    for (int i = 0; i < 2; ++i) {
        if (const ASN1_OCTET_STRING* v = valueOf(list.get(), valueOids[i])) {
            auto bytes = decodeValue<ASN1_OCTET_STRING>(v, d2i_ASN1_OCTET_STRING,
                                                        ASN1_OCTET_STRING_free);
            // The length is checked before the copy into the fixed array. Too long a value is an
            // error here, not cut short as a URL is, because a shortened binary value would be a
            // different one.
            if (!bytes || ASN1_STRING_length(bytes.get()) > OST_VALUE_LIMIT) {
                return OST_E_DECODE;
            }
            out.valueLength[i] = ASN1_STRING_length(bytes.get());
            std::memcpy(out.values[i], ASN1_STRING_get0_data(bytes.get()),
                        static_cast<size_t>(out.valueLength[i]));
            // Tells a value that is present with length 0 from one that is absent, as both have
            // valueLength 0.
            out.valuePresent[i] = 1;
        }
    }
    if (const ASN1_OCTET_STRING* v = valueOf(list.get(), OST_OID_EXT_CA_REFERENCE)) {
        return readCaReference(v, out);
    }
    return OST_OK;
}

// Works in four steps: collect the extensions, wrap them in the extensionRequest attribute, sign
// the request information, and decode the result into this object. Until that last step the object
// is untouched, so a refused field or a failed signature leaves an earlier request as it was.
int32_t CertificateRequest::build(const OstRequestFields& f,
                                  const OstRequestInformation* information, OstSigner* signer) {
    der::Bytes subject = nameDer(f.subject);
    der::Bytes key = publicKeyInfo(f.signatureKey);
    // An empty result from either encoder means that the field could not be encoded. A request
    // cannot do without its subject and key, so this ends the build before the signer is used.
    if (subject.empty() || key.empty()) {
        return OST_E_ARGUMENT;
    }
    std::vector<der::Bytes> extensions;
    if (int32_t r = subjectExtensions(f, false, extensions); r != OST_OK) {
        return r;
    }
    const char* valueOids[2] = {OST_OID_EXT_VALUE1, OST_OID_EXT_VALUE2};
    for (int i = 0; i < 2; ++i) {
        if (!f.valuePresent[i]) {
            continue;
        }
        // Length 0 is accepted and writes an empty OCTET STRING, which fields reports as present.
        if (f.valueLength[i] < 0 || f.valueLength[i] > OST_VALUE_LIMIT) {
            return OST_E_ARGUMENT;
        }
        extensions.push_back(extension(
            valueOids[i], der::octets(f.values[i], static_cast<size_t>(f.valueLength[i]))));
    }
    // An empty text means that no subject type is wanted, while a text that does not encode as an
    // OID is an error.
    if (f.subjectType[0]) {
        der::Bytes oid = der::oid(f.subjectType);
        if (oid.empty()) {
            return OST_E_ARGUMENT;
        }
        extensions.push_back(extension(OST_OID_EXT_SUBJECT_TYPE, oid));
    }
    if (f.hasCaReference) {
        der::Bytes name = nameDer(f.caName);
        if (name.empty()) {
            return OST_E_ARGUMENT;
        }
        // Name first, then serial: readCaReference expects exactly this order and nothing after
        // it.
        extensions.push_back(extension(
            OST_OID_EXT_CA_REFERENCE,
            der::sequence({name, der::unsignedInteger(f.caSerial, OST_SERIAL_SIZE)})));
    }
    if (information) {
        const OstRequestInformation& info = *information;
        // pathLength -1 stands for no limit, so it is the lowest value accepted.
        if (info.certificateType > 255 || info.pathLength < -1) {
            return OST_E_ARGUMENT;
        }
        // A path length has meaning only for a CA, so for other subjects the caller's value is
        // replaced by -1.
        authorityExtensions(info.isCa, info.isCa ? info.pathLength : -1, info.certificateType,
                            info.enhancedPolicy, extensions);
        static const char* const authority[2] = {"1.3.6.1.5.5.7.48.2", "1.3.6.1.5.5.7.48.1"};
        static const char* const subject[2] = {"1.3.6.1.5.5.7.48.5", "1.3.6.1.5.5.7.48.3"};
        // Rows 0 and 1 of urls go into the authority's access list: row 0 for the CA's
        // certificates (48.2) and row 1 for its OCSP service (48.1).
        if (int32_t r = accessExtension("1.3.6.1.5.5.7.1.1", info, 0, authority, extensions);
            r != OST_OK) {
            return r;
        }
        // Rows 2 and 3 go into the subject's access list: row 2 for the CA repository (48.5) and
        // row 3 for time stamping (48.3).
        if (int32_t r = accessExtension("1.3.6.1.5.5.7.1.11", info, 2, subject, extensions);
            r != OST_OK) {
            return r;
        }
    }
    der::Bytes list;
    for (const der::Bytes& e : extensions) {
        list.insert(list.end(), e.begin(), e.end());
    }
    // The attribute is its OID followed by a SET (0x31) of values. The single value is the
    // SEQUENCE (0x30) of all extensions, in the order they were collected.
    der::Bytes attribute = der::sequence({der::oid(kExtensionRequest),
                                          der::tlv(0x31, der::tlv(0x30, list))});
    // The signed part of PKCS#10: version 0, subject, key, and the attributes under tag [0]. 0xA0
    // takes the place of the SET tag there, so no 0x31 is written around the attribute.
    der::Bytes info = der::sequence({der::integer(0), subject, key, der::tlv(0xA0, attribute)});
    der::Bytes whole;
    if (int32_t r = signWhole(info, signer, whole); r != OST_OK) {
        return r;
    }
    Blob blob{};
    // The blob only points into whole, which lives until decode has returned.
    blob.Data = whole.data();
    blob.Length = static_cast<int32_t>(whole.size());
    // Reading the new request back sets request_ and der_ together, and the build fails if OpenSSL
    // cannot parse what was assembled.
    return decode(&blob);
}

int32_t CertificateRequest::verify() const {
    if (!request_) {
        return OST_E_EMPTY;
    }
    std::vector<uint8_t> info;
    // The signature covers the request information, the first element of the outer SEQUENCE. It is
    // cut from the kept bytes, since a new encoding could differ from what was signed.
    if (!firstInnerElement(der_.data(), der_.size(), info)) {
        return OST_E_DECODE;
    }
    const ASN1_BIT_STRING* bits = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    // The pointers received here and from X509_ALGOR_get0 belong to request_ and are not freed.
    X509_REQ_get0_signature(request_, &bits, &algorithm);
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
    char text[OST_OID_TEXT_SIZE];
    OBJ_obj2txt(text, sizeof text, oid, 1);
    // One signature algorithm is handled. Others give OST_E_UNSUPPORTED, which a caller can tell
    // from a signature that does not match.
    if (std::strcmp(text, kOidDstuLittleEndian) != 0) {
        return OST_E_UNSUPPORTED;
    }
    der::Reader r(ASN1_STRING_get0_data(bits), static_cast<size_t>(ASN1_STRING_length(bits)));
    const uint8_t* c = nullptr;
    size_t n = 0;
    // The BIT STRING must hold a single OCTET STRING (0x04) with the signature in it. A DSTU 4145
    // signature is two numbers of equal length, so an empty or odd-sized value is malformed: 64
    // bytes split into 32 and 32, 65 do not split.
    if (!r.next(0x04, c, n) || !r.atEnd() || n == 0 || n % 2 != 0) {
        return OST_E_DECODE;
    }
    OstKeyPart key{};
    if (!readKey(X509_REQ_get_X509_PUBKEY(request_), key)) {
        return OST_E_DECODE;
    }
    // The key comes from the request itself, so success shows that the requester holds the
    // matching private key. It does not show who the requester is.
    return verifyDstu(key.curve, key.publicKey, key.publicKeyLength, info,
                      std::vector<uint8_t>(c, c + n));
}

} // namespace ostrel
