// Verifying signed messages and decrypting enveloped ones for the held key
// (ProtectData.h).
#include "protection/protect/ProtectData.h"

#include "protection/core/LibraryCore.h"
#include "protection/core/LibraryState.h"
#include "protection/engine/EngineTsp.h"
#include "protection/include/VdEngineCms.h"
#include "protection/include/VdEngineTsp.h"
#include "protection/media/HeldKey.h"

#include <cstring>
#include <memory>

namespace veldan::protect {

using engine::ObjectRef;

namespace {

// The time-stamp token of the message's signer, when it carries one: 0 with stamped and the
// token's time, or a code. The token counts only when it checks with a time-stamp server's
// certificate that passes the status check at the token's time, and names what the signed
// attributes name.
int32_t checkToken(const PkiSignedMessageInfo& info, bool& stamped, SystemTime& time,
                   uint8_t imprint[32]) {
    PkiEngine* e = core().engine.get();
    OstrelInterface* f = e->Formats;
    stamped = false;
    // Freed by its destructor on each return below.
    EngineBlob token;
    if (!PkiOps_GetSignerTimeStampToken(e)(e, f, info.signerIssuer, info.signerSerial,
                                           info.signedData, &token.blob)) {
        return VdBadDataFormat;
    }
    if (!token.blob.Data) {
        // Signed attributes that name a token nobody carries: the token was stripped.
        return info.tokenPresent ? VdInvalidSignature : 0;
    }
    ObjectRef tokenData;
    auto issuer = std::make_unique<char[]>(VD_ENGINE_NAME_SIZE);
    uint8_t serial[20], tokenSerial[20];
    // imprint and time are written here, before the token has been verified, so a caller may use
    // them only when stamped comes back true.
    if (!PkiOps_DecodeSignedData(e)(e, f, &token.blob, &tokenData.object) ||
        !PkiOps_GetTstInfo(e)(e, f, tokenData.object, issuer.get(), serial, imprint, nullptr,
                              tokenSerial, &time)) {
        return VdBadDataFormat;
    }
    ObjectRef server;
    // The time is still only the token's claim at this point; the signature check below is what
    // confirms it, and a failure there discards the result.
    if (int32_t r = core().storages.status.checkStatus(issuer.get(), serial, &server.object,
                                                       &time);
        r != 0) {
        return r;
    }
    if (!e->Ops->IsCertificateOfKind(e, 2, 2, server.object)) {
        return VdTspCertificateInvalid;
    }
    // Both are needed: the token has to name this certificate as its signer, and its signature has
    // to verify with it.
    if (!engine::tokenSignedBy(f, tokenData.object, server.object) ||
        !PkiOps_VerifySignedObject(e)(e, f, server.object, tokenData.object)) {
        return VdInvalidSignature;
    }
    // Compared only when the signed attributes name a token. Issuer, certificate serial and token
    // serial must all match, so another server's token, or another token of the same server, is
    // refused.
    if (info.tspIssuer[0] != '\0' &&
        (std::strcmp(info.tspIssuer, issuer.get()) != 0 ||
         std::memcmp(info.tspSerial, serial, 20) != 0 ||
         std::memcmp(info.tokenSerial, tokenSerial, 20) != 0)) {
        return VdInvalidSignature;
    }
    // Raised only after the last check, so true means the token passed them all.
    stamped = true;
    return 0;
}

// Verifies a decoded message. supplied: the signer's certificate as the caller has it
// (checked already), or nullptr to take the one the message carries and check it.
int32_t verifyDecoded(const PkiSignedMessageInfo& info, const Blob* detachedContent,
                      OstObject* supplied, Opened& out) {
    PkiEngine* e = core().engine.get();
    OstrelInterface* f = e->Formats;
    const SystemTime now = engine::utcNow();
    bool stamped = false;
    SystemTime tokenTime{};
    uint8_t imprint[32] = {};
    // The token comes first because its time decides the moment at which the signer's certificate
    // is checked below.
    if (int32_t r = checkToken(info, stamped, tokenTime, imprint); r != 0) {
        return r;
    }
    if (supplied) {
        // out.signer releases its object when it goes, so it needs a reference of its own beside
        // the caller's.
        supplied->ops->AddRef(supplied);
        out.signer.object = supplied;
    } else {
        if (!PkiOps_GetSignerCertificate(e)(e, f, info.signedData, 0, &out.signer.object)) {
            return VdCertificateNotFound;
        }
        // At the token's time when a trusted token says when it was signed; else now.
        OstObject* signer = out.signer.object;
        // A local copy of the pointer is passed, so the reference held by out.signer is not
        // replaced by the call.
        if (int32_t r = core().storages.status.checkStatus(nullptr, nullptr, &signer,
                                                           stamped ? &tokenTime : nullptr);
            r != 0) {
            return r;
        }
    }
    // For an attached message the caller's content is ignored and null is passed, leaving the
    // engine to use what the message carries.
    const Blob* content = info.detached ? detachedContent : nullptr;
    if (stamped) {
        uint8_t digest[32];
        // Ties the token to this message: the digest of the signed content must equal the 32-byte
        // imprint in the token. Without it, a genuine token taken from some other message would
        // lend its time to this one.
        if (!PkiOps_HashSignedContent(e)(e, f, core().provider.get(), out.signer.object,
                                         info.signedData, content, digest)) {
            return VdBadDataFormat;
        }
        if (std::memcmp(digest, imprint, 32) != 0) {
            return VdInvalidSignature;
        }
    }
    int32_t verdict = PKI_CMS_FAILED;
    if (!PkiOps_VerifySignerAt(e)(e, f, info.signedData, content, out.signer.object, &now,
                                  &verdict)) {
        return VdInvalidSignature;
    }
    // The content is fetched only once the signature has verified; for a detached message
    // out.content stays empty.
    if (!info.detached &&
        !PkiOps_GetSignedContent(e)(e, f, info.signedData, &out.content.blob)) {
        return VdBadDataFormat;
    }
    // These are set only on success, whereas out.signer may already be filled when an earlier step
    // fails, so out should be read only with code 0.
    out.isSigned = true;
    out.timeStamped = stamped;
    // A time can be available without being stamped: with no token but a signing time in the
    // message, timeAvailable is true, timeStamped is false and the time is only the signer's own
    // statement.
    out.timeAvailable = stamped || info.signingTimePresent;
    out.time = stamped ? tokenTime : info.signingTime;
    return 0;
}

// A decoded signed message whose SignedData object is released with it.
struct DecodedMessage {
    std::unique_ptr<PkiSignedMessageInfo> info = std::make_unique<PkiSignedMessageInfo>();
    ~DecodedMessage() {
        // The pointer is still null when decoding failed before an object was made.
        if (info->signedData) {
            info->signedData->ops->Release(info->signedData);
        }
    }
};

} // namespace

int32_t verify(const Blob& message, const Blob* detachedContent, bool& detached, Opened& out) {
    PkiEngine* e = core().engine.get();
    DecodedMessage decoded;
    if (!PkiOps_DecodeSignedMessage(e)(e, e->Formats, &message, decoded.info.get())) {
        return VdBadDataFormat;
    }
    // Written before the refusal below, so a caller who gets the parameter error can tell that the
    // message was detached and its content is needed.
    detached = decoded.info->detached != 0;
    if (detached && !detachedContent) {
        return VdInvalidParameter;
    }
    return verifyDecoded(*decoded.info, detachedContent, nullptr, out);
}

int32_t probeEnveloped(const Blob& message) {
    PkiEngine* e = core().engine.get();
    ObjectRef enveloped;
    // The decoded object is dropped at once; only whether decoding worked matters, and neither the
    // recipients nor the held key are looked at.
    return PkiOps_DecodeEnvelopedData(e)(e, e->Formats, &message, &enveloped.object)
               ? 0
               : VdBadDataFormat;
}

namespace {

// Decodes the enveloped message and finds the held certificate among its recipients: 0,
// 33 (not an enveloped message), 50 or 37 (not addressed to the held key).
int32_t decodeForHeldKey(const Blob& message, ObjectRef& enveloped) {
    PkiEngine* e = core().engine.get();
    OstrelInterface* f = e->Formats;
    if (!PkiOps_DecodeEnvelopedData(e)(e, f, &message, &enveloped.object)) {
        return VdBadDataFormat;
    }
    auto own = std::make_unique<char[]>(VD_ENGINE_NAME_SIZE);
    uint8_t ownSerial[20];
    // Recipients are named by issuer and serial, so the held certificate has to yield the same
    // pair for the comparison.
    if (!e->Ops->GetIssuerAndSerial(e, f, media::heldKey().certificate, own.get(), ownSerial,
                                    nullptr)) {
        return VdCertificateUnusable;
    }
    auto entry = std::make_unique<PkiRecipientInfo>();
    bool found = false;
    // Walks the recipients until one matches or the engine has no entry for the index. With a
    // match at index 1 it reads entries 0 and 1, then found stops it before index 2 is asked for.
    for (int32_t i = 0; !found && PkiOps_GetRecipientInfo(e)(e, f, enveloped.object, i,
                                                             entry.get());
         ++i) {
        // Serials are unique only within one issuer, so both parts must agree.
        found = std::strcmp(entry->issuer, own.get()) == 0 &&
                std::memcmp(entry->serial, ownSerial, 20) == 0;
    }
    return found ? 0 : VdNotAmongRecipients;
}

} // namespace

int32_t findHeldRecipient(const Blob& message) {
    ObjectRef enveloped;
    return decodeForHeldKey(message, enveloped);
}

// Checks that the held key is a recipient, settles the sender's certificate, decrypts, and
// verifies the inner signature when there is one. The sender's status is checked before the
// private key is used.
int32_t decrypt(const Blob& message, const Blob* senderDer, Opened& out) {
    PkiEngine* e = core().engine.get();
    OstrelInterface* f = e->Formats;
    media::HeldKey& held = media::heldKey();
    ObjectRef enveloped;
    if (int32_t r = decodeForHeldKey(message, enveloped); r != 0) {
        return r;
    }
    ObjectRef sender;
    if (senderDer) {
        if (!e->Ops->DecodeCertificate(e, f, senderDer, &sender.object)) {
            return VdBadDataFormat;
        }
        // A copy of the pointer goes to the status check, while sender keeps owning the decoded
        // certificate.
        OstObject* given = sender.object;
        if (int32_t r = core().storages.status.checkStatus(nullptr, nullptr, &given, nullptr);
            r != 0) {
            return r;
        }
    } else {
        auto issuer = std::make_unique<char[]>(VD_ENGINE_NAME_SIZE);
        uint8_t serial[20];
        // Without a given certificate the message tells only the originator's issuer and serial;
        // the status check below finds the certificate by them and puts it into sender.
        if (!PkiOps_GetOriginatorForRecipient(e)(e, f, enveloped.object, held.certificate,
                                                 issuer.get(), serial)) {
            return VdBadDataFormat;
        }
        if (int32_t r = core().storages.status.checkStatus(issuer.get(), serial, &sender.object,
                                                           nullptr);
            r != 0) {
            return r;
        }
    }
    // Holds the plaintext until it is handed over or the method returns; on an early return the
    // destructor frees it.
    EngineBlob content;
    int32_t innerSigned = 0;
    if (!PkiOps_DecryptEnvelopedData(e)(e, f, enveloped.object, held.key.key(),
                                        held.certificate, sender.object, &content.blob,
                                        &innerSigned)) {
        return VdBadDataFormat;
    }
    if (!innerSigned) {
        // Ownership of the content and the certificate moves to out, and the local holders are
        // emptied so that neither is released twice. isSigned keeps its default, and out.signer is
        // here the sender of the envelope.
        out.content.blob = content.blob;
        content.blob = Blob{};
        out.signer.object = sender.object;
        sender.object = nullptr;
        return 0;
    }
    DecodedMessage decoded;
    if (!PkiOps_DecodeBareSignedData(e)(e, f, &content.blob, decoded.info.get())) {
        return VdBadDataFormat;
    }
    // An empty but non-null content, so a detached inner message is checked against no content,
    // not against a null pointer.
    const Blob none{};
    // Passing sender makes the inner signature verify against the envelope's sender, so a message
    // signed by someone else fails. verifyDecoded takes its own reference, and the local one is
    // released on return.
    return verifyDecoded(*decoded.info, &none, sender.object, out);
}

} // namespace veldan::protect
