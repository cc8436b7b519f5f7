// Key containers and private keys in the engine: making, opening and re-protecting
// containers, the key identifiers of a private key, whether a certificate belongs to a
// private key, and the signer over a private key that the issuing operations take. The
// curve, hash and key checks go through the crypto provider; key bytes held here are
// wiped when done.
#include "protection/engine/EngineKeys.h"

#include "outside/standards/SboxForms.h"

#include <openssl/crypto.h>

#include <cstring>

namespace veldan::engine {

namespace {

// A key part wiped when the scope ends.
struct KeyPart : OstKeyPart {
    KeyPart() : OstKeyPart{} {}
    // OPENSSL_cleanse is used because a plain memset just before the end of an object's life may
    // be optimised away.
    ~KeyPart() { OPENSSL_cleanse(static_cast<OstKeyPart*>(this), sizeof(OstKeyPart)); }
};

// The signing callback behind KeySigner: it reads the signature part, completes the curve, hashes
// the data with that curve's S-box and has the provider sign the hash. It gives 0 for success and
// 1 for failure, the reverse of the engine operations below. The cast requires self to be a
// KeySigner.
int32_t signWithKey(OstSigner* self, const uint8_t* data, uint32_t length, uint8_t* signature,
                    uint32_t size, uint32_t* signatureLength) {
    auto* signer = static_cast<KeySigner*>(self);
    const OstPrivateKeyOps* ops = privateKeyOps(signer->privateKey);
    if (!ops || !signer->provider) {
        return 1;
    }
    return guarded<int32_t>(1, [&]() -> int32_t {
        KeyPart part;
        VdCurveParameters parameters;
        uint8_t hash[32];
        if (ops->Part(signer->privateKey, 0, &part) != 0 ||
            !providerCurve(signer->provider, part.curve, parameters) ||
            !hashFor(signer->provider, part.curve, data, length, hash)) {
            return 1;
        }
        static const uint8_t zero[OST_KEY_SIZE] = {};
        // An all-zero private key marks a key held in the device, and the provider is then given a
        // null key instead of the bytes. CRYPTO_memcmp takes the same time whatever the bytes are,
        // so the comparison tells nothing about a real key.
        const bool inDevice = CRYPTO_memcmp(part.privateKey, zero, sizeof zero) == 0;
        VdCryptoProvider* p = signer->provider;
        return p->ops->Sign(p, &parameters, hash, inDevice ? nullptr : part.privateKey,
                            signature, size, signatureLength) == VD_CP_OK
                   ? 0
                   : 1;
    });
}

const OstSignerOps kKeySignerOps = {signWithKey};

// Fills a key part from raw key bytes and works out its identifier, so the part is complete before
// makePrivateKey stores it. Missing input or a failed hash gives false.
bool keyPartOf(const OstCurve* curve, const uint8_t* privateKey, const uint8_t* publicKey,
               VdCryptoProvider* provider, OstKeyPart& part) {
    if (!curve || !privateKey || !publicKey) {
        return false;
    }
    part.present = 1;
    part.curve = *curve;
    // The bytes are taken as little-endian, which is why the length search below drops zeros from
    // the end: the top byte is the last one.
    part.curve.littleEndian = 1;
    std::memcpy(part.privateKey, privateKey, OST_KEY_SIZE);
    std::memcpy(part.publicKey, publicKey, OST_KEY_SIZE);
    int32_t length = OST_KEY_SIZE;
    // This length stands only when the curve gives no positive m. It stops at 1, so an all-zero
    // key still has a length of one byte.
    while (length > 1 && publicKey[length - 1] == 0) {
        --length;
    }
    // The compressed point takes ceil(m / 8) bytes even when its top byte is zero.
    if (curve->m > 0) {
        // For example, m = 257 gives (257 + 7) / 8 = 33 bytes. The identifier covers the length
        // byte and the key bytes, so a length cut short by a zero top byte would give a different
        // identifier.
        length = (curve->m + 7) / 8;
    }
    part.publicKeyLength = length;
    return keyIdOf(provider, part.publicKey, length, part.keyId);
}

// A new private key object (class 4893) of the parts.
int32_t makePrivateKey(OstrelInterface* formats, const OstKeyPart& signature,
                       const OstKeyPart* agreement, OstObject** out) {
    *out = nullptr;
    OstObject* key = nullptr;
    if (formats->ops->CreateObject(formats, OST_CLASS_PRIVATE_KEY, OST_IID_PRIVATE_KEY, &key) != 0) {
        return 0;
    }
    auto* ops = reinterpret_cast<const OstPrivateKeyOps*>(key->ops);
    // Part 0 is the signature key and part 1 the optional key-agreement key. If either is refused
    // the new object is released here, so out stays null on failure.
    if (ops->SetPart(key, 0, &signature) != 0 || (agreement && ops->SetPart(key, 1, agreement) != 0)) {
        key->ops->Release(key);
        return 0;
    }
    *out = key;
    return 1;
}

bool sameId(const uint8_t a[32], const uint8_t b[32]) { return std::memcmp(a, b, 32) == 0; }

// Rebuilds the provider's curve block from the certificate's key parameters and asks the provider
// whether the private key of the part produces the given public key. The curve used is the
// certificate's, not the one stored in the part.
bool keyBelongs(VdCryptoProvider* provider, OstObject* parameters, const OstKeyPart& part,
                const uint8_t* publicKey, int32_t length) {
    const auto* params = parameters ? reinterpret_cast<const OstKeyParametersOps*>(parameters->ops)
                                    : nullptr;
    OstCurve curve{};
    VdCurveParameters block;
    if (!params || params->Curve(parameters, &curve) != 0 ||
        !providerCurve(provider, curve, block) || length <= 0 || length > OST_KEY_SIZE) {
        return false;
    }
    // The provider gets a full-size buffer, so a shorter key is padded with zeros. The length was
    // checked above, which keeps the copy inside the buffer.
    uint8_t key[OST_KEY_SIZE] = {};
    std::memcpy(key, publicKey, static_cast<size_t>(length));
    return provider->ops->CheckKeyPair(provider, &block, part.privateKey, key) == VD_CP_OK;
}

} // namespace

const OstRequestOps* requestOps(OstObject* object) {
    return interfaceOps<OstRequestOps>(object, OST_IID_REQUEST);
}

// Callers use a null result to reject an object that is not a private key.
const OstPrivateKeyOps* privateKeyOps(OstObject* object) {
    return interfaceOps<OstPrivateKeyOps>(object, OST_IID_PRIVATE_KEY);
}

// Translates a factory curve into the provider's block, by one of two routes that both end in
// CompleteParameters. The block is cleared first, so fields that a route does not set are zero.
bool providerCurve(VdCryptoProvider* p, const OstCurve& curve, VdCurveParameters& out) {
    std::memset(&out, 0, sizeof out);
    if (!p) {
        return false;
    }
    // A namedCurve of 0 or more is an index into the provider's store, so 0 is a valid name. A
    // negative value means that the curve's numbers are given explicitly.
    if (curve.namedCurve >= 0) {
        if (!p->store ||
            !p->store->ops->BuiltInCurve(p->store, 1, curve.namedCurve, &out.field, &out.curve)) {
            return false;
        }
    } else {
        out.field.a = curve.a;
        out.field.m = curve.m;
        out.field.k1 = curve.k1;
        out.field.k2 = curve.k2;
        out.field.k3 = curve.k3;
        out.field.basis = VD_CP_BASIS_POLYNOMIAL;
        // The copy below takes only as many bytes as the provider's order field holds. A non-zero
        // byte beyond that would be lost and leave a different order, so such a curve is refused.
        for (size_t i = sizeof out.field.order; i < OST_KEY_SIZE; ++i) {
            if (curve.order[i]) {
                return false;
            }
        }
        std::memcpy(out.field.order, curve.order, sizeof out.field.order);
        std::memcpy(out.curve.b, curve.b, sizeof out.curve.b);
        std::memcpy(out.curve.basePoint, curve.basePoint, sizeof out.curve.basePoint);
    }
    return p->ops->CompleteParameters(p, &out) == VD_CP_OK;
}

// The S-box array is filled only for a curve with its own dke; otherwise null goes to the
// provider, which selects its default.
bool hashFor(VdCryptoProvider* p, const OstCurve& curve, const uint8_t* data, size_t length,
             uint8_t hash[32]) {
    uint8_t sbox[64];
    if (curve.hasDke) {
        standards::sboxFromDke(curve.dke, sbox);
    }
    // The provider takes a 32-bit length, so longer data is refused rather than hashed in part
    // after the cast.
    return p && length <= UINT32_MAX &&
           p->ops->Hash(p, curve.hasDke ? sbox : nullptr, nullptr, data,
                        static_cast<uint32_t>(length), hash) == VD_CP_OK;
}

// With a 33-byte key the hashed value is 04 21 followed by the key, 35 bytes in all. The null
// S-box keeps the identifier independent of the key's own curve settings.
bool keyIdOf(VdCryptoProvider* p, const uint8_t* key, int32_t length, uint8_t id[32]) {
    if (!p || !key || length <= 0 || length > OST_KEY_SIZE) {
        return false;
    }
    // The whole subjectPublicKey value: the OCTET STRING header, then the compressed key.
    uint8_t value[2 + OST_KEY_SIZE] = {0x04, static_cast<uint8_t>(length)};
    std::memcpy(value + 2, key, static_cast<size_t>(length));
    return p->ops->Hash(p, nullptr, nullptr, value, static_cast<uint32_t>(length + 2), id) ==
           VD_CP_OK;
}

// Both pointers are only borrowed, so the provider and the key object must outlive the signer. The
// key part is read anew at each signature and not kept here.
KeySigner::KeySigner(VdCryptoProvider* p, OstObject* key)
    : OstSigner{&kKeySignerOps}, provider(p), privateKey(key) {}

// Builds the key parts, puts them into a private key object, protects that object with the
// password and encodes the container into out. Each step needs the result of the one before.
int32_t CreateKeyContainer(PkiEngine*, OstrelInterface* formats, VdCryptoProvider* provider,
                           const PkiKeyMaterial* keys, const char* password, int32_t iterations,
                           Blob* out) {
    if (!formats || !provider || !keys || !password || !out) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        KeyPart signature;
        KeyPart agreement;
        if (!keyPartOf(keys->signatureCurve, keys->signaturePrivateKey, keys->signaturePublicKey,
                       provider, signature)) {
            return 0;
        }
        // The agreement curve alone decides whether there is a second key. Once it is given, both
        // of its key byte pointers are required too, or keyPartOf fails the whole call.
        const bool withAgreement = keys->agreementCurve != nullptr;
        if (withAgreement && !keyPartOf(keys->agreementCurve, keys->agreementPrivateKey,
                                        keys->agreementPublicKey, provider, agreement)) {
            return 0;
        }
        KeyObjectRef key;
        KeyObjectRef container;
        if (!makePrivateKey(formats, signature, withAgreement ? &agreement : nullptr, &key.object) ||
            formats->ops->CreateObject(formats, OST_CLASS_KEY_CONTAINER, OST_IID_KEY_CONTAINER,
                                       &container.object) != 0) {
            return 0;
        }
        auto* ops = reinterpret_cast<const OstKeyContainerOps*>(container.object->ops);
        return ops->Protect(container.object, key.object, password, iterations) == 0 &&
                       container.object->ops->Encode(container.object, out) == 0
                   ? 1
                   : 0;
    });
}

// The reverse of CreateKeyContainer, except that it gives back the private key object and not its
// raw bytes. The output is cleared first, so a failure before Open leaves null.
int32_t OpenKeyContainer(PkiEngine*, OstrelInterface* formats, const Blob* container,
                         const char* password, OstObject** privateKeyOut) {
    if (privateKeyOut) {
        *privateKeyOut = nullptr;
    }
    if (!formats || !container || !password || !privateKeyOut) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        KeyObjectRef object;
        if (formats->ops->CreateObject(formats, OST_CLASS_KEY_CONTAINER, OST_IID_KEY_CONTAINER,
                                       &object.object) != 0 ||
            object.object->ops->Decode(object.object, container) != 0) {
            return 0;
        }
        auto* ops = reinterpret_cast<const OstKeyContainerOps*>(object.object->ops);
        return ops->Open(object.object, password, privateKeyOut) == 0 ? 1 : 0;
    });
}

// Puts an existing private key object under a new password in a fresh container. Unlike
// CreateKeyContainer it takes no iteration count from the caller and uses
// VD_ENGINE_MIN_ITERATIONS.
int32_t ProtectKeyContainer(PkiEngine*, OstrelInterface* formats, OstObject* privateKey,
                            const char* password, Blob* out) {
    if (!formats || !privateKeyOps(privateKey) || !password || !out) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        KeyObjectRef object;
        if (formats->ops->CreateObject(formats, OST_CLASS_KEY_CONTAINER, OST_IID_KEY_CONTAINER,
                                       &object.object) != 0) {
            return 0;
        }
        auto* ops = reinterpret_cast<const OstKeyContainerOps*>(object.object->ops);
        return ops->Protect(object.object, privateKey, password, VD_ENGINE_MIN_ITERATIONS) == 0 &&
                       object.object->ops->Encode(object.object, out) == 0
                   ? 1
                   : 0;
    });
}

// Each output may be null when the caller does not want it. The values of the signature key are
// written before the second part is read, so they may already be set when the call returns 0.
int32_t GetPrivateKeyIds(PkiEngine*, OstObject* privateKey, int32_t* first, int32_t* second,
                         uint8_t signatureKeyId[32], uint8_t agreementKeyId[32]) {
    const OstPrivateKeyOps* ops = privateKeyOps(privateKey);
    if (!ops) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        KeyPart part;
        if (ops->Part(privateKey, 0, &part) != 0) {
            return 0;
        }
        if (signatureKeyId) {
            std::memcpy(signatureKeyId, part.keyId, 32);
        }
        // Two further values of the key object that no caller asks for: the public-key
        // lengths of both keys (0 without a key-agreement key).
        if (first) {
            *first = part.publicKeyLength;
        }
        KeyPart agreement;
        int32_t r = ops->Part(privateKey, 1, &agreement);
        // Having no key-agreement key is a normal case; other errors end the call.
        if (r != 0 && r != OST_ABSENT) {
            return 0;
        }
        if (second) {
            *second = r == 0 ? agreement.publicKeyLength : 0;
        }
        if (agreementKeyId) {
            // Zeroing first gives the caller 32 defined bytes even when there is no second key, in
            // which case the identifier stays all zero.
            std::memset(agreementKeyId, 0, 32);
            if (r == 0) {
                std::memcpy(agreementKeyId, agreement.keyId, 32);
            }
        }
        return 1;
    });
}

// Compares identifiers first and only then asks the provider about the keys themselves, so a
// certificate of another key is usually turned away without any curve arithmetic.
int32_t CertificateMatchesPrivateKey(PkiEngine*, VdCryptoProvider* provider, OstObject* cert,
                                     OstObject* privateKey) {
    const OstCertificateOps* certOps = certificateOps(cert);
    const OstPrivateKeyOps* keyOps = privateKeyOps(privateKey);
    if (!certOps || !keyOps || !provider) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        KeyPart signature;
        KeyPart agreement;
        uint8_t id[32];
        if (keyOps->Part(privateKey, 0, &signature) != 0 || certOps->SubjectKeyId(cert, id) != 0 ||
            !sameId(id, signature.keyId)) {
            return 0;
        }
        const int32_t hasAgreement = keyOps->Part(privateKey, 1, &agreement);
        if (hasAgreement != 0 && hasAgreement != OST_ABSENT) {
            return 0;
        }
        int32_t r = certOps->AgreementKeyId(cert, id);
        // The rule is one-sided. A certificate with a key-agreement identifier needs a private key
        // with the same second identifier, but a private key may have a second key that the
        // certificate does not mention.
        if (r == 0 && (hasAgreement != 0 || !sameId(id, agreement.keyId))) {
            return 0;
        }
        if (r != 0 && r != OST_ABSENT) {
            return 0;
        }
        // Only now the provider: do the certificate's keys belong to the private key?
        uint8_t key[OST_KEY_SIZE];
        // The length goes in as the buffer size and comes back as the key's length, which is why
        // it is set again before the second read.
        int32_t length = OST_KEY_SIZE;
        KeyObjectRef parameters;
        if (certOps->PublicKey(cert, key, &length, &parameters.object) != 0 ||
            !keyBelongs(provider, parameters.object, signature, key, length)) {
            return 0;
        }
        length = OST_KEY_SIZE;
        KeyObjectRef agreementParameters;
        r = certOps->AgreementPublicKey(cert, key, &length, &agreementParameters.object);
        // The signature key has already matched by now, so a certificate without a key-agreement
        // key is a full match.
        if (r == OST_ABSENT) {
            return 1;
        }
        // The agreement part was filled only if hasAgreement is 0, so this is tested before the
        // part is used.
        return r == 0 && hasAgreement == 0 &&
                       keyBelongs(provider, agreementParameters.object, agreement, key, length)
                   ? 1
                   : 0;
    });
}

// Treats the operation table as an array of untyped function pointers and writes each function at
// its slot number. The cast removes the signature, so the compiler cannot notice a wrong slot or
// changed parameters: both must agree with the table as its callers see it.
void installKeyOperations(PkiEngineOps& ops) {
    auto put = [&](size_t slot, auto function) {
        reinterpret_cast<PkiUnbuiltOp*>(&ops)[slot] = reinterpret_cast<PkiUnbuiltOp>(function);
    };
    put(17, CreateKeyContainer);
    put(18, CreateKeyRequest);
    put(19, CreateCertificateRequest);
    put(20, GetKeyReference);
    put(21, GetKeyIdPrefix);
    put(22, IssueCertificate);
    put(23, IssueCertificateFromRequest);
    put(24, OpenKeyContainer);
    put(25, ProtectKeyContainer);
    put(30, DecodeRequest);
    put(32, VerifyRequest);
    put(33, GetPrivateKeyIds);
    put(34, GetRequestInfo);
    put(35, GetRequestSubjectType);
    put(36, GetRequestPublicKeys);
    put(37, CertificateMatchesRequest);
    put(38, CertificateMatchesPrivateKey);
    // The numbers are out of sequence from here on, which does no harm because no slot is written
    // twice.
    put(26, SetProviderParameters);
    put(28, ReissueCertificate);
    put(44, GetKeyParameters);
    put(116, CertificateMatchesRequestFields);
    put(118, EncodePair);
    put(119, DecodeKeyAndCertificate);
    put(137, RequestFromCertificate);
    put(40, CreateStatusChangeRequest);
    put(41, DecodeStatusChangeRequest);
    put(42, GetStatusChangeRequestInfo);
    put(138, CreateCertificateRequestEx);
}

} // namespace veldan::engine
