// Operations that start from an existing certificate: re-issuing it (new validity and
// serial, the CA flag, policy and marker as given; its extended key usages as given or its
// own, never the CA's), a request carrying its keys, and whether a request names the same
// subject as a certificate.
#include "protection/engine/EngineKeys.h"

#include <cstring>

namespace veldan::engine {

namespace {

// The order is that of the codes array in the request fields, the same order in which
// EngineRequests.cpp fills and reads it. Changing one side alone would swap the codes.
const char* const kCodeOids[4] = {OST_OID_ATTR_EDRPOU, OST_OID_ATTR_DRFO, OST_OID_ATTR_NBU_ID,
                                  OST_OID_ATTR_SPFM_CODE};

// Takes the outcome of a key call that was already made and moves curve and bytes into part. The
// length must be from 1 to OST_KEY_SIZE. The key identifier is left to the caller, because the two
// keys have different rules for it.
bool readKey(int32_t result, OstObject* parameters, const uint8_t* key, int32_t length,
             OstKeyPart& part) {
    if (result != 0 || !parameters) {
        return false;
    }
    const auto* ops = reinterpret_cast<const OstKeyParametersOps*>(parameters->ops);
    if (ops->Curve(parameters, &part.curve) != 0 || length <= 0 || length > OST_KEY_SIZE) {
        return false;
    }
    std::memcpy(part.publicKey, key, static_cast<size_t>(length));
    part.publicKeyLength = length;
    part.present = 1;
    return true;
}

} // namespace

// Restates a certificate as request fields, the form that issuing and request building take. The
// subject, the signature key and its identifier are required; the other parts may be absent and
// then stay empty. Null means that the certificate cannot be used.
std::unique_ptr<OstRequestFields> certificateFields(OstObject* cert) {
    const OstCertificateOps* ops = certificateOps(cert);
    if (!ops) {
        return nullptr;
    }
    auto f = std::make_unique<OstRequestFields>();
    if (ops->SubjectName(cert, f->subject, OST_NAME_MAX + 1) != 0) {
        return nullptr;
    }
    uint8_t key[OST_KEY_SIZE];
    int32_t length = OST_KEY_SIZE;
    KeyObjectRef parameters;
    // The call first: the arguments below read what it writes.
    const int32_t read = ops->PublicKey(cert, key, &length, &parameters.object);
    if (!readKey(read, parameters.object, key, length, f->signatureKey) ||
        ops->SubjectKeyId(cert, f->signatureKey.keyId) != 0) {
        return nullptr;
    }
    // The length is the buffer's capacity going in and the key's size coming out, so it must be
    // reset or the second call would see the first key's size as its limit.
    length = OST_KEY_SIZE;
    KeyObjectRef agreement;
    int32_t r = ops->AgreementPublicKey(cert, key, &length, &agreement.object);
    // OST_ABSENT is the normal case of a certificate with a signature key only. Any other failure
    // refuses the certificate, so that an agreement key is not silently lost.
    if (r != OST_ABSENT) {
        if (!readKey(r, agreement.object, key, length, f->agreementKey)) {
            return nullptr;
        }
        r = ops->AgreementKeyId(cert, f->agreementKey.keyId);
        if (r != 0 && r != OST_ABSENT) {
            return nullptr;
        }
    }
    r = ops->KeyUsage(cert, &f->keyUsage);
    if (r != 0 && r != OST_ABSENT) {
        return nullptr;
    }
    // The counter itself is the loop variable, so it ends as the number of usages read, and r
    // keeps the reason for stopping.
    for (; f->extKeyUsageCount < OST_MAX_EXT_KEY_USAGES; ++f->extKeyUsageCount) {
        r = ops->ExtKeyUsage(cert, f->extKeyUsageCount, f->extKeyUsages[f->extKeyUsageCount],
                             OST_OID_TEXT_SIZE);
        if (r != 0) {
            break;
        }
    }
    // Reaching the end of the list is fine, a real read error is not. When the array fills up, r
    // is still 0 from the last read and further usages are not looked at.
    if (r != 0 && r != OST_ABSENT && f->extKeyUsageCount < OST_MAX_EXT_KEY_USAGES) {
        return nullptr;
    }
    // Unlike the usages, the URLs are taken as far as they can be read: a failure ends the list
    // without refusing the certificate.
    for (; f->urlCount < OST_MAX_URLS; ++f->urlCount) {
        r = ops->CrlPoint(cert, f->urlCount, f->urls[f->urlCount], OST_URL_LIMIT + 1);
        if (r != 0) {
            break;
        }
    }
    for (int i = 0; i < 4; ++i) {
        r = ops->DirectoryAttribute(cert, kCodeOids[i], f->codes[i], OST_CODE_LIMIT + 1);
        if (r != 0) {
            // A code that is absent or cannot be read becomes an empty text, whatever the failed
            // call may have left in the buffer.
            f->codes[i][0] = 0;
        }
    }
    return f;
}

// Decodes the certificate, restates it as request fields and hands those to issueWith together
// with the options, so a re-issue goes through the same issuing step as a request would. caCert,
// signer and out are passed on without a test here.
int32_t ReissueCertificate(PkiEngine* e, OstrelInterface* formats, const Blob* certDer,
                           OstObject* caCert, OstSigner* signer, const PkiIssueOptions* options,
                           Blob* out) {
    if (!formats || !certDer || !options) {
        return 0;
    }
    KeyObjectRef cert;
    if (!DecodeCertificate(e, formats, certDer, &cert.object)) {
        return 0;
    }
    std::unique_ptr<OstRequestFields> f = guarded<std::unique_ptr<OstRequestFields>>(
        nullptr, [&] { return certificateFields(cert.object); });
    if (!f) {
        return 0;
    }
    // A copy, because the caller's options are const and the type may have to be filled in.
    PkiIssueOptions o = *options;
    if (o.type == 0) {
        // Type 0 means not chosen. It becomes 1 for a CA and 4 otherwise; certificateTypeOf maps
        // these to 113 and 19.
        o.type = o.isCa ? 1 : 4;
    }
    return issueWith(formats, f.get(), caCert, signer, &o, out);
}

int32_t RequestFromCertificate(PkiEngine* e, OstrelInterface* formats, const Blob* certDer,
                               OstSigner* signer, Blob* out) {
    if (!formats || !certDer || !signer || !out) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        KeyObjectRef cert;
        if (!DecodeCertificate(e, formats, certDer, &cert.object)) {
            return 0;
        }
        std::unique_ptr<OstRequestFields> f = certificateFields(cert.object);
        if (!f) {
            return 0;
        }
        // The keys and their identifiers only.
        auto keys = std::make_unique<OstRequestFields>();
        keys->signatureKey = f->signatureKey;
        keys->agreementKey = f->agreementKey;
        KeyObjectRef request;
        if (formats->ops->CreateObject(formats, OST_CLASS_CERTIFICATE_REQUEST, OST_IID_REQUEST,
                                       &request.object) != 0) {
            return 0;
        }
        const OstRequestOps* ops = requestOps(request.object);
        // Encoding follows only after a successful build, and out is written by that last step
        // alone.
        return ops && ops->Build(request.object, keys.get(), signer) == 0 &&
                       request.object->ops->Encode(request.object, out) == 0
                   ? 1
                   : 0;
    });
}

// Compares the subject name, the four codes and both key identifiers; all must agree for a 1. It
// does not compare the key bytes, which is what CertificateMatchesRequest does.
int32_t CertificateMatchesRequestFields(PkiEngine* e, OstrelInterface* formats,
                                        OstObject* request, OstObject* cert) {
    char requestName[VD_ENGINE_NAME_SIZE], certName[VD_ENGINE_NAME_SIZE];
    char requestCodes[4][VD_ENGINE_CODE_SIZE], certCodes[4][VD_ENGINE_CODE_SIZE];
    uint8_t requestIds[2][32] = {}, certIds[2][32] = {};
    int32_t agreementPresent = 0;
    // Null outputs are those not needed here. Both readers must succeed, since a failed one may
    // leave its texts unset.
    if (!GetRequestInfo(e, formats, request, requestName, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, requestCodes[0], requestCodes[1], requestCodes[2],
                        requestCodes[3], requestIds[0], requestIds[1], nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) ||
        !GetSubjectInfo(e, formats, cert, certName, certIds[0], &agreementPresent, certIds[1],
                        nullptr, nullptr, nullptr, nullptr, certCodes[0], certCodes[1],
                        certCodes[2], certCodes[3])) {
        return 0;
    }
    if (!agreementPresent) {
        // GetRequestInfo copies the agreement key identifier even when the request has no such
        // key, and it is then zero. Clearing the certificate's side lets two absent keys compare
        // as equal.
        std::memset(certIds[1], 0, 32);
    }
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(requestCodes[i], certCodes[i]) != 0) {
            return 0;
        }
    }
    // One comparison covers both identifiers, 64 bytes in all.
    return std::strcmp(requestName, certName) == 0 &&
                   std::memcmp(requestIds, certIds, sizeof certIds) == 0
               ? 1
               : 0;
}

} // namespace veldan::engine
