// DSTU 4145 key parameters and public keys. Numbers of an explicit curve come as DER
// INTEGERs (big-endian) and are kept little-endian in the 76-byte fields of OstCurve; the
// coefficient B and the base point are little-endian OCTET STRINGs already.
#include "outside/ostrel/Keys.h"

#include "outside/ostrel/DerWriter.h"
#include "outside/ostrel/DstuAsn1.h"
#include "outside/ostrel/Factory.h"

#include <openssl/bn.h>
#include <openssl/objects.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace ostrel {

namespace {

// Converts DSTU 4145 parameters and public keys between DER and the objects that hold them.
// KeyParameters keeps the DER it was given beside the decoded OstCurve, and PublicKey keeps the
// key bytes with a counted reference to its KeyParameters. Reading goes from the X509_PUBKEY
// through readPublicKeyParts, which creates the parameters object, to PublicKey::adopt, which
// takes over that reference. The byte order is told by the algorithm OID and not by the
// parameters, so it is passed along separately. New state is stored only after parsing has
// succeeded.
int32_t parametersCurve(OstObject* self, OstCurve* out) {
    auto* object = as<KeyParameters>(self);
    if (!object || !out) {
        return OST_E_ARGUMENT;
    }
    return object->curve(out);
}

int32_t parametersSetCurve(OstObject* self, const OstCurve* curve) {
    auto* object = as<KeyParameters>(self);
    if (!object || !curve) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return object->setCurve(*curve); });
}

const OstKeyParametersOps kParametersOps = {OST_OBJECT_BASE_OPS, parametersCurve,
                                            parametersSetCurve};

int32_t publicKeyKey(OstObject* self, uint8_t* key, int32_t* length, OstObject** parameters) {
    auto* object = as<PublicKey>(self);
    if (!object || !key || !length) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return object->key(key, length, parameters); });
}

const OstPublicKeyOps kPublicKeyOps = {OST_OBJECT_BASE_OPS, publicKeyKey};

// Refuses a missing, negative or over 31-bit value, so callers can treat the result as a plain
// non-negative int.
bool integerToInt(const ASN1_INTEGER* value, int32_t& out) {
    int64_t v = 0;
    if (!value || !ASN1_INTEGER_get_int64(&v, value) || v < 0 ||
        v > 0x7fffffff) {
        return false;
    }
    out = static_cast<int32_t>(v);
    return true;
}

// BN_bn2lebinpad fills the high end with zeros and fails when the number needs more than
// OST_KEY_SIZE bytes. The value 0x0102 becomes 02 01 followed by zeros.
bool integerToLittleEndian(const ASN1_INTEGER* value, uint8_t out[OST_KEY_SIZE]) {
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number(ASN1_INTEGER_to_BN(value, nullptr),
                                                       BN_free);
    return number && !BN_is_negative(number.get()) &&
           BN_bn2lebinpad(number.get(), out, OST_KEY_SIZE) == OST_KEY_SIZE;
}

bool octetsToField(const ASN1_OCTET_STRING* value, uint8_t out[OST_KEY_SIZE]) {
    int length = ASN1_STRING_length(value);
    if (length <= 0 || length > OST_KEY_SIZE) {
        return false;
    }
    // The bytes are little-endian, so a short value goes at the start and the zeros behind it are
    // its high end.
    std::memset(out, 0, OST_KEY_SIZE);
    std::memcpy(out, ASN1_STRING_get0_data(value), static_cast<size_t>(length));
    return true;
}

bool readExplicit(const DstuEcBinary& binary, OstCurve& curve) {
    // Marks the curve as explicit. Zero could not serve, because it is a valid named curve number.
    curve.namedCurve = -1;
    if (!integerToInt(binary.field->m, curve.m) || !integerToInt(binary.a, curve.a) ||
        curve.a > 1) {
        return false;
    }
    const DstuPolynomial* polynomial = binary.field->polynomial;
    // A trinomial has one middle exponent, so k2 and k3 keep the zeros the caller's fresh OstCurve
    // starts with. A pentanomial fills all three.
    if (polynomial->type == DSTU_POLY_TRINOMIAL) {
        if (!integerToInt(polynomial->value.trinomial, curve.k1)) {
            return false;
        }
    } else {
        const DstuPentanomial* p = polynomial->value.pentanomial;
        if (!integerToInt(p->k, curve.k1) || !integerToInt(p->j, curve.k2) ||
            !integerToInt(p->l, curve.k3)) {
            return false;
        }
    }
    // The degree must be 3 to 607, and 607 bits just fit the 76 bytes of a field.
    return curve.m > 2 && curve.m < 608 && octetsToField(binary.b, curve.b) &&
           octetsToField(binary.bp, curve.basePoint) &&
           integerToLittleEndian(binary.n, curve.order);
}

} // namespace

KeyParameters::KeyParameters() : Object(&kParametersOps.base, OST_IID_KEY_PARAMETERS) {
    // Until something is decoded or set there is no named curve, and little-endian is assumed
    // unless setLittleEndian says otherwise.
    curve_.namedCurve = -1;
    curve_.littleEndian = 1;
}

int32_t KeyParameters::encode(Blob* out) {
    if (!set_) {
        return OST_E_EMPTY;
    }
    // Returns the stored bytes and does not encode the curve again, so decoded parameters come
    // back byte for byte.
    return blobOf(der_, out);
}

int32_t KeyParameters::decode(const Blob* der) {
    return decodeBytes(der->Data, static_cast<size_t>(der->Length));
}

int32_t KeyParameters::decodeBytes(const uint8_t* data, size_t length) {
    const unsigned char* p = data;
    std::unique_ptr<DstuParams, decltype(&DstuParams_free)> params(
        d2i_DstuParams(nullptr, &p, static_cast<long>(length)), DstuParams_free);
    // d2i moves p past what it read, so any bytes left after the structure make the input invalid.
    if (!params || p != data + length) {
        return OST_E_DECODE;
    }
    OstCurve curve{};
    // The parameters do not carry the byte order, so the value already set on this object is
    // copied into the fresh curve before that replaces the old one.
    curve.littleEndian = curve_.littleEndian;
    if (params->curve->type == DSTU_CURVE_NAMED) {
        char oid[OST_OID_TEXT_SIZE];
        if (OBJ_obj2txt(oid, sizeof oid, params->curve->value.named, 1) <= 0) {
            return OST_E_DECODE;
        }
        std::string text(oid);
        std::string prefix(kOidNamedCurvePrefix);
        // The prefix must be followed by exactly one digit, which is the curve number: a last
        // digit 6 gives namedCurve 6, while a two-digit ending is unsupported.
        if (text.size() != prefix.size() + 1 || text.compare(0, prefix.size(), prefix) != 0 ||
            text.back() < '0' || text.back() > '9') {
            return OST_E_UNSUPPORTED;
        }
        curve.namedCurve = text.back() - '0';
    } else if (!readExplicit(*params->curve->value.explicitCurve, curve)) {
        return OST_E_DECODE;
    }
    if (params->dke) {
        // Exactly 64 bytes are copied below, so another length is refused first.
        if (ASN1_STRING_length(params->dke) != 64) {
            return OST_E_DECODE;
        }
        curve.hasDke = 1;
        std::memcpy(curve.dke, ASN1_STRING_get0_data(params->dke), 64);
    }
    // Reached only when every part was accepted, so a failed decode keeps the earlier parameters.
    der_.assign(data, data + length);
    curve_ = curve;
    set_ = true;
    return OST_OK;
}

int32_t KeyParameters::curve(OstCurve* out) const {
    if (!set_) {
        return OST_E_EMPTY;
    }
    *out = curve_;
    return OST_OK;
}

// Only named curves are written for now: every key this system makes uses one.
int32_t KeyParameters::setCurve(const OstCurve& curve) {
    if (curve.namedCurve < 0 || curve.namedCurve > 9) {
        return OST_E_UNSUPPORTED;
    }
    std::unique_ptr<DstuParams, decltype(&DstuParams_free)> params(DstuParams_new(),
                                                                   DstuParams_free);
    std::string oid = kOidNamedCurvePrefix + std::to_string(curve.namedCurve);
    // The type tells OpenSSL which member of the choice to encode and to free, so it has to agree
    // with value.named.
    params->curve->type = DSTU_CURVE_NAMED;
    params->curve->value.named = OBJ_txt2obj(oid.c_str(), 1);
    if (!params->curve->value.named) {
        return OST_E_MEMORY;
    }
    if (curve.hasDke) {
        params->dke = ASN1_OCTET_STRING_new();
        if (!params->dke || !ASN1_OCTET_STRING_set(params->dke, curve.dke, 64)) {
            return OST_E_MEMORY;
        }
    }
    // The DER is made before any member changes, so der_ and curve_ describe the same parameters
    // afterwards.
    der::Bytes bytes = der::encoded(params.get(), i2d_DstuParams);
    if (bytes.empty()) {
        return OST_E_FAILED;
    }
    der_ = std::move(bytes);
    curve_ = curve;
    set_ = true;
    return OST_OK;
}

PublicKey::PublicKey() : Object(&kPublicKeyOps.base, OST_IID_PUBLIC_KEY) {}

PublicKey::~PublicKey() {
    if (parameters_) {
        parameters_->release();
    }
}

int32_t PublicKey::set(const uint8_t* key, int32_t length, OstObject* parameters) {
    auto* params = as<KeyParameters>(parameters);
    if (!key || length <= 0 || length > OST_KEY_SIZE || !params) {
        return OST_E_ARGUMENT;
    }
    // adopt takes over one reference, so one is added for it. Adding it first also keeps the
    // object alive when it is the one already held, since adopt releases the old one.
    params->addRef();
    adopt(std::vector<uint8_t>(key, key + length), params);
    return OST_OK;
}

// Takes over the caller's reference to parameters, which must not be null. Key and parameters are
// stored together, so a non-empty key_ means parameters_ is set, and key() and encode() rely on
// that.
void PublicKey::adopt(std::vector<uint8_t> key, KeyParameters* parameters) {
    key_ = std::move(key);
    if (parameters_) {
        parameters_->release();
    }
    parameters_ = parameters;
    OstCurve curve{};
    // Parameters that hold no curve yet count as little-endian.
    littleEndian_ = parameters->curve(&curve) != OST_OK || curve.littleEndian;
}

int32_t PublicKey::key(uint8_t* key, int32_t* length, OstObject** parameters) {
    if (key_.empty()) {
        return OST_E_EMPTY;
    }
    // On entry length is the capacity of the buffer, on success the size of the key: 76 in and a
    // 54-byte key give 54. If the buffer is too small, length is left as it was.
    if (*length < static_cast<int32_t>(key_.size())) {
        return OST_E_ARGUMENT;
    }
    std::memcpy(key, key_.data(), key_.size());
    *length = static_cast<int32_t>(key_.size());
    if (parameters) {
        // The caller gets its own reference to the shared parameters and must release it.
        parameters_->addRef();
        *parameters = parameters_->face();
    }
    return OST_OK;
}

int32_t PublicKey::encode(Blob* out) {
    if (key_.empty()) {
        return OST_E_EMPTY;
    }
    Blob params{};
    if (int32_t r = parameters_->encode(&params); r != OST_OK) {
        return r;
    }
    // SubjectPublicKeyInfo { AlgorithmIdentifier { oid, params }, BIT STRING { 04 len key } }
    std::vector<uint8_t> octets = {0x04, static_cast<uint8_t>(key_.size())};
    // The key goes in as an OCTET STRING inside the BIT STRING. One length byte is enough because
    // a key has at most 76 bytes, and DER uses the short form up to 127.
    octets.insert(octets.end(), key_.begin(), key_.end());
    std::unique_ptr<X509_PUBKEY, decltype(&X509_PUBKEY_free)> info(X509_PUBKEY_new(),
                                                                    X509_PUBKEY_free);
    ASN1_STRING* paramString = ASN1_STRING_new();
    ASN1_OBJECT* algorithm =
        OBJ_txt2obj(littleEndian_ ? kOidDstuLittleEndian : kOidDstuBigEndian, 1);
    bool ok = info && paramString && algorithm &&
              ASN1_STRING_set(paramString, params.Data, params.Length);
    // ASN1_STRING_set has made its own copy, so the blob can be freed here for success and failure
    // alike.
    freeBlob(&params);
    // The structure will later free the key with OPENSSL_free, so it needs a copy from OpenSSL's
    // allocator and not the vector's memory.
    unsigned char* keyCopy = ok ? static_cast<unsigned char*>(OPENSSL_memdup(
                                      octets.data(), octets.size()))
                                : nullptr;
    if (!ok || !keyCopy ||
        !X509_PUBKEY_set0_param(info.get(), algorithm, V_ASN1_SEQUENCE, paramString, keyCopy,
                                static_cast<int>(octets.size()))) {
        // X509_PUBKEY_set0_param takes ownership of the three only when it succeeds. After a
        // failure they are still ours to free, and the free functions accept the ones that are
        // null.
        ASN1_STRING_free(paramString);
        ASN1_OBJECT_free(algorithm);
        OPENSSL_free(keyCopy);
        return OST_E_MEMORY;
    }
    der::Bytes bytes = der::encoded(info.get(), i2d_X509_PUBKEY);
    return bytes.empty() ? OST_E_FAILED : blobOf(bytes, out);
}

int32_t PublicKey::decode(const Blob* der) {
    const unsigned char* p = der->Data;
    std::unique_ptr<X509_PUBKEY, decltype(&X509_PUBKEY_free)> info(
        d2i_X509_PUBKEY(nullptr, &p, der->Length), X509_PUBKEY_free);
    if (!info || p != der->Data + der->Length) {
        return OST_E_DECODE;
    }
    std::vector<uint8_t> key;
    KeyParameters* params = nullptr;
    if (int32_t r = readPublicKeyParts(info.get(), key, &params); r != OST_OK) {
        return r;
    }
    // The reference made by readPublicKeyParts passes straight to adopt, so nothing is added or
    // released here.
    adopt(std::move(key), params);
    return OST_OK;
}

// A null parameters means the caller wants only the key bytes, and the curve is then not looked
// at. On success the caller owns the object returned in it; the key vector may already be filled
// when an error comes back.
int32_t readPublicKeyParts(const X509_PUBKEY* info, std::vector<uint8_t>& key,
                           KeyParameters** parameters) {
    ASN1_OBJECT* algorithm = nullptr;
    const unsigned char* bits = nullptr;
    int bitsLength = 0;
    X509_ALGOR* algor = nullptr;
    if (!X509_PUBKEY_get0_param(&algorithm, &bits, &bitsLength, &algor, info)) {
        return OST_E_DECODE;
    }
    char oid[OST_OID_TEXT_SIZE];
    if (OBJ_obj2txt(oid, sizeof oid, algorithm, 1) <= 0) {
        return OST_E_DECODE;
    }
    // The OID alone tells the byte order, and an algorithm that is neither of the two is
    // unsupported.
    bool little = std::strcmp(oid, kOidDstuLittleEndian) == 0;
    if (!little && std::strcmp(oid, kOidDstuBigEndian) != 0) {
        return OST_E_UNSUPPORTED;
    }
    // The BIT STRING holds a DER OCTET STRING with the key in it, so it is unwrapped once more,
    // and bytes behind it are refused.
    const unsigned char* p = bits;
    std::unique_ptr<ASN1_OCTET_STRING, decltype(&ASN1_OCTET_STRING_free)> octets(
        d2i_ASN1_OCTET_STRING(nullptr, &p, bitsLength), ASN1_OCTET_STRING_free);
    if (!octets || p != bits + bitsLength || ASN1_STRING_length(octets.get()) <= 0 ||
        ASN1_STRING_length(octets.get()) > OST_KEY_SIZE) {
        return OST_E_DECODE;
    }
    const uint8_t* data = ASN1_STRING_get0_data(octets.get());
    key.assign(data, data + ASN1_STRING_length(octets.get()));
    if (!little) {
        // For example, 01 02 03 becomes 03 02 01.
        std::reverse(key.begin(), key.end()); // kept little-endian inside
    }
    if (parameters) {
        const void* value = nullptr;
        int ptype = 0;
        X509_ALGOR_get0(nullptr, &ptype, &value, algor);
        if (ptype != V_ASN1_SEQUENCE || !value) {
            return OST_E_DECODE;
        }
        // For a SEQUENCE, OpenSSL keeps the whole element with its tag and length, so it can go to
        // decodeBytes as it is.
        const auto* sequence = static_cast<const ASN1_STRING*>(value);
        auto* params = new KeyParameters();
        // Must come before decodeBytes, which copies this flag into the curve it stores.
        params->setLittleEndian(little);
        int32_t r = params->decodeBytes(ASN1_STRING_get0_data(sequence),
                                        static_cast<size_t>(ASN1_STRING_length(sequence)));
        if (r != OST_OK) {
            params->release();
            return r;
        }
        *parameters = params;
    }
    return OST_OK;
}

int32_t readPublicKey(const X509_PUBKEY* info, uint8_t* key, int32_t* length,
                      OstObject** parameters) {
    std::vector<uint8_t> bytes;
    KeyParameters* params = nullptr;
    int32_t r = readPublicKeyParts(info, bytes, parameters ? &params : nullptr);
    if (r != OST_OK) {
        return r;
    }
    // The buffer is checked after parsing, when the parameters object already exists, so it has to
    // be released before the error goes back.
    if (*length < static_cast<int32_t>(bytes.size())) {
        if (params) {
            params->release();
        }
        return OST_E_ARGUMENT;
    }
    std::memcpy(key, bytes.data(), bytes.size());
    *length = static_cast<int32_t>(bytes.size());
    // Hands over the reference made while parsing, so the caller releases it.
    if (parameters) {
        *parameters = params->face();
    }
    return OST_OK;
}

int32_t makePublicKey(const uint8_t* key, int32_t length, OstObject* parameters,
                      OstObject** out) {
    auto* object = new PublicKey();
    // set checks the key, its length and the type of the parameters. When it refuses them the new
    // object is released and out is left untouched.
    if (int32_t r = object->set(key, length, parameters); r != OST_OK) {
        object->release();
        return r;
    }
    *out = object->face();
    return OST_OK;
}

} // namespace ostrel
