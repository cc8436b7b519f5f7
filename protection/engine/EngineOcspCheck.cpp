// See OcspCheck.h.
#include "protection/engine/OcspCheck.h"

#include "protection/engine/EngineRevocation.h"

#include <cstring>
#include <vector>

namespace veldan::engine {

namespace {

// The extended key usage id-kp-OCSPSigning, by which a CA marks a certificate as a delegated OCSP
// responder.
constexpr char kOcspSigning[] = "1.3.6.1.5.5.7.3.9";
// File times count steps of 100 nanoseconds, so 10,000,000 of them make one second.
constexpr int64_t kTicksPerSecond = 10000000;

// Brings a time to whole seconds, the unit of the clock skew setting, dropping the fraction:
// 25,000,000 ticks give 2. When the time cannot be converted, out is left alone and the caller
// must not use it.
bool seconds(const SystemTime& time, int64_t& out) {
    int64_t ticks = 0;
    if (!toFileTime(time, ticks)) {
        return false;
    }
    out = ticks / kTicksPerSecond;
    return true;
}

// Compares the public keys and not the certificates, so a CA that holds two certificates for one
// key is recognised by either. A key that cannot be read counts as different.
bool sameKey(OstObject* a, OstObject* b) {
    uint8_t keyA[OST_KEY_SIZE];
    uint8_t keyB[OST_KEY_SIZE];
    int32_t lengthA = 0;
    int32_t lengthB = 0;
    ObjectRef parametersA;
    ObjectRef parametersB;
    return publicKeyOf(a, keyA, lengthA, parametersA) && publicKeyOf(b, keyB, lengthB, parametersB) &&
           lengthA == lengthB && std::memcmp(keyA, keyB, static_cast<size_t>(lengthA)) == 0;
}

bool hasOcspSigning(OstObject* cert) {
    char oid[VD_ENGINE_TEXT_SIZE];
    // GetExtKeyUsage returns 0 once the index is past the last usage, which ends the loop.
    for (int32_t i = 0; GetExtKeyUsage(nullptr, cert, i, oid); ++i) {
        if (std::strcmp(oid, kOcspSigning) == 0) {
            return true;
        }
    }
    return false;
}

// The candidate is named by the response's responder identification.
bool namesResponder(OstObject* candidate, const OstOcspResponseFields& fields) {
    // Not tested for null here: checkOcspResponse makes sure the candidate is a certificate before
    // it calls this function.
    const OstCertificateOps* ops = certificateOps(candidate);
    if (fields.responderByKey) {
        uint8_t id[OST_KEY_ID_SIZE];
        return ops->SubjectKeyId(candidate, id) == 0 &&
               std::memcmp(id, fields.responderKeyHash, OST_KEY_ID_SIZE) == 0;
    }
    std::u16string subject(VD_ENGINE_NAME_SIZE, u'\0');
    // The buffer is padded with NULs to its full size. Rebuilding the string from c_str() cuts it
    // at the first NUL; without that the padded length would make the comparison fail.
    return ops->SubjectName(candidate, subject.data(), VD_ENGINE_NAME_SIZE) == 0 &&
           std::u16string(subject.c_str()) == std::u16string(fields.responderName);
}

// The issuing CA stands behind the candidate: it is the CA (the same key), or the CA
// issued it for OCSP signing and it is valid now.
bool authorised(OstObject* candidate, OstObject* issuer, int64_t now) {
    // The CA may answer for its own certificates, so its key needs no OCSP signing usage.
    // Comparing the pointers first saves reading the keys when the issuer itself is the candidate.
    if (candidate == issuer || sameKey(candidate, issuer)) {
        return true;
    }
    const OstCertificateOps* ops = certificateOps(candidate);
    const OstCertificateOps* ca = certificateOps(issuer);
    uint8_t authority[OST_KEY_ID_SIZE];
    uint8_t caId[OST_KEY_ID_SIZE];
    SystemTime from{};
    SystemTime to{};
    int64_t start = 0;
    int64_t end = 0;
    // All conditions must hold, and a value that cannot be read counts as a refusal. The matching
    // key identifiers only suggest that the CA is the issuer; VerifyCertificate proves it, and
    // comes last so that the signature is checked only for candidates that fit otherwise.
    return ops->AuthorityKeyId(candidate, authority) == 0 && ca->SubjectKeyId(issuer, caId) == 0 &&
           std::memcmp(authority, caId, OST_KEY_ID_SIZE) == 0 && hasOcspSigning(candidate) &&
           ops->Validity(candidate, &from, &to) == 0 && seconds(from, start) &&
           seconds(to, end) && start <= now && now <= end &&
           VerifyCertificate(nullptr, candidate, issuer) == 1;
}

// All values are in seconds, and the limits themselves are accepted. With now at 1000 and skew at
// 60, producedAt must lie from 940 to 1060 and thisUpdate must not exceed 1060.
bool fresh(const OstOcspResponseFields& fields, int64_t now, int64_t skew) {
    int64_t produced = 0;
    int64_t thisUpdate = 0;
    int64_t nextUpdate = 0;
    if (!seconds(fields.producedAt, produced) || !seconds(fields.single.thisUpdate, thisUpdate)) {
        return false;
    }
    if (produced < now - skew || produced > now + skew || thisUpdate > now + skew) {
        return false;
    }
    // With a nextUpdate the status may be old, as long as its period has not run out: in the same
    // example 940 still passes and 939 does not.
    if (fields.single.nextUpdatePresent) {
        return seconds(fields.single.nextUpdate, nextUpdate) && nextUpdate >= now - skew;
    }
    // Without a nextUpdate nothing says how long the status holds, so thisUpdate itself must be
    // recent.
    return thisUpdate >= now - skew;
}

} // namespace

// The tests run from form, status, CertID, nonce and freshness to the signer, and the verdict
// names the first that fails. The signature comes last, so the earlier verdicts describe contents
// not yet authenticated. Only an accepted verdict fills status.
OcspVerdict checkOcspResponse(OstrelInterface* formats, OstObject* request, OstObject* response,
                              OstObject* issuerCert, OstObject* responder, const SystemTime& now,
                              const OcspSettings& settings, OcspStatus& status) {
    status = OcspStatus{};
    return guarded<OcspVerdict>(OcspVerdict::malformed, [&]() -> OcspVerdict {
        const OstOcspRequestOps* requestOps = ocspRequestOps(request);
        const OstOcspResponseOps* responseOps = ocspResponseOps(response);
        const OstCertificateOps* issuerOps = certificateOps(issuerCert);
        auto asked = std::make_unique<OstOcspRequestFields>();
        auto fields = std::make_unique<OstOcspResponseFields>();
        int64_t nowSeconds = 0;
        if (!formats || !requestOps || !responseOps || !issuerOps || !seconds(now, nowSeconds) ||
            requestOps->Fields(request, asked.get()) != 0 ||
            responseOps->Fields(response, fields.get()) != 0) {
            return OcspVerdict::malformed;
        }
        if (fields->responseStatus != 0) {
            return OcspVerdict::notSuccessful;
        }
        uint8_t issuerId[OST_KEY_ID_SIZE];
        // Ties three things together: the request must ask about this issuer, and the response
        // must repeat the request's CertID byte for byte, so an answer about another certificate
        // is refused.
        if (issuerOps->SubjectKeyId(issuerCert, issuerId) != 0 ||
            std::memcmp(issuerId, asked->certId.issuerKeyHash, OST_KEY_ID_SIZE) != 0 ||
            std::memcmp(&fields->single.certId, &asked->certId, sizeof(OstOcspCertId)) != 0) {
            return OcspVerdict::certIdMismatch;
        }
        // The nonce binds the response to this one request. An empty nonce in the request is
        // refused outright, because two empty nonces would otherwise compare as equal.
        if (asked->nonceLength == 0 || fields->nonceLength != asked->nonceLength ||
            std::memcmp(fields->nonce, asked->nonce, static_cast<size_t>(asked->nonceLength)) != 0) {
            return OcspVerdict::nonceMismatch;
        }
        if (!fresh(*fields, nowSeconds, settings.clockSkewSeconds)) {
            return OcspVerdict::notFresh;
        }
        // The signer: the one given, else the issuer or a carried certificate named by the
        // responder identification.
        std::vector<ObjectRef> carried;
        // Holds borrowed pointers. The decoded certificates belong to carried, which has to stay
        // alive until the search below is finished.
        std::vector<OstObject*> candidates;
        if (responder) {
            // A given responder is the only candidate, but being given earns it no exemption: it
            // goes through the same tests as the others.
            candidates.push_back(responder);
        } else {
            candidates.push_back(issuerCert);
            for (int32_t i = 0; i < fields->certificateCount; ++i) {
                Blob der{};
                if (responseOps->Certificate(response, i, &der) != 0) {
                    continue;
                }
                // The holder is added before decoding so that the new object has an owner from the
                // start. After a failed decode it stays behind and is not made a candidate.
                carried.emplace_back();
                int32_t ok = DecodeCertificate(nullptr, formats, &der, &carried.back().object);
                // The encoded bytes are freed on both outcomes, since only the decoded object is
                // used later.
                formats->ops->FreeBlob(formats, &der);
                if (ok) {
                    candidates.push_back(carried.back().object);
                }
            }
        }
        bool anyAuthorised = false;
        for (OstObject* candidate : candidates) {
            if (!certificateOps(candidate) || !namesResponder(candidate, *fields) ||
                !authorised(candidate, issuerCert, nowSeconds)) {
                continue;
            }
            // Remembered so that the final verdict can separate a wrong signature by an acceptable
            // signer from the case where no acceptable signer was found. The search goes on,
            // because another candidate may still match.
            anyAuthorised = true;
            if (VerifyOcspResponse(nullptr, formats, candidate, response) == 1) {
                status.certStatus = fields->single.certStatus;
                if (status.certStatus == OST_OCSP_REVOKED) {
                    status.revocationTime = fields->single.revocationTime;
                    // The caller sees -1 when no reason was given, while the conversion below is
                    // handed 0 in its place.
                    status.reasonCode = fields->single.reasonPresent ? fields->single.reason : -1;
                    ReasonToStatus(nullptr, status.reasonCode < 0 ? 0 : status.reasonCode,
                                   &status.revocationType, &status.revocationKind);
                }
                return OcspVerdict::accepted;
            }
        }
        return anyAuthorised ? OcspVerdict::badSignature : OcspVerdict::untrustedResponder;
    });
}

} // namespace veldan::engine
