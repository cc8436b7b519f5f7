// See CmsCommon.h.
#include "outside/ostrel/CmsCommon.h"

#include "outside/ostrel/Certificate.h"
#include "outside/ostrel/Factory.h"
#include "outside/ostrel/KeyContainer.h"
#include "outside/ostrel/Keys.h"
#include "outside/ostrel/NameText.h"
#include "outside/standards/SboxForms.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstring>

namespace ostrel {

// Links the CMS templates with certificates, keys, curves and blobs. One group matches or copies
// identifiers: namesCertificate and hasKeyId test whether an identifier means a given certificate,
// and issuerAndSerialOf builds one from it. Another picks the signing or agreement key and
// compares or hashes under a curve's parameters, with hashFor going through the current provider.
// The last measures BER elements and moves ContentInfo in and out of blobs, where contentOf undoes
// what contentInfoBlob wraps. Object identifiers are compared as dotted numbers, so the text given
// to oidIs must be in that form; a null object matches nothing.
bool oidIs(const ASN1_OBJECT* object, const char* text) {
    return object && oidText(object) == text;
}

std::string oidText(const ASN1_OBJECT* object) {
    char text[OST_OID_TEXT_SIZE];
    // The last argument 1 asks for the dotted number even when OpenSSL knows a name for the
    // object, which keeps the text comparable with the OST_OID_* constants.
    if (!object || OBJ_obj2txt(text, sizeof text, object, 1) <= 0) {
        return {};
    }
    return text;
}

X509* x509Of(OstObject* certificate) {
    auto* cert = as<Certificate>(certificate);
    return cert ? cert->x509() : nullptr;
}

bool certificateDer(X509* cert, der::Bytes& out) {
    // An empty buffer is how a failed encoding shows, since a certificate's DER is never empty.
    out = der::encoded(cert, i2d_X509);
    return !out.empty();
}

// Right-aligns the serial in a fixed-size field: a serial of 01 02 ends up in the last two bytes
// with zeros before it. The output is untouched when false is returned.
bool serialBytes(const ASN1_INTEGER* serial, uint8_t out[OST_SERIAL_SIZE]) {
    int length = serial ? ASN1_STRING_length(serial) : 0;
    // OpenSSL marks a negative number with a type of its own, V_ASN1_NEG_INTEGER, and keeps only
    // its magnitude in the data. Without the type check, -5 would come out the same as 5.
    if (length <= 0 || length > OST_SERIAL_SIZE || ASN1_STRING_type(serial) != V_ASN1_INTEGER) {
        return false;
    }
    std::memset(out, 0, OST_SERIAL_SIZE);
    std::memcpy(out + OST_SERIAL_SIZE - length, ASN1_STRING_get0_data(serial),
                static_cast<size_t>(length));
    return true;
}

// Serial and issuer must both match, as a serial is unique only within one issuer. The cheaper
// serial comparison runs first.
bool namesCertificate(const CmsIssuerAndSerial* id, X509* cert) {
    return id && cert && id->issuer && id->serial &&
           ASN1_INTEGER_cmp(id->serial, X509_get0_serialNumber(cert)) == 0 &&
           X509_NAME_cmp(id->issuer, X509_get_issuer_name(cert)) == 0;
}

namespace {

// The OCTET STRING inside the value of the certificate's extension; nullptr when absent.
Owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free> keyIdExtension(X509* cert, const char* oid) {
    // The 1 makes OBJ_txt2obj take dotted numbers only, not names.
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> object(OBJ_txt2obj(oid, 1),
                                                                     ASN1_OBJECT_free);
    int index = object ? X509_get_ext_by_OBJ(cert, object.get(), -1) : -1;
    if (index < 0) {
        return nullptr;
    }
    // The extension's own value is an OCTET STRING whose content is the DER of another one, so a
    // second decoding is needed to reach the identifier. Content that does not decode gives
    // nullptr, just like an absent extension.
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(X509_get_ext(cert, index));
    const unsigned char* p = ASN1_STRING_get0_data(value);
    return Owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>(
        d2i_ASN1_OCTET_STRING(nullptr, &p, ASN1_STRING_length(value)));
}

} // namespace

bool hasKeyId(X509* cert, const ASN1_OCTET_STRING* keyId) {
    if (!cert || !keyId) {
        return false;
    }
    for (const char* oid : {"2.5.29.14", OST_OID_EXT_AGREEMENT_KEY_ID}) {
        auto id = keyIdExtension(cert, oid);
        if (id && ASN1_OCTET_STRING_cmp(id.get(), keyId) == 0) {
            return true;
        }
    }
    return false;
}

// Returns a new object that the caller must free with CmsIssuerAndSerial_free, or nullptr on
// failure. The certificate must not be null; it keeps its own name and serial, since both are
// copied.
CmsIssuerAndSerial* issuerAndSerialOf(X509* cert) {
    Owned<CmsIssuerAndSerial, CmsIssuerAndSerial_free> id(CmsIssuerAndSerial_new());
    if (!id || !X509_NAME_set(&id->issuer, X509_get_issuer_name(cert))) {
        return nullptr;
    }
    ASN1_INTEGER* serial = ASN1_INTEGER_dup(X509_get0_serialNumber(cert));
    if (!serial) {
        return nullptr;
    }
    // CmsIssuerAndSerial_new has already allocated an empty serial, which would leak if merely
    // overwritten. The copy is made before this, so a failed copy leaves id whole for its owner to
    // free.
    ASN1_INTEGER_free(id->serial);
    id->serial = serial;
    return id.release();
}

// The issuer buffer must have room for OST_NAME_MAX + 1 characters. The serial is written first,
// so it is already filled in if putText then reports an error.
int32_t putIssuerAndSerial(const CmsIssuerAndSerial* id, char16_t* issuer,
                           uint8_t serial[OST_SERIAL_SIZE]) {
    if (!id || !serialBytes(id->serial, serial)) {
        return OST_E_DECODE;
    }
    return putText(nameToText(id->issuer), issuer, OST_NAME_MAX + 1);
}

// Pads on the left like serialBytes: a shorter identifier sits at the end of the field after
// zeros. An empty or overlong one is refused rather than cut.
int32_t putKeyIdBytes(const ASN1_OCTET_STRING* keyId, uint8_t out[OST_KEY_ID_SIZE]) {
    int length = keyId ? ASN1_STRING_length(keyId) : 0;
    if (length <= 0 || length > OST_KEY_ID_SIZE) {
        return OST_E_DECODE;
    }
    std::memset(out, 0, OST_KEY_ID_SIZE);
    std::memcpy(out + OST_KEY_ID_SIZE - length, ASN1_STRING_get0_data(keyId),
                static_cast<size_t>(length));
    return OST_OK;
}

int32_t certificateKey(X509* cert, bool agreement, CurveKey& out) {
    if (!cert) {
        return OST_E_ARGUMENT;
    }
    const X509_PUBKEY* info = X509_get_X509_PUBKEY(cert);
    // Declared outside the block below because info may point into it until readPublicKeyParts has
    // run.
    Owned<X509_PUBKEY, X509_PUBKEY_free> agreementInfo;
    if (agreement) {
        std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> oid(
            OBJ_txt2obj(OST_OID_EXT_AGREEMENT_KEY, 1), ASN1_OBJECT_free);
        int index = oid ? X509_get_ext_by_OBJ(cert, oid.get(), -1) : -1;
        // Without the extension the certificate's main key serves for agreement too. An extension
        // that is present but cannot be decoded is an error, not a reason to fall back, since the
        // main key would then be used unnoticed in place of the stated one.
        if (index >= 0) {
            const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(X509_get_ext(cert, index));
            const unsigned char* p = ASN1_STRING_get0_data(value);
            agreementInfo.reset(d2i_X509_PUBKEY(nullptr, &p, ASN1_STRING_length(value)));
            if (!agreementInfo) {
                return OST_E_DECODE;
            }
            info = agreementInfo.get();
        }
    }
    std::vector<uint8_t> key;
    KeyParameters* parameters = nullptr;
    if (int32_t r = readPublicKeyParts(info, key, &parameters); r != OST_OK) {
        return r;
    }
    int32_t r = parameters->curve(&out.curve);
    // Released before the result is checked, so that the error path does not leak the parameters.
    parameters->release();
    if (r != OST_OK) {
        return r;
    }
    std::memset(out.key, 0, sizeof out.key);
    std::memcpy(out.key, key.data(), key.size());
    out.length = static_cast<int32_t>(key.size());
    return OST_OK;
}

int32_t privateKeyPart(OstObject* privateKey, bool agreement, KeyPartCopy& out) {
    auto* key = as<PrivateKey>(privateKey);
    if (!key) {
        return OST_E_ARGUMENT;
    }
    // Part 1 is used only when agreement is asked for and that part is present; otherwise part 0
    // is taken, even for agreement. This mirrors the fallback in certificateKey.
    const OstKeyPart& part = agreement && key->part(1).present ? key->part(1) : key->part(0);
    if (!part.present) {
        return OST_E_EMPTY;
    }
    static_cast<OstKeyPart&>(out) = part;
    return OST_OK;
}

// The domains are compared by what defines them; a stated cofactor or a named form does
// not make another curve.
bool sameCurve(const OstCurve& a, const OstCurve& b) {
    VdCurveParameters first;
    VdCurveParameters second;
    // Both curves are first brought to the same block form, so differently stated domains can be
    // compared field by field. If either cannot be converted the answer is false, even when a and
    // b are the same object.
    if (curveBlock(a, first) != OST_OK || curveBlock(b, second) != OST_OK) {
        return false;
    }
    const VdFieldRecord& x = first.field;
    const VdFieldRecord& y = second.field;
    return x.a == y.a && x.m == y.m && x.k1 == y.k1 && x.k2 == y.k2 && x.k3 == y.k3 &&
           x.basis == y.basis && std::memcmp(x.order, y.order, sizeof x.order) == 0 &&
           std::memcmp(first.curve.b, second.curve.b, sizeof first.curve.b) == 0 &&
           std::memcmp(first.curve.basePoint, second.curve.basePoint,
                       sizeof first.curve.basePoint) == 0;
}

// On false the sbox is left unwritten, so callers must test the result before reading it, as
// hashFor does.
bool curveSbox(const OstCurve& curve, uint8_t sbox[64]) {
    if (!curve.hasDke) {
        return false;
    }
    standards::sboxFromDke(curve.dke, sbox);
    return true;
}

// Unlike curveSbox this always yields a table, putting the default in place of a missing one.
void curveDke(const OstCurve& curve, uint8_t dke[64]) {
    std::memcpy(dke, curve.hasDke ? curve.dke : standards::kDefaultDke, 64);
}

int32_t hashFor(const OstCurve& curve, const uint8_t* data, size_t length,
                uint8_t hash[OST_HASH_SIZE]) {
    VdCryptoProvider* p = provider();
    if (!p || !p->ops || !p->ops->Hash) {
        return OST_E_NO_PROVIDER;
    }
    // The provider takes a 32-bit length; without this check the cast below would hash only part
    // of longer data.
    if (length > UINT32_MAX) {
        return OST_E_ARGUMENT;
    }
    uint8_t sbox[64];
    const bool own = curveSbox(curve, sbox);
    // A null S-box is passed when the curve brings no table, since the local array is then
    // uninitialised.
    return p->ops->Hash(p, own ? sbox : nullptr, nullptr, data, static_cast<uint32_t>(length),
                        hash) == VD_CP_OK
               ? OST_OK
               : OST_E_FAILED;
}

namespace {

// Measures one element at data, header included, and checks everything nested in it. Each nested
// call gets only the bytes left to its parent, so at never passes the end. The indefinite flag is
// shared by all levels and only ever set, so one such element at any depth marks the whole. Depth
// is capped to bound recursion on deeply nested input.
bool berWalk(const uint8_t* data, size_t length, size_t& size, bool& indefinite, int depth) {
    if (depth > 64 || length == 0) {
        return false;
    }
    const unsigned char* p = data;
    long contentLength = 0;
    int tag = 0;
    int cls = 0;
    const long max = length > LONG_MAX ? LONG_MAX : static_cast<long>(length);
    int flags = ASN1_get_object(&p, &contentLength, &tag, &cls, max);
    // Bit 0x80 is how ASN1_get_object reports a bad header or a length beyond max; the other
    // outputs cannot be relied on then.
    if (flags & 0x80) {
        return false;
    }
    const size_t header = static_cast<size_t>(p - data);
    if (flags == 0x21) { // constructed, indefinite length: elements up to end-of-contents
        indefinite = true;
        size_t at = header;
        while (true) {
            // The end marker must be looked for before recursing, because 00 00 would also parse
            // as an empty element with tag 0. For 30 80 02 01 05 00 00 the header is 2 bytes, the
            // integer moves at to 5, the marker is found there and size becomes 7.
            if (length - at >= 2 && data[at] == 0 && data[at + 1] == 0) {
                size = at + 2;
                return true;
            }
            size_t inner = 0;
            if (at >= length || !berWalk(data + at, length - at, inner, indefinite, depth + 1)) {
                return false;
            }
            at += inner;
        }
    }
    if (static_cast<size_t>(contentLength) > length - header) {
        return false;
    }
    if (flags & V_ASN1_CONSTRUCTED) {
        size_t at = header;
        const size_t end = header + static_cast<size_t>(contentLength);
        // Children must fill the content exactly. In 30 03 02 01 05 the end is 2 + 3 = 5, and the
        // one child of 3 bytes moves at from 2 to 5; a child claiming more would fail, as it is
        // given only end - at bytes.
        while (at < end) {
            size_t inner = 0;
            if (!berWalk(data + at, end - at, inner, indefinite, depth + 1)) {
                return false;
            }
            at += inner;
        }
    }
    size = header + static_cast<size_t>(contentLength);
    return true;
}

} // namespace

// Bytes after the first element are not an error: size tells the caller where it ends. On false,
// size may be unset.
bool berElement(const uint8_t* data, size_t length, size_t& size, bool& indefinite) {
    indefinite = false;
    return data && berWalk(data, length, size, indefinite, 0);
}

// The returned data points into info, so it is valid only while info lives. The blob itself must
// be non-null with a length that is not negative, which blobBytes can establish beforehand.
int32_t contentOf(const Blob* der, const char* type, ContentInfoPtr& info, const uint8_t*& data,
                  size_t& length) {
    info = decodeExactly<CmsContentInfo, CmsContentInfo_free>(d2i_CmsContentInfo, der->Data,
                                                              static_cast<size_t>(der->Length));
    if (!info || !oidIs(info->type, type) || !info->content ||
        info->content->type != V_ASN1_SEQUENCE) {
        return OST_E_DECODE;
    }
    // For a SEQUENCE held as ANY, OpenSSL keeps the complete encoding, so data starts at the tag
    // and length of the inner structure and can go straight to its d2i function.
    data = ASN1_STRING_get0_data(info->content->value.sequence);
    length = static_cast<size_t>(ASN1_STRING_length(info->content->value.sequence));
    return OST_OK;
}

int32_t contentInfoBlob(const char* type, const der::Bytes& inner, Blob* out) {
    // 0xA0 is the constructed [0] tag, and being explicit it wraps the inner element whole. So
    // inner must already be a complete encoding with its own tag and length.
    return blobOf(der::sequence({der::oid(type), der::tlv(0xA0, inner)}), out);
}

int32_t blobOfBytes(const uint8_t* data, size_t length, Blob* out) {
    // A blob's length is a signed 32-bit number, so anything above 0x7fffffff would turn negative
    // in the cast below.
    if (length > 0x7fffffff) {
        return OST_E_MEMORY;
    }
    if (int32_t r = allocateBlob(out, static_cast<int32_t>(length)); r != OST_OK) {
        return r;
    }
    // With no bytes to copy, data may be null, and memcpy must not be given a null pointer even
    // for zero bytes.
    if (length > 0) {
        std::memcpy(out->Data, data, length);
    }
    return OST_OK;
}

bool blobBytes(const Blob* blob, const uint8_t*& data, size_t& length) {
    // An empty blob is accepted with or without a data pointer, so on success data may still be
    // null when length is 0.
    if (!blob || blob->Length < 0 || (blob->Length > 0 && !blob->Data)) {
        return false;
    }
    data = blob->Data;
    length = static_cast<size_t>(blob->Length);
    return true;
}

} // namespace ostrel
