// VdProtectData; the exports around its result record are in ProtectInfoExports.cpp. The
// paths (sign, envelope, verify, decrypt and its probe) are the steps of protection/protect/;
// here are the flag rules, the checks of the caller's arguments, the prefixes of the
// failures, and what goes back to the caller.
//
// Arguments that would make the library read or write through a null or negative length
// are refused with code 2: the data, its length, the outputs (both NULL only for the
// decrypt probe), the certificate of the caller and, for a detached verify, the content.
// A detached verify reads the content where outData and outLen point and leaves them as
// they were; every other path writes there only a buffer of the library's heap.
#include "protection/core/BlobHeap.h"
#include "protection/core/CertificateFacts.h"
#include "protection/core/ErrorTable.h"
#include "protection/core/LibraryCore.h"
#include "protection/core/LibraryState.h"
#include "protection/core/Reporting.h"
#include "protection/include/Veldan.h"
#include "protection/media/HeldKey.h"
#include "protection/protect/ProtectData.h"

#include <cstring>

using namespace veldan;

namespace {

constexpr const char* kSignPrefix = "Виникла помилка при підписі даних";
constexpr const char* kEnvelopePrefix = "Виникла помилка при зашифруванні даних";
constexpr const char* kVerifyPrefix = "Виникла помилка при перевірці даних";
constexpr const char* kDecryptPrefix = "Виникла помилка при розшифруванні даних";
constexpr const char* kNoKeyPrefix = "Особистий ключ не зчитано";

// One call of VdProtectData.
class ProtectCall {
public:
    const uint8_t* data = nullptr;
    int32_t dataLen = 0;
    uint8_t** outData = nullptr;
    int32_t* outLen = nullptr;
    int32_t flags = 0;
    const char* recipientName = nullptr;
    const uint8_t* certData = nullptr;
    int32_t certLen = 0;
    ProtectDataInfo* protectInfo = nullptr;
    uint8_t** signerCertOut = nullptr;
    int32_t* signerCertLenOut = nullptr;
    ErrorOut out;

    int32_t run();

private:
    bool has(int32_t flag) const { return (flags & flag) != 0; }
    int32_t fail(int32_t code, const char* prefix) {
        reportFailure(code, prefix, out);
        return 0;
    }
    Blob input() const { return Blob{dataLen, const_cast<uint8_t*>(data)}; }
    // The library's buffer to the caller's pair.
    bool handOut(const Blob& bytes) {
        heap::Handout result(outData, outLen);
        return result.give(bytes.Data, static_cast<size_t>(bytes.Length));
    }
    bool heldKeyMissing() const {
        return !media::heldKey().held() || !media::heldKey().certificate;
    }
    int32_t protect();
    int32_t verify();
    int32_t decrypt();
    int32_t finish(protect::Opened& opened, bool enveloped, bool detached, const char* prefix);
};

int32_t ProtectCall::run() {
    if (reportNotStarted(out)) {
        return 0;
    }
    if (core().protect.useCount() == 0) {
        return fail(VdNotInitialized, kNotStartedText);
    }
    const bool signature = has(VdFlagSignature), envelope = has(VdFlagEnvelope);
    if (signature == envelope || (envelope && has(VdFlagDetached))) {
        return fail(VdInvalidParameter, "Невірний тип операції з даними");
    }
    const char* prefix = has(VdFlagProtect) ? (signature ? kSignPrefix : kEnvelopePrefix)
                                            : (signature ? kVerifyPrefix : kDecryptPrefix);
    const bool probe = !has(VdFlagProtect) && envelope && !outData && !outLen;
    if (!data || dataLen < 0 || certLen < 0 || (certLen > 0 && !certData) ||
        (!probe && (!outData || !outLen))) {
        return fail(VdInvalidParameter, prefix);
    }
    if (has(VdFlagProtect)) {
        return protect();
    }
    return signature ? verify() : decrypt();
}

int32_t ProtectCall::protect() {
    const bool signature = has(VdFlagSignature);
    const char* prefix = signature ? kSignPrefix : kEnvelopePrefix;
    heap::Handout cleared(outData, outLen);
    if (heldKeyMissing()) {
        return fail(VdUnknownError, kNoKeyPrefix);
    }
    if (!heldCertificateUsable()) {
        return fail(VdCertificateUnusable, "Для підпису чи зашифрування даних потрібен діючий "
                                           "особистий ключ та чинний сертифікат");
    }
    protect::EngineBlob message;
    if (signature) {
        if (int32_t r = protect::sign(input(), has(VdFlagDetached), message); r != 0) {
            return fail(r, prefix);
        }
        return handOut(message.blob) ? 1 : fail(VdMemoryAllocationFailed, prefix);
    }
    engine::ObjectRef recipient;
    if (recipientName) {
        if (int32_t r = protect::recipientByName(recipientName, recipient); r != 0) {
            return fail(r, "Виникла помилка при пошуку та перевірці сертифіката отримувача");
        }
    } else if (certData && certLen > 0) {
        bool undecodable = false;
        const Blob der{certLen, const_cast<uint8_t*>(certData)};
        if (int32_t r = protect::recipientGiven(der, recipient, undecodable); r != 0) {
            return fail(r, undecodable
                               ? "Виникла помилка при розборі сертифіката отримувача"
                               : "Виникла помилка при пошуку та перевірці сертифіката отримувача");
        }
    } else {
        return fail(VdUnknownError,
                    "Ідентифікатор сертифіката чи сертифікат отримувача не визначені");
    }
    if (int32_t r = protect::envelope(input(), recipient.object, message); r != 0) {
        return fail(r, prefix);
    }
    return handOut(message.blob) ? 1 : fail(VdMemoryAllocationFailed, prefix);
}

int32_t ProtectCall::verify() {
    // The pair is the content only when the message turns out detached; for an attached one
    // it is an output, and whatever it holds now is no concern of ours.
    const int32_t givenLength = *outLen;
    const uint8_t* givenContent = *outData;
    const bool contentUsable = givenLength >= 0 && (givenContent || givenLength == 0);
    const Blob content{contentUsable ? givenLength : 0, const_cast<uint8_t*>(givenContent)};
    protect::Opened opened;
    bool detached = false;
    int32_t r = protect::verify(input(), contentUsable ? &content : nullptr, detached, opened);
    if (!detached) {
        heap::Handout cleared(outData, outLen); // the content goes there, or nothing
    }
    if (r != 0) {
        return fail(r, kVerifyPrefix);
    }
    return finish(opened, false, detached, kVerifyPrefix);
}

int32_t ProtectCall::decrypt() {
    if (heldKeyMissing()) {
        if (outData) {
            heap::Handout cleared(outData, outLen);
        }
        return fail(VdUnknownError, kNoKeyPrefix);
    }
    if (!outData) {
        // The probe: whether this is an enveloped message at all, the bare description only.
        if (int32_t r = protect::probeEnveloped(input()); r != 0) {
            if (out.text) {
                const std::string& text = errorDescription(r);
                std::strncpy(out.text, text.c_str(), VD_ERROR_TEXT_MIN - 1);
                out.text[VD_ERROR_TEXT_MIN - 1] = '\0';
            }
            if (out.code) {
                *out.code = r;
            }
            return 0;
        }
        return 1;
    }
    heap::Handout cleared(outData, outLen);
    const bool senderGiven = certData && certLen > 0;
    if (state().silent != 0 && !senderGiven) {
        // Whether the message is ours at all comes first: one for another key is 37.
        if (int32_t r = protect::findHeldRecipient(input()); r != 0) {
            return fail(r, kDecryptPrefix);
        }
        // Latin C in the first letter, as the callers know this text.
        return fail(VdUnknownError, "Cертифікат відправника зашифрованих даних не визначено");
    }
    const Blob sender{certLen, const_cast<uint8_t*>(certData)};
    protect::Opened opened;
    if (int32_t r = protect::decrypt(input(), senderGiven ? &sender : nullptr, opened); r != 0) {
        return fail(r, kDecryptPrefix);
    }
    return finish(opened, true, false, kDecryptPrefix);
}

int32_t ProtectCall::finish(protect::Opened& opened, bool enveloped, bool detached,
                            const char* prefix) {
    OstObject* signer = opened.signer.object;
    protect::EngineBlob der; // the signer's certificate (the factory's allocator is the engine's)
    if (!enveloped) {
        if (signer->ops->Encode(signer, &der.blob) != 0) {
            return fail(VdBadDataFormat, prefix);
        }
        if (has(VdFlagReplaceStampCertificates) && state().silent != 0 &&
            isSealCertificate(signer)) {
            if (int32_t r = protect::replaceSealCertificates(signer, der.blob); r != 0) {
                return fail(r, prefix);
            }
        }
    }
    // From here on nothing fails but the hand-over of the buffers.
    ProtectDataInfo own{};
    ProtectDataInfo& info = protectInfo ? *protectInfo : own;
    info.Signed = opened.isSigned ? 1 : 0;
    info.Encrypted = enveloped ? 1 : 0;
    CertOwnerInfo owner;
    if (fillOwnerInfo(signer, owner)) {
        std::memcpy(&info.Signer, &owner, sizeof owner);
    }
    PkiEngine* e = core().engine.get();
    const bool timed =
        opened.timeAvailable && e->Ops->UtcToLocal(e, &opened.time, &info.Signer.Time);
    info.Signer.bTimeAvail = timed ? 1 : 0;
    info.Signer.bTimeStamp = timed && opened.timeStamped ? 1 : 0;
    if (!timed) {
        info.Signer.Time = VdSystemTime{};
    }
    if (has(VdFlagShowInfoWindow) && info.Signer.Filled == 1) {
        showProtectDataInfo(info);
    }
    releaseSignerInfo(own.Signer); // the record used inside when the caller gave none

    const bool certificateWanted = !enveloped && signerCertOut && signerCertLenOut;
    heap::Handout certificate(certificateWanted ? signerCertOut : nullptr,
                              certificateWanted ? signerCertLenOut : nullptr);
    if ((certificateWanted &&
         !certificate.give(der.blob.Data, static_cast<size_t>(der.blob.Length))) ||
        (!detached && !handOut(opened.content.blob))) {
        if (certificateWanted) {
            heap::release(*signerCertOut);
            heap::Handout cleared(signerCertOut, signerCertLenOut);
        }
        if (protectInfo) {
            releaseSignerInfo(protectInfo->Signer);
        }
        return fail(VdMemoryAllocationFailed, prefix);
    }
    return 1; // a detached verify leaves the content where the caller has it
}

} // namespace

extern "C" {

VD_API int32_t VdProtectData(const uint8_t* data, int32_t dataLen, uint8_t** outData,
                             int32_t* outLen, int32_t flags, const char* recipientName,
                             const uint8_t* certData, int32_t certLen,
                             ProtectDataInfo* protectInfo, uint8_t** signerCertOut,
                             int32_t* signerCertLenOut, int32_t* errCode, char* errText) {
    ProtectCall call;
    call.out = ErrorOut{errCode, errText};
    call.out.clear();
    heap::Handout signerCert(signerCertOut, signerCertLenOut);
    if (protectInfo) {
        protectInfo->Signer.Filled = 0;
    }
    call.data = data;
    call.dataLen = dataLen;
    call.outData = outData;
    call.outLen = outLen;
    call.flags = flags;
    call.recipientName = recipientName;
    call.certData = certData;
    call.certLen = certLen;
    call.protectInfo = protectInfo;
    call.signerCertOut = signerCertOut;
    call.signerCertLenOut = signerCertLenOut;
    return guard(call.out, "Невірний тип операції з даними", [&] { return call.run(); });
}

} // extern "C"
