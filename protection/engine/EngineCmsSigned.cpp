// Building signed messages in the engine: the SignedData with its content, signer and the
// signer's certificate, the digest a time-stamp token is asked for, the token, and the
// signature with the encoding. The factory does the work (outside/ostrel/OstrelCms.h).
#include "protection/engine/EngineCms.h"
#include "protection/engine/EngineKeys.h"

namespace veldan::engine {

namespace {

// The index of the signer that the certificate is; -1 when none.
int32_t signerIndex(const OstCmsSignedDataOps* ops, OstObject* signedData, OstObject* cert) {
    // A failed search and a certificate that matches no signer both come out as -1, so callers
    // only test for a negative index.
    int32_t index = -1;
    return ops->FindSigner(signedData, cert, &index) == 0 ? index : -1;
}

} // namespace

// Bytes are asked for only when the length is above zero: a null Data with length 0 passes, a null
// Data with length 5 fails, and so does a length of -1 whatever Data is.
bool validBlob(const Blob* blob) {
    return blob && blob->Length >= 0 && (blob->Length == 0 || blob->Data);
}

namespace {

// The interface id has to be the one whose table the callers later ask for through interfaceOps.
// The pointer is handed on only when CreateObject reports 0.
OstObject* newObject(OstrelInterface* formats, int32_t classId, int32_t iid) {
    OstObject* object = nullptr;
    return formats->ops->CreateObject(formats, classId, iid, &object) == 0 ? object : nullptr;
}

} // namespace

OstObject* newSignedMessage(OstrelInterface* formats) {
    return newObject(formats, OST_CLASS_SIGNED_DATA, OST_IID_CMS_SIGNED_DATA);
}

OstObject* newEnvelopedData(OstrelInterface* formats) {
    return newObject(formats, OST_CLASS_ENVELOPED_DATA, OST_IID_ENVELOPED_DATA);
}

const OstCmsSignedDataOps* cmsSignedDataOps(OstObject* object) {
    return interfaceOps<OstCmsSignedDataOps>(object, OST_IID_CMS_SIGNED_DATA);
}

const OstEnvelopedDataOps* envelopedDataOps(OstObject* object) {
    return interfaceOps<OstEnvelopedDataOps>(object, OST_IID_ENVELOPED_DATA);
}

// On success the bytes come from the factory, and the caller has to give them back with FreeBlob.
// The output is emptied first, so a failure before Encode leaves nothing to free.
bool encodedCertificate(OstrelInterface* formats, OstObject* cert, Blob& out) {
    out = Blob{};
    const OstCertificateOps* ops = certificateOps(cert);
    return formats && ops && ops->base.Encode(cert, &out) == 0;
}

// Builds the message in a fixed order: content, signer, then the signer's certificate as DER. The
// new object stays in an ObjectRef until the last step has worked, so the caller never receives a
// half-built one.
int32_t CreateSignedContentOfType(PkiEngine*, OstrelInterface* formats, const char* contentType,
                                  const Blob* content, int32_t detached, OstObject* privateKey,
                                  OstObject* signerCert, OstObject** signedDataOut) {
    // Cleared before the arguments are checked, so even a refused call leaves no old pointer that
    // the caller might release.
    if (signedDataOut) {
        *signedDataOut = nullptr;
    }
    // The private key is not used further down. Testing it here makes a wrong key show up when the
    // message is created, not later at signing.
    if (!formats || !contentType || !validBlob(content) || !privateKeyOps(privateKey) ||
        !certificateOps(signerCert) || !signedDataOut) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectRef signedData(newSignedMessage(formats));
        const OstCmsSignedDataOps* ops = cmsSignedDataOps(signedData.object);
        // AddSigner has to report an index, but it isn't kept: the later steps find the signer
        // again by its certificate.
        int32_t index = -1;
        Blob certDer{};
        // The certificate is encoded last in this chain, so a failure of the steps before it
        // returns without a blob that needs freeing.
        if (!ops || ops->SetContent(signedData.object, contentType, content, detached) != 0 ||
            ops->AddSigner(signedData.object, signerCert, &index) != 0 ||
            !encodedCertificate(formats, signerCert, certDer)) {
            return 0;
        }
        // The result is held back until the blob is freed; testing it in the call's own line would
        // leak certDer on failure.
        const int32_t added = ops->AddCertificate(signedData.object, &certDer);
        formats->ops->FreeBlob(formats, &certDer);
        if (added != 0) {
            return 0;
        }
        *signedDataOut = signedData.object;
        // Ownership has moved to the caller. Without this the ObjectRef would release the object
        // on return and leave the caller a dead pointer.
        signedData.object = nullptr;
        return 1;
    });
}

int32_t CreateSignedContent(PkiEngine* e, OstrelInterface* formats, const Blob* content,
                            int32_t detached, OstObject* privateKey, OstObject* signerCert,
                            OstObject** signedDataOut) {
    return CreateSignedContentOfType(e, formats, OST_OID_DATA, content, detached, privateKey,
                                     signerCert, signedDataOut);
}

int32_t CreateSignedShell(PkiEngine* e, OstrelInterface* formats, int32_t detached,
                          OstObject* privateKey, OstObject* signerCert, OstObject** signedDataOut) {
    // A null content would be refused by validBlob, so a Blob of length 0 stands for no content
    // yet.
    const Blob empty{};
    return CreateSignedContentOfType(e, formats, OST_OID_DATA, &empty, detached, privateKey,
                                     signerCert, signedDataOut);
}

int32_t EncodeObject(PkiEngine*, OstObject* object, Blob* out) {
    if (!object || !object->ops || !out) {
        return 0;
    }
    *out = Blob{};
    // The call goes through the table every OstObject has, without asking for an interface, and
    // turns the factory's 0 for success into the engine's 1.
    return guarded<int32_t>(0, [&] { return object->ops->Encode(object, out) == 0 ? 1 : 0; });
}

int32_t DecodeObject(PkiEngine*, OstObject* object, const Blob* der) {
    if (!object || !object->ops || !validBlob(der)) {
        return 0;
    }
    return guarded<int32_t>(0, [&] { return object->ops->Decode(object, der) == 0 ? 1 : 0; });
}

// Gets the curve from the signer's certificate, takes the bytes from the argument or from the
// message, and hashes them with the provider. The signer doesn't have to be in the message, as
// only its certificate is read.
int32_t HashSignedContent(PkiEngine*, OstrelInterface* formats, VdCryptoProvider* provider,
                          OstObject* signerCert, OstObject* signedData, const Blob* content,
                          uint8_t hashOut[32]) {
    const OstCmsSignedDataOps* ops = cmsSignedDataOps(signedData);
    const OstCertificateOps* cert = certificateOps(signerCert);
    // A null content is allowed and has a meaning of its own, so validBlob is applied only when
    // one is given.
    if (!formats || !provider || !ops || !cert || !hashOut || (content && !validBlob(content))) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        uint8_t key[OST_KEY_SIZE];
        int32_t length = OST_KEY_SIZE;
        ObjectRef parameters;
        OstCurve curve{};
        // PublicKey delivers the key bytes and a parameters object together; only the parameters
        // are needed, for their curve. The cast relies on that object's table being an
        // OstKeyParametersOps. The ObjectRef releases it on each way out.
        if (cert->PublicKey(signerCert, key, &length, &parameters.object) != 0 ||
            reinterpret_cast<const OstKeyParametersOps*>(parameters.object->ops)
                    ->Curve(parameters.object, &curve) != 0) {
            return 0;
        }
        const uint8_t* data = content ? content->Data : nullptr;
        int32_t size = content ? content->Length : 0;
        // Reached only when no content was passed. A detached message has no bytes to offer here,
        // so the call fails and no hash of nothing is returned.
        if (!content && ops->ContentBytes(signedData, &data, &size) != 0) {
            return 0;
        }
        return hashFor(provider, curve, data, static_cast<size_t>(size), hashOut) ? 1 : 0;
    });
}

int32_t AttachTimeStampToken(PkiEngine*, OstrelInterface* formats, OstObject* signerCert,
                             OstObject* signedData, const Blob* token) {
    const OstCmsSignedDataOps* ops = cmsSignedDataOps(signedData);
    if (!formats || !ops || !certificateOps(signerCert) || !validBlob(token) ||
        token->Length == 0) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        const int32_t index = signerIndex(ops, signedData, signerCert);
        // A negative index must not reach SetSignerToken, hence the test in front of it.
        return index >= 0 && ops->SetSignerToken(signedData, index, token) == 0 ? 1 : 0;
    });
}

// Finds the signer by certificate, signs, then encodes. Signing has to come first because the
// encoding is what carries the signature to the caller.
int32_t SignAndEncodeAt(PkiEngine*, OstrelInterface* formats, OstObject* signedData,
                        OstObject* privateKey, OstObject* signerCert, const SystemTime* signingTime,
                        int32_t bare, Blob* out) {
    const OstCmsSignedDataOps* ops = cmsSignedDataOps(signedData);
    if (out) {
        *out = Blob{};
    }
    if (!formats || !ops || !privateKeyOps(privateKey) || !certificateOps(signerCert) ||
        !signingTime || !out) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        const int32_t index = signerIndex(ops, signedData, signerCert);
        // When the signer is not found or Sign fails, nothing has been encoded and out is still
        // the empty Blob set above.
        if (index < 0 ||
            ops->Sign(signedData, index, signerCert, signingTime, privateKey, nullptr) != 0) {
            return 0;
        }
        // Both encoders take the same signed object; bare changes only the form of the output, not
        // what was signed.
        const int32_t r =
            bare ? ops->EncodeBare(signedData, out) : ops->base.Encode(signedData, out);
        return r == 0 ? 1 : 0;
    });
}

int32_t SignAndEncodeSignedData(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                                OstObject* privateKey, OstObject* signerCert, Blob* out) {
    // The clock is read here and passed down, so SignAndEncodeAt itself depends on no clock and
    // gives the signing time exactly as told.
    const SystemTime now = utcNow();
    return SignAndEncodeAt(e, formats, signedData, privateKey, signerCert, &now, 0, out);
}

int32_t SignAndEncodeBareSignedData(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                                    OstObject* privateKey, OstObject* signerCert, Blob* out) {
    const SystemTime now = utcNow();
    return SignAndEncodeAt(e, formats, signedData, privateKey, signerCert, &now, 1, out);
}

} // namespace veldan::engine
