// Enveloped messages in the engine: building one from the sender's key to its recipients,
// decoding, the originator of a recipient's entry, and decrypting; the table of slots 139
// to 172. The factory does the work (outside/ostrel/OstrelCms.h).
#include "protection/engine/EngineCms.h"
#include "protection/engine/EngineKeys.h"

#include <cstring>

namespace veldan::engine {

namespace {

// Builds enveloped messages for their recipients and opens received ones, leaving encoding and
// cryptography to a factory object. A sender creates the object with content and originator, calls
// AddRecipient for each recipient, and finishes with EncodeEnvelopedData, which encrypts and then
// encodes. A receiver decodes the message, learns the originator from its own entry, and passes
// the sender's certificate to DecryptEnvelopedData. Entries are addressed by index; recipientOf
// finds the one for a certificate and returns -1 when there is none.
int32_t recipientOf(const OstEnvelopedDataOps* ops, OstObject* enveloped, OstObject* cert) {
    int32_t index = -1;
    return ops->FindRecipient(enveloped, cert, &index) == 0 ? index : -1;
}

} // namespace

int32_t CreateEnvelopedDataOfType(PkiEngine*, OstrelInterface* formats, const char* contentType,
                                  const Blob* content, OstObject* privateKey, OstObject* senderCert,
                                  OstObject** envelopedOut) {
    // Set to null ahead of the checks, so that a refused call does not leave an old pointer
    // behind.
    if (envelopedOut) {
        *envelopedOut = nullptr;
    }
    // The key and certificate lookups act as type tests: an object that lacks the needed interface
    // is refused here, before an enveloped object is made.
    if (!formats || !contentType || !validBlob(content) || !privateKeyOps(privateKey) ||
        !certificateOps(senderCert) || !envelopedOut) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectRef enveloped(newEnvelopedData(formats));
        const OstEnvelopedDataOps* ops = envelopedDataOps(enveloped.object);
        // A failed creation shows up here as missing operations, which is why ops is tested before
        // its first use.
        if (!ops || ops->SetContent(enveloped.object, contentType, content) != 0 ||
            ops->SetOriginator(enveloped.object, privateKey, senderCert) != 0) {
            return 0;
        }
        *envelopedOut = enveloped.object;
        // Ownership has moved to the caller, so the local reference must let go of the object
        // before it leaves scope.
        enveloped.object = nullptr;
        return 1;
    });
}

// Maps the flag to one of two content types: nonzero means that content is itself a SignedData,
// zero means plain data. DecryptEnvelopedData maps the type back to the same flag for the
// receiver.
int32_t CreateEnvelopedData(PkiEngine* e, OstrelInterface* formats, const Blob* content,
                            int32_t innerSigned, OstObject* privateKey, OstObject* senderCert,
                            OstObject** envelopedOut) {
    return CreateEnvelopedDataOfType(e, formats, innerSigned ? OST_OID_SIGNED_DATA : OST_OID_DATA,
                                     content, privateKey, senderCert, envelopedOut);
}

// Call this once per recipient and before EncodeEnvelopedData; a recipient added afterwards is not
// in the DER already produced.
int32_t AddRecipient(PkiEngine*, OstrelInterface* formats, OstObject* enveloped,
                     OstObject* recipientCert) {
    const OstEnvelopedDataOps* ops = envelopedDataOps(enveloped);
    if (!formats || !ops || !certificateOps(recipientCert)) {
        return 0;
    }
    return guarded<int32_t>(
        0, [&] { return ops->AddRecipient(enveloped, recipientCert) == 0 ? 1 : 0; });
}

int32_t EncodeEnvelopedData(PkiEngine*, OstrelInterface* formats, OstObject* enveloped, Blob* out) {
    const OstEnvelopedDataOps* ops = envelopedDataOps(enveloped);
    // Emptied first, so a call refused by the checks below leaves an empty blob.
    if (out) {
        *out = Blob{};
    }
    if (!formats || !ops || !out) {
        return 0;
    }
    return guarded<int32_t>(0, [&] {
        // Encrypt must come before Encode, because the encoding has to contain the encrypted
        // content and not the state before it. If encrypting fails, nothing is encoded.
        return ops->Encrypt(enveloped) == 0 && ops->base.Encode(enveloped, out) == 0 ? 1 : 0;
    });
}

int32_t DecodeEnvelopedData(PkiEngine*, OstrelInterface* formats, const Blob* der,
                            OstObject** envelopedOut) {
    if (envelopedOut) {
        *envelopedOut = nullptr;
    }
    if (!formats || !validBlob(der) || !envelopedOut) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectRef enveloped(newEnvelopedData(formats));
        // Decodes into a fresh object, so a failure in the middle of the DER affects just this
        // temporary, and the caller sees null. Decoding needs no key; that comes with
        // DecryptEnvelopedData.
        if (!enveloped.object || enveloped.object->ops->Decode(enveloped.object, der) != 0) {
            return 0;
        }
        *envelopedOut = enveloped.object;
        enveloped.object = nullptr;
        return 1;
    });
}

int32_t GetRecipientInfo(PkiEngine*, OstrelInterface* formats, OstObject* enveloped, int32_t index,
                         PkiRecipientInfo* info) {
    const OstEnvelopedDataOps* ops = envelopedDataOps(enveloped);
    if (info) {
        // All fields are zeroed before the checks, so a failed call leaves no values from an
        // earlier entry in a structure that is used again in a loop.
        std::memset(info, 0, sizeof *info);
    }
    // Counting starts at 0. Negative numbers are refused here, while the upper end is left to
    // Recipient, whose failure makes the call return 0.
    if (!formats || !ops || !info || index < 0) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        auto fields = std::make_unique<OstRecipientFields>();
        std::string issuer;
        std::string originator;
        // Both names are converted to text before the first field is copied, so info is either
        // filled as a whole or left zeroed.
        if (ops->Recipient(enveloped, index, fields.get()) != 0 ||
            !wideToText(formats, fields->issuer, issuer) ||
            !wideToText(formats, fields->originatorIssuer, originator)) {
            return 0;
        }
        putText(issuer, info->issuer, sizeof info->issuer);
        std::memcpy(info->serial, fields->serial, sizeof info->serial);
        // Tells the caller how the originator is identified. The issuer and serial below are
        // copied for every kind, so look at the kind before relying on them, as
        // GetOriginatorForRecipient does.
        info->originatorKind = fields->originatorKind;
        putText(originator, info->originatorIssuer, sizeof info->originatorIssuer);
        std::memcpy(info->originatorSerial, fields->originatorSerial,
                    sizeof info->originatorSerial);
        return 1;
    });
}

// Tells a receiver whose certificate to fetch before decrypting: the result names the sender by
// issuer and serial, and DecryptEnvelopedData needs that certificate.
int32_t GetOriginatorForRecipient(PkiEngine* e, OstrelInterface* formats, OstObject* enveloped,
                                  OstObject* ownCert, char* originatorIssuer,
                                  uint8_t originatorSerial[20]) {
    const OstEnvelopedDataOps* ops = envelopedDataOps(enveloped);
    if (!formats || !ops || !certificateOps(ownCert)) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        const int32_t index = recipientOf(ops, enveloped, ownCert);
        auto info = std::make_unique<PkiRecipientInfo>();
        // The order matters: the index is tested before it is used, and the kind is read only once
        // info has been filled. An originator identified in another way gives 0, as there is then
        // no issuer and serial to return.
        if (index < 0 || !GetRecipientInfo(e, formats, enveloped, index, info.get()) ||
            info->originatorKind != OST_ORIGINATOR_ISSUER_SERIAL) {
            return 0;
        }
        // The caller's buffer must hold VD_ENGINE_NAME_SIZE characters. The serial is optional and
        // is skipped when null.
        putText(info->originatorIssuer, originatorIssuer, VD_ENGINE_NAME_SIZE);
        if (originatorSerial) {
            std::memcpy(originatorSerial, info->originatorSerial, 20);
        }
        return 1;
    });
}

int32_t DecryptEnvelopedData(PkiEngine*, OstrelInterface* formats, OstObject* enveloped,
                             OstObject* privateKey, OstObject* ownCert, OstObject* senderCert,
                             Blob* content, int32_t* innerSigned) {
    const OstEnvelopedDataOps* ops = envelopedDataOps(enveloped);
    if (content) {
        *content = Blob{};
    }
    if (!formats || !ops || !privateKeyOps(privateKey) || !certificateOps(ownCert) ||
        !certificateOps(senderCert) || !content || !innerSigned) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        char type[OST_OID_TEXT_SIZE];
        const int32_t index = recipientOf(ops, enveloped, ownCert);
        // Ends here when the message has no entry for the caller's certificate, so the private key
        // is not used on somebody else's entry.
        if (index < 0 || ops->ContentType(enveloped, type, sizeof type) != 0) {
            return 0;
        }
        const bool isSigned = std::strcmp(type, OST_OID_SIGNED_DATA) == 0;
        // The type is settled before decrypting, because innerSigned can express just two cases. A
        // message built by CreateEnvelopedDataOfType with a third type is therefore refused here,
        // and content stays empty.
        if (!isSigned && std::strcmp(type, OST_OID_DATA) != 0) {
            return 0;
        }
        // The index selects the entry that belongs to ownCert, so privateKey must be the key of
        // that same certificate. innerSigned is written only after this step succeeds.
        if (ops->Decrypt(enveloped, index, privateKey, senderCert, content) != 0) {
            return 0;
        }
        *innerSigned = isSigned ? 1 : 0;
        return 1;
    });
}

// Each function goes in as the type of its slot, so that the compiler checks it.
void installCmsOperations(PkiEngineOps& ops) {
    // The slot number is an index into the table seen as an array of function pointers. The cast
    // in here would accept a function of another signature, so the check rests on the typed braces
    // at each call; keep them when adding a slot.
    auto put = [&](size_t slot, auto function) {
        reinterpret_cast<PkiUnbuiltOp*>(&ops)[slot] = reinterpret_cast<PkiUnbuiltOp>(function);
    };
    put(139, PkiCreateSignedContentFn{CreateSignedContent});
    put(140, PkiCreateSignedShellFn{CreateSignedShell});
    // One body serves four slots, as it does for decoding below.
    for (size_t slot : {141, 151, 163, 171}) {
        put(slot, PkiEncodeObjectFn{EncodeObject});
    }
    for (size_t slot : {142, 152, 164, 172}) {
        put(slot, PkiDecodeObjectFn{DecodeObject});
    }
    put(143, PkiHashSignedContentFn{HashSignedContent});
    put(144, PkiAttachTimeStampTokenFn{AttachTimeStampToken});
    // Slots 145 and 146 share a type, as do 147 and 148, so the compiler does not notice if the
    // two functions of such a pair are swapped.
    put(145, PkiSignAndEncodeFn{SignAndEncodeSignedData});
    put(146, PkiSignAndEncodeFn{SignAndEncodeBareSignedData});
    put(147, PkiDecodeSignedMessageFn{DecodeSignedMessage});
    put(148, PkiDecodeSignedMessageFn{DecodeBareSignedData});
    put(149, PkiVerifySignerSignatureFn{VerifySignerSignature});
    put(150, PkiVerifySignerAtFn{VerifySignerAt});
    put(153, PkiCreateSignedContentOfTypeFn{CreateSignedContentOfType});
    put(154, PkiGetSignedContentTypeFn{GetSignedContentType});
    put(155, PkiSignAndEncodeAtFn{SignAndEncodeAt});
    put(156, PkiGetSignerCountFn{GetSignerCount});
    put(157, PkiGetSignerInfoFn{GetSignerInfo});
    put(158, PkiGetSignerCertificateFn{GetSignerCertificate});
    put(159, PkiGetSignedContentFn{GetSignedContent});
    put(160, PkiGetSignerTimeStampTokenFn{GetSignerTimeStampToken});
    put(161, PkiCreateEnvelopedDataFn{CreateEnvelopedData});
    put(162, PkiCreateEnvelopedDataOfTypeFn{CreateEnvelopedDataOfType});
    put(165, PkiAddRecipientFn{AddRecipient});
    put(166, PkiEncodeEnvelopedDataFn{EncodeEnvelopedData});
    put(167, PkiDecodeEnvelopedDataFn{DecodeEnvelopedData});
    put(168, PkiGetOriginatorForRecipientFn{GetOriginatorForRecipient});
    put(169, PkiDecryptEnvelopedDataFn{DecryptEnvelopedData});
    put(170, PkiGetRecipientInfoFn{GetRecipientInfo});
}

} // namespace veldan::engine
