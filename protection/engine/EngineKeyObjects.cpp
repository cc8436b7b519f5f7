// Small operations on key objects: handing a key's S-box to the crypto provider, the key
// parameters of a certificate, encoding two objects at once and decoding a private key
// with its certificate.
#include "protection/engine/EngineKeys.h"

#include "outside/standards/SboxForms.h"

#include <cstring>

namespace veldan::engine {

// Takes the S-box from part 0 of the key object, the signature key, and passes it to the provider
// through SeedRng. Gives 1 only when the part could be read and the provider accepted the call.
int32_t SetProviderParameters(PkiEngine*, VdCryptoProvider* provider, void*, OstObject* keyObject) {
    const OstPrivateKeyOps* ops = privateKeyOps(keyObject);
    if (!provider || !ops) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        OstKeyPart part{};
        int32_t r = ops->Part(keyObject, 0, &part);
        uint8_t sbox[64];
        const bool hasDke = r == 0 && part.curve.hasDke;
        if (hasDke) {
            standards::sboxFromDke(part.curve.dke, sbox);
        }
        std::memset(&part, 0, sizeof part);
        // A failed read stops here before the provider is called. A curve without its own dke
        // passes a null S-box, since the local array is then never filled.
        return r == 0 && provider->ops->SeedRng(provider, hasDke ? sbox : nullptr, nullptr,
                                                nullptr) == VD_CP_OK
                   ? 1
                   : 0;
    });
}

int32_t GetKeyParameters(PkiEngine*, OstObject* cert, OstCurve* signatureCurve,
                         OstCurve* agreementCurve, int32_t* agreementPresent) {
    const OstCertificateOps* ops = certificateOps(cert);
    if (!ops) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        // One reader serves both keys: it is a pointer to the table entry to call. The key bytes
        // are dropped, only the parameters object is used, and out is written only after a
        // successful read.
        auto curveOf = [&](auto reader, OstCurve* out) -> int32_t {
            uint8_t key[OST_KEY_SIZE];
            int32_t length = OST_KEY_SIZE;
            KeyObjectRef parameters;
            int32_t r = (ops->*reader)(cert, key, &length, &parameters.object);
            if (r != 0) {
                return r;
            }
            const auto* p = reinterpret_cast<const OstKeyParametersOps*>(parameters.object->ops);
            OstCurve curve{};
            r = p->Curve(parameters.object, &curve);
            if (r == 0 && out) {
                *out = curve;
            }
            return r;
        };
        if (curveOf(&OstCertificateOps::PublicKey, signatureCurve) != 0) {
            return 0;
        }
        int32_t r = curveOf(&OstCertificateOps::AgreementPublicKey, agreementCurve);
        // A certificate without a key-agreement key is still a success: agreementPresent becomes 0
        // and agreementCurve keeps what the caller had in it.
        if (r != 0 && r != OST_ABSENT) {
            return 0;
        }
        if (agreementPresent) {
            *agreementPresent = r == 0 ? 1 : 0;
        }
        return 1;
    });
}

// Both blobs are produced or the caller owns neither: when b fails, the encoding of a is released
// through the factory.
int32_t EncodePair(PkiEngine*, OstrelInterface* formats, OstObject* a, OstObject* b, Blob* aOut,
                   Blob* bOut) {
    if (!formats || !a || !b || !aOut || !bOut) {
        return 0;
    }
    if (a->ops->Encode(a, aOut) != 0) {
        return 0;
    }
    if (b->ops->Encode(b, bOut) != 0) {
        formats->ops->FreeBlob(formats, aOut); // the first one goes again
        return 0;
    }
    return 1;
}

int32_t DecodeKeyAndCertificate(PkiEngine* e, OstrelInterface* formats, const Blob* keyDer,
                                const Blob* certDer, OstObject** keyOut, OstObject** certOut) {
    if (keyOut) {
        *keyOut = nullptr;
    }
    if (certOut) {
        *certOut = nullptr;
    }
    if (!formats || !keyDer || !certDer || !keyOut || !certOut) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        KeyObjectRef key;
        KeyObjectRef cert;
        // The order matters: the key must exist before it can decode, and the certificate comes
        // last. Both results stay in the local references until all three steps succeed, so the
        // caller sees two objects or two nulls.
        if (formats->ops->CreateObject(formats, OST_CLASS_PRIVATE_KEY, OST_IID_PRIVATE_KEY,
                                       &key.object) != 0 ||
            key.object->ops->Decode(key.object, keyDer) != 0 ||
            !DecodeCertificate(e, formats, certDer, &cert.object)) {
            return 0;
        }
        *keyOut = key.object;
        *certOut = cert.object;
        // Clearing the references hands ownership to the caller; otherwise they would still hold
        // the objects when the scope ends.
        key.object = nullptr;
        cert.object = nullptr;
        return 1;
    });
}

} // namespace veldan::engine
