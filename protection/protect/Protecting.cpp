// Signing and enveloping with the held key (ProtectData.h).
#include "protection/protect/ProtectData.h"

#include "protection/core/LibraryCore.h"
#include "protection/core/LibraryState.h"
#include "protection/engine/EngineKeys.h"
#include "protection/include/VdEngineCms.h"
#include "protection/media/HeldKey.h"

namespace veldan::protect {

using engine::ObjectRef;

// The bytes in blob come from the engine, so they go back through its own FreeBlob. A null Data
// means no call filled the blob, and then the engine is not touched. An EngineBlob that holds
// bytes must be destroyed while core() still has its engine.
EngineBlob::~EngineBlob() {
    if (blob.Data) {
        PkiEngine* e = core().engine.get();
        e->Ops->FreeBlob(e, &blob);
    }
}

// An engine step that refuses gives VdBadDataFormat, while the codes of the time-stamp service are
// passed on unchanged. Only the last step is given out, so an earlier return leaves it as the
// caller passed it.
int32_t sign(const Blob& content, bool detached, EngineBlob& out) {
    PkiEngine* e = core().engine.get();
    OstrelInterface* f = e->Formats;
    VdCryptoProvider* provider = core().provider.get();
    media::HeldKey& held = media::heldKey();
    ObjectRef signedData;
    if (!PkiOps_CreateSignedContent(e)(e, f, &content, detached ? 1 : 0, held.key.key(),
                                       held.certificate, &signedData.object)) {
        return VdBadDataFormat;
    }
    bool wanted = false;
    if (int32_t r = core().timeStamps.wanted(wanted); r != 0) {
        return r;
    }
    // The token is made over a digest of the content object and attached to that object, so this
    // block has to stand between creating it and encoding it.
    if (wanted) {
        uint8_t digest[32];
        if (!PkiOps_HashSignedContent(e)(e, f, provider, held.certificate, signedData.object,
                                         &content, digest)) {
            return VdBadDataFormat;
        }
        engine::KeySigner signer(provider, held.key.key());
        EngineBlob token;
        if (int32_t r = core().timeStamps.getToken(digest, sizeof digest, &signer,
                                                   held.certificate, token.blob, nullptr);
            r != 0) {
            return r;
        }
        // When getToken succeeds but leaves Data null, attaching is passed over and signing goes
        // on without a token.
        if (token.blob.Data && !PkiOps_AttachTimeStampToken(e)(e, f, held.certificate,
                                                               signedData.object, &token.blob)) {
            return VdBadDataFormat;
        }
    }
    return PkiOps_SignAndEncodeSignedData(e)(e, f, signedData.object, held.key.key(),
                                             held.certificate, &out.blob)
               ? 0
               : VdBadDataFormat;
}

int32_t envelope(const Blob& content, OstObject* recipient, EngineBlob& out) {
    PkiEngine* e = core().engine.get();
    OstrelInterface* f = e->Formats;
    media::HeldKey& held = media::heldKey();
    ObjectRef enveloped;
    // The || chain stops at the first refusal, which matters because the later calls work on the
    // object the first one creates. The held key and certificate enter at creation, the recipient
    // only afterwards.
    if (!PkiOps_CreateEnvelopedData(e)(e, f, &content, 0, held.key.key(), held.certificate,
                                       &enveloped.object) ||
        !PkiOps_AddRecipient(e)(e, f, enveloped.object, recipient) ||
        !PkiOps_EncodeEnvelopedData(e)(e, f, enveloped.object, &out.blob)) {
        return VdBadDataFormat;
    }
    return 0;
}

int32_t recipientByName(const char* subject, ObjectRef& recipient) {
    return core().storages.status.findBySubject(subject, nullptr, &recipient.object);
}

int32_t recipientGiven(const Blob& der, ObjectRef& recipient, bool& badRecipient) {
    PkiEngine* e = core().engine.get();
    // The flag tells the caller which of two failures happened: true means the bytes did not
    // decode as a certificate, false with a nonzero result means the status check refused a
    // decoded one.
    badRecipient = !e->Ops->DecodeCertificate(e, e->Formats, &der, &recipient.object);
    if (badRecipient) {
        return VdCertificateUnusable;
    }
    // checkStatus takes the address of a pointer, so it gets a local copy: whatever it stores
    // there cannot change recipient.object.
    OstObject* given = recipient.object;
    return core().storages.status.checkStatus(nullptr, nullptr, &given, nullptr);
}

} // namespace veldan::protect
