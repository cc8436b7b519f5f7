// Reading signed messages in the engine: decoding with what the one signer says (signing
// time, time-stamp token), the carried certificate the signer names, the checks of a
// signer with a distinct verdict for each fault, the content and the token.
#include "protection/engine/EngineCms.h"

#include <cstring>

namespace veldan::engine {

namespace {

// Translates the factory's result codes into the engine's verdicts. A code not listed becomes
// PKI_CMS_FAILED, so a new factory error can never be taken for a valid signature; only 0 maps to
// PKI_CMS_VALID.
int32_t verdictOf(int32_t result) {
    switch (result) {
    case 0:
        return PKI_CMS_VALID;
    case OST_E_CMS_SIGNER:
        return PKI_CMS_WRONG_CERTIFICATE;
    case OST_E_CMS_CONTENT:
        return PKI_CMS_CONTENT_MISMATCH;
    case OST_E_CMS_CERTIFICATE:
        return PKI_CMS_CERTIFICATE_MISMATCH;
    case OST_E_CMS_NO_CONTENT:
        return PKI_CMS_NO_CONTENT;
    case OST_E_BAD_SIGNATURE:
        return PKI_CMS_BAD_SIGNATURE;
    default:
        return PKI_CMS_FAILED;
    }
}

// The signer's fields as the engine's record (its object left as it is).
int32_t fillInfo(OstrelInterface* formats, const OstCmsSignedDataOps* ops, OstObject* signedData,
                 int32_t index, PkiSignedMessageInfo& info) {
    // Signer also serves as the range check: an index without a signer makes it fail, and the
    // record is left untouched.
    auto fields = std::make_unique<OstSignerFields>();
    if (ops->Signer(signedData, index, fields.get()) != 0) {
        return 0;
    }
    std::string issuer;
    std::string tspIssuer;
    // Both names are converted before the first write to info, so a name that cannot be converted
    // leaves the record as the caller cleared it.
    if (!wideToText(formats, fields->issuer, issuer) ||
        !wideToText(formats, fields->tokenSigner, tspIssuer)) {
        return 0;
    }
    const uint8_t* data = nullptr;
    int32_t length = 0;
    // Only OST_ABSENT counts as detached. Content that is there but has length 0 is not detached.
    // The pointer and length are needed just for the call.
    info.detached = ops->ContentBytes(signedData, &data, &length) == OST_ABSENT ? 1 : 0;
    putText(issuer, info.signerIssuer, sizeof info.signerIssuer);
    std::memcpy(info.signerSerial, fields->serial, sizeof info.signerSerial);
    info.signingTimePresent = fields->signingTimePresent;
    // Without a signing time the field is set to zeros, so signingTimePresent has to be read
    // before the time is used.
    info.signingTime = fields->signingTimePresent ? fields->signingTime : SystemTime{};
    info.tokenPresent = fields->tokenPresent;
    putText(tspIssuer, info.tspIssuer, sizeof info.tspIssuer);
    std::memcpy(info.tspSerial, fields->tokenSignerSerial, sizeof info.tspSerial);
    std::memcpy(info.tokenSerial, fields->tokenSerial, sizeof info.tokenSerial);
    return 1;
}

// Common path of the two decoders, which differ only in the factory call chosen by bare. The
// record is zeroed first and filled only from a message that decoded and has exactly one signer.
int32_t decodeMessage(OstrelInterface* formats, const Blob* der, bool bare,
                      PkiSignedMessageInfo* info) {
    if (info) {
        std::memset(info, 0, sizeof *info);
    }
    if (!formats || !validBlob(der) || !info) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectRef signedData(newSignedMessage(formats));
        const OstCmsSignedDataOps* ops = cmsSignedDataOps(signedData.object);
        if (!ops) {
            return 0;
        }
        int32_t signers = 0;
        // Both calls fill the same new object, so everything after this line is independent of the
        // form the DER came in.
        const int32_t decoded = bare ? ops->DecodeBare(signedData.object, der)
                                     : ops->base.Decode(signedData.object, der);
        // A signed message has exactly one signer: with more, which one it is for would
        // be a guess.
        if (decoded != 0 || ops->SignerCount(signedData.object, &signers) != 0 || signers != 1 ||
            !fillInfo(formats, ops, signedData.object, 0, *info)) {
            // Callers may rely on an all-zero record after a failure, above all on signedData
            // being nullptr.
            std::memset(info, 0, sizeof *info);
            return 0;
        }
        // The record takes over the object; clearing the ObjectRef keeps it from being released
        // when this function returns.
        info->signedData = signedData.object;
        signedData.object = nullptr;
        return 1;
    });
}

// A later time than b plus the seconds; false when either is no valid time.
bool laterThan(const SystemTime& a, const SystemTime& b, int64_t seconds, bool& later) {
    // The result tells whether the comparison could be made, and later holds its outcome, so a
    // caller has to look at both.
    int64_t ta = 0;
    int64_t tb = 0;
    if (!toFileTime(a, ta) || !toFileTime(b, tb)) {
        return false;
    }
    // File times count in units of 100 nanoseconds, 10,000,000 to the second. With seconds at 300,
    // tb grows by 3,000,000,000; a ta equal to that sum is not yet later, one unit more is.
    later = ta > tb + seconds * 10'000'000;
    return true;
}

} // namespace

int32_t DecodeSignedMessage(PkiEngine*, OstrelInterface* formats, const Blob* der,
                            PkiSignedMessageInfo* info) {
    return decodeMessage(formats, der, false, info);
}

int32_t DecodeBareSignedData(PkiEngine*, OstrelInterface* formats, const Blob* der,
                             PkiSignedMessageInfo* info) {
    return decodeMessage(formats, der, true, info);
}

// Checks in three steps: the certificate must be that of a signer, the factory must accept the
// signature and content, and the signing time must not lie too far after now. The first fault sets
// the verdict and ends the check. The time is judged last, so PKI_CMS_FUTURE_SIGNING_TIME means
// that the signature itself was accepted.
int32_t VerifySignerAt(PkiEngine*, OstrelInterface* formats, OstObject* signedData,
                       const Blob* content, OstObject* signerCert, const SystemTime* now,
                       int32_t* verdict) {
    const OstCmsSignedDataOps* ops = cmsSignedDataOps(signedData);
    // Set before the arguments are tested, so a refused call, or one that ends early inside
    // guarded, leaves a failure verdict and not an old value.
    if (verdict) {
        *verdict = PKI_CMS_FAILED;
    }
    if (!formats || !ops || !certificateOps(signerCert) || !now || !verdict ||
        (content && !validBlob(content))) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        int32_t index = -1;
        // Any failure of the search is reported as a wrong certificate, before VerifySigner is
        // called with an index that means nothing.
        if (ops->FindSigner(signedData, signerCert, &index) != 0) {
            *verdict = PKI_CMS_WRONG_CERTIFICATE;
            return 0;
        }
        *verdict = verdictOf(ops->VerifySigner(signedData, index, signerCert, content));
        if (*verdict != PKI_CMS_VALID) {
            return 0;
        }
        auto fields = std::make_unique<OstSignerFields>();
        bool later = false;
        // The verdict already says valid at this point, so it has to be set back to failed before
        // returning 0.
        if (ops->Signer(signedData, index, fields.get()) != 0) {
            *verdict = PKI_CMS_FAILED;
            return 0;
        }
        // A signer without a signing time passes. A time that cannot be converted is treated like
        // a future one, since laterThan then returns false and nothing shows that the time is
        // acceptable. A time up to PKI_CMS_CLOCK_SKEW_SECONDS ahead of now is allowed, for clocks
        // that differ a little.
        if (fields->signingTimePresent &&
            (!laterThan(fields->signingTime, *now, PKI_CMS_CLOCK_SKEW_SECONDS, later) || later)) {
            *verdict = PKI_CMS_FUTURE_SIGNING_TIME;
            return 0;
        }
        return 1;
    });
}

int32_t VerifySignerSignature(PkiEngine* e, OstrelInterface* formats, OstObject* signedData,
                              const Blob* content, OstObject* signerCert) {
    const SystemTime now = utcNow();
    // VerifySignerAt refuses a null verdict, so a local one is passed and then dropped.
    int32_t verdict = PKI_CMS_FAILED;
    return VerifySignerAt(e, formats, signedData, content, signerCert, &now, &verdict);
}

int32_t GetSignedContentType(PkiEngine*, OstrelInterface* formats, OstObject* signedData,
                             char* oid) {
    const OstCmsSignedDataOps* ops = cmsSignedDataOps(signedData);
    if (!formats || !ops || !oid) {
        return 0;
    }
    // The size is a promise about the caller's buffer, which cannot be checked here; a smaller
    // buffer could be overrun.
    return guarded<int32_t>(
        0, [&] { return ops->ContentType(signedData, oid, VD_ENGINE_TEXT_SIZE) == 0 ? 1 : 0; });
}

int32_t GetSignerCount(PkiEngine*, OstrelInterface* formats, OstObject* signedData,
                       int32_t* count) {
    const OstCmsSignedDataOps* ops = cmsSignedDataOps(signedData);
    if (!formats || !ops || !count) {
        return 0;
    }
    // Objects from the two decoders above have one signer; another count can come from an object
    // filled by DecodeObject.
    return guarded<int32_t>(0, [&] { return ops->SignerCount(signedData, count) == 0 ? 1 : 0; });
}

int32_t GetSignerInfo(PkiEngine*, OstrelInterface* formats, OstObject* signedData, int32_t index,
                      PkiSignedMessageInfo* info) {
    const OstCmsSignedDataOps* ops = cmsSignedDataOps(signedData);
    if (info) {
        std::memset(info, 0, sizeof *info);
    }
    if (!formats || !ops || !info || index < 0) {
        return 0;
    }
    // Unlike the decoders, this doesn't set info->signedData, so releasing the object remains the
    // business of whoever holds it.
    return guarded<int32_t>(0, [&] { return fillInfo(formats, ops, signedData, index, *info); });
}

int32_t GetSignerCertificate(PkiEngine*, OstrelInterface* formats, OstObject* signedData,
                             int32_t index, OstObject** certOut) {
    const OstCmsSignedDataOps* ops = cmsSignedDataOps(signedData);
    if (certOut) {
        *certOut = nullptr;
    }
    if (!formats || !ops || !certOut || index < 0) {
        return 0;
    }
    // Asks for the certificate that belongs to the signer at this index, which may differ from the
    // order of the certificates in the message.
    return guarded<int32_t>(
        0, [&] { return ops->SignerCertificate(signedData, index, certOut) == 0 ? 1 : 0; });
}

int32_t GetSignedContent(PkiEngine*, OstrelInterface* formats, OstObject* signedData, Blob* out) {
    const OstCmsSignedDataOps* ops = cmsSignedDataOps(signedData);
    if (out) {
        *out = Blob{};
    }
    if (!formats || !ops || !out) {
        return 0;
    }
    return guarded<int32_t>(0, [&] { return ops->Content(signedData, out) == 0 ? 1 : 0; });
}

int32_t GetSignerTimeStampToken(PkiEngine*, OstrelInterface* formats, const char* signerIssuer,
                                const uint8_t signerSerial[20], OstObject* signedData, Blob* out) {
    const OstCmsSignedDataOps* ops = cmsSignedDataOps(signedData);
    if (out) {
        *out = Blob{};
    }
    if (!formats || !ops || !signerIssuer || !signerSerial || !out) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        auto fields = std::make_unique<OstSignerFields>();
        // There is no call for the count: the loop ends at the first index for which Signer fails,
        // that is, after the last signer. One fields record is reused for each round.
        for (int32_t index = 0; ops->Signer(signedData, index, fields.get()) == 0; ++index) {
            std::string issuer;
            // A signer named by key identifier has no issuer and serial to compare, so it is
            // passed over. The issuer must equal the caller's text exactly, in the form wideToText
            // produces, and all 20 serial bytes must match.
            if (fields->byKeyId || !wideToText(formats, fields->issuer, issuer) ||
                issuer != signerIssuer || std::memcmp(fields->serial, signerSerial, 20) != 0) {
                continue;
            }
            const int32_t r = ops->SignerToken(signedData, index, out);
            // The first match decides. A missing token is a valid answer and returns 1 with out
            // still empty; 0 is left for errors and for no matching signer.
            return r == 0 || r == OST_ABSENT ? 1 : 0;
        }
        return 0;
    });
}

} // namespace veldan::engine
