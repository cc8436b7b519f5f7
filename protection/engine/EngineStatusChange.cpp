// Status-change requests: a signed request to the CA to change a certificate's status,
// naming the CA (its certificate's issuer name, or a given text) and the subject, with two
// status values and a text; and their reader, which gives absent texts as empty ones.
#include "protection/engine/EngineKeys.h"

#include <cstring>

namespace veldan::engine {

namespace {

// Builds, decodes and reads a status-change request through objects that the formats interface
// creates. Creation gathers the names, the two status values and the text into one field
// structure, then has the object build itself with the signer and encode into the caller's blob.
// Reading goes the other way: decoding hands the caller an object, and the info call copies its
// fields out as narrow text. Building and reading fields first ask the object for the
// status-change interface, so an object of another kind gives 0.
const OstStatusChangeOps* statusChangeOps(OstObject* object) {
    OstObject* same = nullptr;
    if (!object || !object->ops ||
        object->ops->QueryInterface(object, OST_IID_STATUS_CHANGE, &same) != 0 || !same) {
        return nullptr;
    }
    // The query serves only as a type test, so the reference it gave is dropped at once; the
    // returned table is usable only while the caller keeps the object.
    same->ops->Release(same);
    return reinterpret_cast<const OstStatusChangeOps*>(object->ops);
}

// Converts into a fixed buffer of capacity UTF-16 units, terminator included. A null text becomes
// an empty string and succeeds, which makes the subject and the text optional.
bool wideInto(OstrelInterface* formats, const char* text, char16_t* out, size_t capacity) {
    std::u16string wide;
    if (!text) {
        out[0] = 0;
        return true;
    }
    // The size excludes the terminator, so a text of exactly capacity units is refused; a text
    // that is too long fails instead of being cut.
    if (!textToWide(formats, text, wide) || wide.size() >= capacity) {
        return false;
    }
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    return true;
}

} // namespace

int32_t CreateStatusChangeRequest(PkiEngine*, OstrelInterface* formats, OstObject* caCert,
                                  const char* caName, const char* subjectName, int32_t status,
                                  int32_t reason, const char* text, OstSigner* signer, Blob* out) {
    if (!formats || !signer || !out || (!caCert && !caName)) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        auto f = std::make_unique<OstStatusChangeFields>();
        // When both are given, the certificate decides and caName is not read.
        if (caCert) {
            const OstCertificateOps* ops = certificateOps(caCert);
            if (!ops || ops->IssuerName(caCert, f->ca, OST_NAME_MAX + 1) != 0) {
                return 0;
            }
        } else if (!wideInto(formats, caName, f->ca, OST_NAME_MAX + 1)) {
            return 0;
        }
        if (!wideInto(formats, subjectName, f->subject, OST_NAME_MAX + 1) ||
            !wideInto(formats, text, f->text, OST_STATUS_TEXT_LIMIT + 1)) {
            return 0;
        }
        f->status = status;
        f->reason = reason;
        KeyObjectRef request;
        if (formats->ops->CreateObject(formats, OST_CLASS_STATUS_CHANGE, OST_IID_STATUS_CHANGE,
                                       &request.object) != 0) {
            return 0;
        }
        const OstStatusChangeOps* ops = statusChangeOps(request.object);
        return ops && ops->Build(request.object, f.get(), signer) == 0 &&
                       request.object->ops->Encode(request.object, out) == 0
                   ? 1
                   : 0;
    });
}

int32_t DecodeStatusChangeRequest(PkiEngine*, OstrelInterface* formats, const Blob* der,
                                  OstObject** out) {
    // Cleared before the other checks, so a failure does not leave an old pointer with the caller.
    if (out) {
        *out = nullptr;
    }
    if (!formats || !der || !out) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        KeyObjectRef request;
        if (formats->ops->CreateObject(formats, OST_CLASS_STATUS_CHANGE, OST_IID_STATUS_CHANGE,
                                       &request.object) != 0 ||
            request.object->ops->Decode(request.object, der) != 0) {
            return 0;
        }
        *out = request.object;
        // The caller owns the object now, so the holder is emptied before it goes out of scope.
        request.object = nullptr;
        return 1;
    });
}

int32_t GetStatusChangeRequestInfo(PkiEngine*, OstrelInterface* formats, OstObject* request,
                                   char* caName, char* subjectName, int32_t* status,
                                   int32_t* reason, char* text) {
    const OstStatusChangeOps* ops = statusChangeOps(request);
    if (!formats || !ops) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        auto f = std::make_unique<OstStatusChangeFields>();
        if (ops->Fields(request, f.get()) != 0) {
            return 0;
        }
        std::string value;
        // An output may be null and is then skipped. Outputs are written one by one, so a failed
        // conversion of the last text leaves the names filled in and status and reason untouched.
        for (auto [wide, out, size] : {std::tuple{f->ca, caName, size_t(VD_ENGINE_NAME_SIZE)},
                                       std::tuple{f->subject, subjectName, size_t(VD_ENGINE_NAME_SIZE)},
                                       std::tuple{f->text, text, size_t(VD_ENGINE_TEXT_SIZE)}}) {
            if (out) {
                if (!wideToText(formats, wide, value)) {
                    return 0;
                }
                putText(value, out, size);
            }
        }
        if (status) {
            *status = f->status;
        }
        if (reason) {
            *reason = f->reason;
        }
        return 1;
    });
}

} // namespace veldan::engine
