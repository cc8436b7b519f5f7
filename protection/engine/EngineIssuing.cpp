// Issuing certificates from requests: the CA's side of the engine. The issuer name and
// authority key identifier come from the CA's certificate (a self-signed certificate
// without one), the subject name, keys and codes from the request; the extended key usages
// are those asked for (the options, else the request's) and never the CA's own.
#include "protection/engine/EngineKeys.h"

#include <cstring>
#include <string>

namespace veldan::engine {

namespace {

bool putList(const char* list, int32_t limit, size_t itemSize, char* items, int32_t& count) {
    count = 0;
    for (const char* p = list; *p; p += std::strlen(p) + 1) {
        if (count == limit || std::strlen(p) >= itemSize) {
            return false;
        }
        std::strcpy(items + static_cast<size_t>(count) * itemSize, p);
        ++count;
    }
    return true;
}

} // namespace

int32_t issueWith(OstrelInterface* formats, OstRequestFields* s, OstObject* caCert,
                  OstSigner* signer, const PkiIssueOptions* options, Blob* out) {
    if (!formats || !s || !signer || !options || !out) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        auto c = std::make_unique<OstCertificateFields>();
        std::memcpy(c->serial, options->serial, sizeof c->serial);
        c->notBefore = options->notBefore;
        c->notAfter = options->notAfter;
        if (caCert) {
            const OstCertificateOps* ca = certificateOps(caCert);
            int32_t mark = 0;
            if (!ca || ca->SubjectName(caCert, c->issuer, OST_NAME_MAX + 1) != 0 ||
                ca->SubjectKeyId(caCert, c->authorityKeyId) != 0) {
                return 0;
            }
            int32_t r = ca->EnhancedMark(caCert, &mark);
            if (r != 0 && r != OST_ABSENT) {
                return 0;
            }
            c->enhancedPolicy = options->enhanced || (r == 0 && mark != 0);
        } else {
            std::memcpy(c->issuer, s->subject, sizeof c->issuer);
            std::memcpy(c->authorityKeyId, s->signatureKey.keyId, sizeof c->authorityKeyId);
            c->enhancedPolicy = options->enhanced != 0;
        }
        int32_t type = options->type;
        int32_t subtype = options->subtype;
        if (type == 0 && !subjectTypeOf(s->subjectType, type, subtype)) {
            type = 4; // a request without a known subject type: an end user
            subtype = 0;
        }
        c->isCa = options->isCa ? 1 : 0;
        c->ocspNoCheck = options->ocspNoCheck ? 1 : 0;
        c->pathLength = options->isCa ? options->pathLength : -1;
        c->certificateType = certificateTypeOf(type, subtype, c->isCa != 0);
        if (options->keyUsage >= 0) {
            s->keyUsage = options->keyUsage;
        }
        if (options->extKeyUsages &&
            !putList(options->extKeyUsages, OST_MAX_EXT_KEY_USAGES, OST_OID_TEXT_SIZE,
                     &s->extKeyUsages[0][0], s->extKeyUsageCount)) {
            return 0;
        }
        if (options->crlPoints && !putList(options->crlPoints, OST_MAX_URLS, OST_URL_LIMIT + 1,
                                           &s->urls[0][0], s->urlCount)) {
            return 0;
        }
        KeyObjectRef builder;
        if (formats->ops->CreateObject(formats, OST_CLASS_CERTIFICATE, OST_IID_CERTIFICATE_BUILDER,
                                       &builder.object) != 0) {
            return 0;
        }
        auto* ops = reinterpret_cast<const OstCertificateBuilderOps*>(builder.object->ops);
        return ops->Build(builder.object, c.get(), s, signer) == 0 &&
                       builder.object->ops->Encode(builder.object, out) == 0
                   ? 1
                   : 0;
    });
}

int32_t IssueCertificate(PkiEngine*, OstrelInterface* formats, OstObject* request,
                         OstObject* caCert, OstSigner* signer, const PkiIssueOptions* options,
                         Blob* out) {
    std::unique_ptr<OstRequestFields> s = guarded<std::unique_ptr<OstRequestFields>>(
        nullptr, [&] { return requestFields(request); });
    return s ? issueWith(formats, s.get(), caCert, signer, options, out) : 0;
}

int32_t IssueCertificateFromRequest(PkiEngine* e, OstrelInterface* formats,
                                    const Blob* requestDer, OstObject* caCert,
                                    OstSigner* signer, const PkiIssueOptions* options,
                                    Blob* out) {
    KeyObjectRef request;
    if (!DecodeRequest(e, formats, requestDer, &request.object)) {
        return 0;
    }
    // A request whose signature does not check with its own key proves no possession of
    // the key: nothing is issued for it.
    if (!VerifyRequest(e, formats, request.object)) {
        return 0;
    }
    return IssueCertificate(e, formats, request.object, caCert, signer, options, out);
}

} // namespace veldan::engine
