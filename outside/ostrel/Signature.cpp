// Hashes and signature checks go to the crypto provider handed in by SetCryptoProvider
// (its C view, protection/include/CryptoProvider.h); Ostrel never uses OpenSSL's key objects for
// them. A named curve comes from the provider's parameter store, an explicit one is put
// into the provider's curve parameter block and completed (checked) by the provider.
#include "outside/ostrel/Factory.h"
#include "outside/ostrel/Keys.h"

#include "outside/standards/SboxForms.h"
#include "protection/include/CryptoProvider.h"

#include <openssl/objects.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace ostrel {

namespace {

// Checks DSTU 4145 signatures and computes hashes by translating Ostrel's structures into provider
// calls. verifySigned unpacks the X.509 form of a signature and passes it to
// verifySignatureOctets, which brings it to little-endian order and calls verifyDstu for the hash
// and the check itself. curveParameters fills the curve block for both verifyDstu and curveBlock.
// The public functions that need the provider fetch it through usableProvider on each call and
// return OST_E_NO_PROVIDER without one.
int32_t curveParameters(VdCryptoProvider* p, const OstCurve& curve, VdCurveParameters& out) {
    std::memset(&out, 0, sizeof out);
    // A namedCurve of zero or more is an index into the provider's store, and a negative one means
    // the curve is given by its own numbers.
    if (curve.namedCurve >= 0) {
        if (!p->store || !p->store->ops || !p->store->ops->BuiltInCurve) {
            return OST_E_NO_PROVIDER;
        }
        if (!p->store->ops->BuiltInCurve(p->store, 1, curve.namedCurve, &out.field, &out.curve)) {
            return OST_E_UNSUPPORTED;
        }
    } else {
        out.field.a = curve.a;
        out.field.m = curve.m;
        out.field.k1 = curve.k1;
        out.field.k2 = curve.k2;
        out.field.k3 = curve.k3;
        out.field.basis = VD_CP_BASIS_POLYNOMIAL;
        // The order is little-endian, so bytes past the provider's field are its high end. Zeros
        // there can be dropped, but a nonzero byte would be cut off by the copy below and leave a
        // different order.
        if (std::any_of(curve.order + sizeof out.field.order, curve.order + OST_KEY_SIZE,
                        [](uint8_t b) { return b != 0; })) {
            return OST_E_UNSUPPORTED; // an order beyond the provider's 72 bytes
        }
        std::memcpy(out.field.order, curve.order, sizeof out.field.order);
        std::memcpy(out.curve.b, curve.b, sizeof out.curve.b);
        std::memcpy(out.curve.basePoint, curve.basePoint, sizeof out.curve.basePoint);
    }
    // Both kinds of curve pass through this step, and a refusal is reported as an unsupported
    // curve and not as a bad signature.
    return p->ops->CompleteParameters(p, &out) == VD_CP_OK ? OST_OK : OST_E_UNSUPPORTED;
}

// The provider when it offers the hash, check and curve slots (a provider being built may
// leave slots empty).
VdCryptoProvider* usableProvider() {
    VdCryptoProvider* p = provider();
    return p && p->ops && p->ops->Hash && p->ops->Verify && p->ops->CompleteParameters ? p
                                                                                      : nullptr;
}

} // namespace

// Passes no S-box, just as verifyDstu does for a curve without a DKE. The length check protects
// the cast to the provider's 32-bit length.
int32_t hashBytes(const uint8_t* data, size_t length, uint8_t hash[OST_HASH_SIZE]) {
    VdCryptoProvider* p = usableProvider();
    if (!p) {
        return OST_E_NO_PROVIDER;
    }
    if (length > UINT32_MAX) {
        return OST_E_ARGUMENT;
    }
    return p->ops->Hash(p, nullptr, nullptr, data, static_cast<uint32_t>(length), hash) == VD_CP_OK
               ? OST_OK
               : OST_E_FAILED;
}

// The curve block of CMS signing and key agreement (CmsCommon.h).
int32_t curveBlock(const OstCurve& curve, VdCurveParameters& out) {
    VdCryptoProvider* p = usableProvider();
    return p ? curveParameters(p, curve, out) : OST_E_NO_PROVIDER;
}

// Expects the signature as little-endian r followed by little-endian s, and the key in the byte
// order the provider takes. The curve is completed before anything is hashed, so an unsupported
// curve is reported first.
int32_t verifyDstu(const OstCurve& curve, const uint8_t* key, int32_t keyLength,
                   std::span<const uint8_t> signedBytes, const std::vector<uint8_t>& signature) {
    VdCryptoProvider* p = usableProvider();
    if (!p) {
        return OST_E_NO_PROVIDER;
    }
    if (keyLength <= 0 || keyLength > OST_KEY_SIZE || signedBytes.size() > UINT32_MAX ||
        signature.size() > VD_CP_MAX_SIGNATURE_SIZE) {
        return OST_E_ARGUMENT;
    }
    VdCurveParameters parameters;
    if (int32_t r = curveParameters(p, curve, parameters); r != OST_OK) {
        return r;
    }
    // Filled only when the curve carries a packed S-box (DKE). Otherwise it stays uninitialised,
    // which is why the call below passes null in its place.
    uint8_t sbox[64];
    if (curve.hasDke) {
        standards::sboxFromDke(curve.dke, sbox);
    }
    uint8_t hash[OST_HASH_SIZE];
    if (p->ops->Hash(p, curve.hasDke ? sbox : nullptr, nullptr, signedBytes.data(),
                     static_cast<uint32_t>(signedBytes.size()), hash) != VD_CP_OK) {
        return OST_E_FAILED;
    }
    // The provider gets a full-size buffer, so a shorter key is followed by zeros and not by stray
    // stack bytes.
    uint8_t publicKey[OST_KEY_SIZE] = {};
    std::memcpy(publicKey, key, static_cast<size_t>(keyLength));
    int32_t r = p->ops->Verify(p, &parameters, hash, signature.data(),
                               static_cast<uint32_t>(signature.size()), publicKey);
    // Only the provider's own signature mismatch becomes OST_E_BAD_SIGNATURE. Its other failures
    // come back as OST_E_UNSUPPORTED, so a caller can tell a wrong signature from a check that
    // could not be carried out.
    return r == VD_CP_OK ? OST_OK : r == VD_CP_E_SIGNATURE ? OST_E_BAD_SIGNATURE : OST_E_UNSUPPORTED;
}

int32_t verifySigned(const X509_ALGOR* algorithm, const ASN1_BIT_STRING* signature,
                     std::span<const uint8_t> signedBytes, const uint8_t* key, int32_t keyLength,
                     const KeyParameters& parameters) {
    if (!algorithm || !signature) {
        return OST_E_DECODE;
    }
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
    char text[OST_OID_TEXT_SIZE];
    // The last argument asks for the dotted number and not a name, because the text is compared
    // with OID constants later.
    if (OBJ_obj2txt(text, sizeof text, oid, 1) <= 0) {
        return OST_E_DECODE;
    }
    // The BIT STRING holds an OCTET STRING of r || s.
    const unsigned char* p = ASN1_STRING_get0_data(signature);
    int bitsLength = ASN1_STRING_length(signature);
    std::unique_ptr<ASN1_OCTET_STRING, decltype(&ASN1_OCTET_STRING_free)> octets(
        d2i_ASN1_OCTET_STRING(nullptr, &p, bitsLength), ASN1_OCTET_STRING_free);
    // The parser moves p past what it read, so comparing it with the end of the bit string refuses
    // extra bytes after the OCTET STRING.
    if (!octets || p != ASN1_STRING_get0_data(signature) + bitsLength) {
        return OST_E_DECODE;
    }
    const uint8_t* data = ASN1_STRING_get0_data(octets.get());
    return verifySignatureOctets(text, std::vector<uint8_t>(data, data + ASN1_STRING_length(octets.get())),
                                 signedBytes, key, keyLength, parameters);
}

// Takes the signature by value because it may be reversed in place. The algorithm OID alone
// decides the byte order here; the curve's own littleEndian field is not consulted.
int32_t verifySignatureOctets(const std::string& algorithmOid, std::vector<uint8_t> signature,
                              std::span<const uint8_t> signedBytes, const uint8_t* key,
                              int32_t keyLength, const KeyParameters& parameters) {
    bool little = algorithmOid == kOidDstuLittleEndian;
    if (!little && algorithmOid != kOidDstuBigEndian) {
        return OST_E_UNSUPPORTED;
    }
    // r and s take equal halves, so an odd length cannot be split.
    if (signature.empty() || signature.size() % 2 != 0) {
        return OST_E_DECODE;
    }
    if (!little) { // big-endian r and s: turn each half around
        // Each half is reversed on its own, which keeps r in front of s: 01 02 03 04 becomes 02 01
        // 04 03. Reversing the whole would swap the two numbers.
        auto half = signature.begin() + static_cast<long>(signature.size() / 2);
        std::reverse(signature.begin(), half);
        std::reverse(half, signature.end());
    }
    OstCurve curve{};
    if (int32_t r = parameters.curve(&curve); r != OST_OK) {
        return r;
    }
    return verifyDstu(curve, key, keyLength, signedBytes, signature);
}

} // namespace ostrel
