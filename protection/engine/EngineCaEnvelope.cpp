// The enveloped CA-service message: the signed message's bare SignedData encrypted by key
// agreement for the server's certificate, and the way back to a SignedData that the signed
// mode checks. The CMS classes of the factory do the work (outside/ostrel/OstrelCms.h).
#include "protection/engine/EngineCaService.h"
#include "protection/engine/EngineCms.h"
#include "protection/engine/EngineKeys.h"
#include "protection/engine/EngineRevocation.h"

#include <cstring>
#include <memory>

namespace veldan::engine {

namespace {

// A ContentInfo of signed data re-encoded bare, or a bare one wrapped again, through the
// signed-message class (which reads both forms).
bool rewrap(OstrelInterface* formats, const Blob& der, bool toBare, BlobRef& out) {
    ObjectRef message(newSignedMessage(formats));
    const OstCmsSignedDataOps* ops = cmsSignedDataOps(message.object);
    if (!ops) {
        return false;
    }
    if (toBare) {
        return ops->base.Decode(message.object, &der) == 0 &&
               ops->EncodeBare(message.object, &out.blob) == 0;
    }
    return ops->DecodeBare(message.object, &der) == 0 &&
           ops->base.Encode(message.object, &out.blob) == 0;
}

} // namespace

OstObject* agreementKeyOf(OstSigner* signer) {
    // The engine's signer is known by its table; any other signer only signs.
    static const KeySigner probe(nullptr, nullptr);
    if (!signer || signer->ops != probe.ops) {
        return nullptr;
    }
    return static_cast<KeySigner*>(signer)->privateKey;
}

bool envelopeSigned(PkiEngine* e, OstrelInterface* formats, const Blob& signedInfo,
                    OstObject* senderKey, OstObject* senderCert, OstObject* serverCert, Blob* out) {
    BlobRef bare(formats);
    ObjectRef enveloped;
    return certificateOps(serverCert) && rewrap(formats, signedInfo, true, bare) &&
           CreateEnvelopedDataOfType(e, formats, OST_OID_SIGNED_DATA, &bare.blob, senderKey,
                                     senderCert, &enveloped.object) &&
           AddRecipient(e, formats, enveloped.object, serverCert) &&
           EncodeEnvelopedData(e, formats, enveloped.object, out);
}

bool onlyRecipient(OstrelInterface* formats, OstObject* enveloped, std::string& issuer,
                   uint8_t serial[20]) {
    const OstEnvelopedDataOps* ops = envelopedDataOps(enveloped);
    int32_t count = 0;
    auto fields = std::make_unique<OstRecipientFields>();
    if (!ops || ops->RecipientCount(enveloped, &count) != 0 || count != 1 ||
        ops->Recipient(enveloped, 0, fields.get()) != 0 || fields->byKeyId ||
        !wideToText(formats, fields->issuer, issuer)) {
        return false;
    }
    std::memcpy(serial, fields->serial, 20);
    return true;
}

bool openEnveloped(PkiEngine* e, OstrelInterface* formats, OstObject* enveloped,
                   OstObject* decryptKey, OstObject* ownCert, OstObject* senderCert,
                   OstObject** signedData) {
    BlobRef bare(formats);
    BlobRef wrapped(formats);
    int32_t innerSigned = 0;
    return DecryptEnvelopedData(e, formats, enveloped, decryptKey, ownCert, senderCert, &bare.blob,
                                &innerSigned) &&
           innerSigned == 1 && rewrap(formats, bare.blob, false, wrapped) &&
           decodeObject(formats, OST_CLASS_SIGNED_DATA, OST_IID_SIGNED_DATA, &wrapped.blob,
                        signedData);
}

} // namespace veldan::engine
