// The SignedData helpers of the engine (slots 86, 87, 90-94 and their twins): decoding a
// ContentInfo into its SignedData, checking a signer with a certificate, the certificate
// set, and wrapping into a ContentInfo.
#include "protection/engine/EngineRevocation.h"
#include "protection/engine/EngineTsp.h"

#include <cstring>
#include <memory>

namespace veldan::engine {

// Finds the first signer whose issuer text and serial both match, or returns -1, also when the
// signers can't be counted. It allocates, and its callers here run it inside guarded.
int32_t signerIndexOf(OstrelInterface* formats, OstObject* signedData, const std::string& issuer,
                      const uint8_t serial[20]) {
    const OstSignedDataOps* ops = signedDataOps(signedData);
    int32_t count = 0;
    if (!ops || !formats || ops->SignerCount(signedData, &count) != 0) {
        return -1;
    }
    auto id = std::make_unique<OstSignerId>();
    for (int32_t i = 0; i < count; ++i) {
        std::string text;
        // A signer that can't be read or is identified by key id is passed over, and the search
        // goes on. The issuer is converted to text first because the caller's name is in that
        // form; all 20 serial bytes must agree.
        if (ops->Signer(signedData, i, id.get()) == 0 && !id->byKeyId &&
            wideToText(formats, id->issuer, text) && text == issuer &&
            std::memcmp(id->serial, serial, 20) == 0) {
            return i;
        }
    }
    return -1;
}

int32_t DecodeSignedData(PkiEngine*, OstrelInterface* formats, const Blob* der,
                         OstObject** signedDataOut) {
    return decodeObject(formats, OST_CLASS_SIGNED_DATA, OST_IID_SIGNED_DATA, der, signedDataOut);
}

// Checks only the signer that the certificate's issuer and serial point to. Other signers of the
// same object don't affect the result, and a certificate that matches none gives 0.
int32_t VerifySignedObject(PkiEngine*, OstrelInterface* formats, OstObject* cert,
                           OstObject* signedObject) {
    const OstSignedDataOps* ops = signedDataOps(signedObject);
    if (!ops || !certificateOps(cert)) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        char issuer[VD_ENGINE_NAME_SIZE];
        uint8_t serial[20];
        if (!GetIssuerAndSerial(nullptr, formats, cert, issuer, serial, nullptr)) {
            return 0;
        }
        int32_t index = signerIndexOf(formats, signedObject, issuer, serial);
        uint8_t key[OST_KEY_SIZE];
        int32_t length = 0;
        ObjectRef parameters;
        // The order matters: a -1 index stops here before it can reach VerifySigner, and the key
        // is used only once publicKeyOf has filled it. The parameters reference lives until the
        // lambda returns.
        return index >= 0 && publicKeyOf(cert, key, length, parameters) &&
               ops->VerifySigner(signedObject, index, key, length, parameters.object, nullptr) == 0;
    });
}

int32_t CreateSignedDataObject(PkiEngine*, OstrelInterface* formats, OstObject** signedDataOut) {
    if (!signedDataOut) {
        return 0;
    }
    *signedDataOut = nullptr;
    return guarded<int32_t>(0, [&]() -> int32_t {
        return formats && formats->ops->CreateObject(formats, OST_CLASS_SIGNED_DATA,
                                                     OST_IID_SIGNED_DATA, signedDataOut) == 0;
    });
}

int32_t AddCertificateToSignedData(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                                   const Blob* certDer) {
    const OstSignedDataOps* ops = signedDataOps(signedData);
    if (!ops) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectRef cert;
        // Decoding serves as a test that the bytes are a certificate. The decoded object is
        // dropped afterwards, and the caller's DER is what gets added.
        return DecodeCertificate(e, formats, certDer, &cert.object) &&
               ops->bundle.AddCertificate(signedData, certDer) == 0;
    });
}

// Changes the caller's object, not a copy: once SetContent has succeeded the new content type
// stays, even if Encode then fails and 0 is returned.
int32_t WrapSignedData(PkiEngine*, OstrelInterface* formats, OstObject* signedData, Blob* out) {
    const OstSignedDataOps* ops = signedDataOps(signedData);
    if (!ops || !out || !formats) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        // The content stays as it is; only its type becomes id-data.
        Blob content{};
        int32_t r = ops->Content(signedData, &content);
        // Missing content is a normal case, not an error. It is passed on as null below, so the
        // object is still encoded without content, whereas an empty Blob would not say the same.
        if (r != 0 && r != OST_ABSENT) {
            return 0;
        }
        r = ops->SetContent(signedData, OST_OID_DATA, r == 0 ? &content : nullptr);
        // Freed before r is looked at, so the content is released whether or not SetContent
        // succeeded.
        formats->ops->FreeBlob(formats, &content);
        return r == 0 && signedData->ops->Encode(signedData, out) == 0;
    });
}

int32_t GetSignedDataCertificate(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                                 int32_t index, OstObject** certOut) {
    const OstSignedDataOps* ops = signedDataOps(signedData);
    if (!certOut) {
        return 0;
    }
    *certOut = nullptr;
    // Only a negative index is refused here; the upper end is left to the result of the
    // Certificate call. By now the out pointer is null, so these early returns leave no stale
    // object behind.
    if (!ops || !formats || index < 0) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        Blob der{};
        if (ops->bundle.Certificate(signedData, index, &der) != 0) {
            return 0;
        }
        // The result is kept rather than returned at once, so that the DER is freed when decoding
        // fails too.
        int32_t ok = DecodeCertificate(e, formats, &der, certOut);
        formats->ops->FreeBlob(formats, &der);
        return ok;
    });
}

// Tells whether the token names this certificate as its signer. It doesn't call VerifySigner, so a
// true result is no substitute for VerifySignedObject.
bool tokenSignedBy(OstrelInterface* formats, OstObject* token, OstObject* cert) {
    const OstSignedDataOps* ops = signedDataOps(token);
    const OstCertificateOps* certOps = certificateOps(cert);
    int32_t count = 0;
    // With exactly one signer, index 0 is the only one possible, which is why the code below
    // compares with 0 and passes 0. A token with no signer or with two is refused.
    if (!ops || !certOps || ops->SignerCount(token, &count) != 0 || count != 1) {
        return false;
    }
    return guarded<bool>(false, [&]() -> bool {
        char issuer[VD_ENGINE_NAME_SIZE];
        uint8_t serial[20];
        if (!GetIssuerAndSerial(nullptr, formats, cert, issuer, serial, nullptr) ||
            signerIndexOf(formats, token, issuer, serial) != 0) {
            return false;
        }
        Blob der{};
        if (cert->ops->Encode(cert, &der) != 0) {
            return false;
        }
        // Issuer and serial already agree; this second test compares against the whole encoded
        // certificate, so both must hold.
        int32_t r = ops->SigningCertificateMatches(token, 0, &der);
        formats->ops->FreeBlob(formats, &der);
        return r == 0;
    });
}

} // namespace veldan::engine
