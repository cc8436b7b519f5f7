// OCSP in the engine: requests (always with a nonce), their information, responses read
// and their signatures checked, and the responder's side. Whether a response is to be
// believed for a request is decided by the trust rules (protection/trust), not here.
#include "protection/engine/EngineRevocation.h"

#include <cstring>
#include <vector>

namespace veldan::engine {

namespace {

// Null stands for both failures, an object that is not an OCSP response and one whose fields
// cannot be read, so callers need a single test before they use the fields.
std::unique_ptr<OstOcspResponseFields> responseFields(OstObject* response) {
    const OstOcspResponseOps* ops = ocspResponseOps(response);
    auto fields = std::make_unique<OstOcspResponseFields>();
    if (!ops || ops->Fields(response, fields.get()) != 0) {
        return nullptr;
    }
    return fields;
}

// The carried certificate of the checked one: the serial of the CertID, and an authority
// key identifier equal to the CertID's issuer key hash (the national profile's key
// identifier is that hash).
bool carriedCertificate(PkiEngine* e, OstrelInterface* formats, OstObject* response,
                        const OstOcspCertId& id, Blob* out) {
    // The operations table is used without a null test, so the response must have passed
    // responseFields first, as it does in GetOcspCertStatus.
    const OstOcspResponseOps* ops = ocspResponseOps(response);
    // The loop has no upper bound of its own. It ends when Certificate returns non-zero for an
    // index, which is also how the end of the list is noticed.
    for (int32_t i = 0;; ++i) {
        BlobRef der(formats);
        if (ops->Certificate(response, i, &der.blob) != 0) {
            return false;
        }
        ObjectRef cert;
        uint8_t serial[OST_SERIAL_SIZE];
        uint8_t authority[OST_KEY_ID_SIZE];
        // A carried certificate that cannot be decoded is passed over, so one odd entry does not
        // hide a matching one behind it.
        if (!DecodeCertificate(e, formats, &der.blob, &cert.object)) {
            continue;
        }
        const OstCertificateOps* c = certificateOps(cert.object);
        // Both parts are needed: a serial number is unique only within one CA, and the authority
        // key identifier says which CA that is.
        if (c->Serial(cert.object, serial) == 0 && std::memcmp(serial, id.serial, 20) == 0 &&
            c->AuthorityKeyId(cert.object, authority) == 0 &&
            std::memcmp(authority, id.issuerKeyHash, 32) == 0) {
            *out = der.blob;
            // The bytes now belong to the caller through *out. Emptying the holder keeps its
            // destructor from freeing them a second time.
            der.blob = Blob{};
            return true;
        }
    }
}

} // namespace

// Works from either a certificate or the triple of issuer name, serial and issuer key identifier;
// when cert is given the triple is ignored. The result is 1 with the encoded request in out, or 0.
int32_t CreateOcspRequest(PkiEngine*, OstrelInterface* formats, OstObject* cert,
                          const char* issuerName, const uint8_t serial[20],
                          const uint8_t issuerKeyId[32], Blob* out, const SystemTime* time) {
    if (!formats || !out || (!cert && (!issuerName || !serial || !issuerKeyId))) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectRef request;
        if (formats->ops->CreateObject(formats, OST_CLASS_OCSP_REQUEST, OST_IID_OCSP_REQUEST,
                                       &request.object) != 0) {
            return 0;
        }
        const OstOcspRequestOps* ops = ocspRequestOps(request.object);
        int32_t r = 0;
        if (cert) {
            // A non-null object that is not a certificate fails here and does not fall back to the
            // triple.
            if (!certificateOps(cert)) {
                return 0;
            }
            r = ops->BuildFor(request.object, cert, time);
        } else {
            OstOcspCertId id{};
            std::u16string wide;
            // The issuer is identified by a hash of its name, and NameHash takes wide text, so the
            // name is converted first. A name that cannot be converted ends the operation.
            if (!textToWide(formats, issuerName, wide) ||
                formats->ops->NameHash(formats, wide.c_str(), id.issuerNameHash) != 0) {
                return 0;
            }
            // Fixed sizes are copied: the array bounds in the parameter list are not enforced by
            // C++, so the caller must really supply 32 and 20 bytes.
            std::memcpy(id.issuerKeyHash, issuerKeyId, 32);
            std::memcpy(id.serial, serial, 20);
            r = ops->Build(request.object, &id, time);
        }
        // Encode runs only after a successful build, so out is not touched by a request that could
        // not be built.
        return r == 0 && request.object->ops->Encode(request.object, out) == 0 ? 1 : 0;
    });
}

int32_t DecodeOcspRequest(PkiEngine*, OstrelInterface* formats, const Blob* der,
                          OstObject** requestOut) {
    return decodeObject(formats, OST_CLASS_OCSP_REQUEST, OST_IID_OCSP_REQUEST, der, requestOut);
}

// Each of the three CertID outputs may be null on its own. The time is different: timePresent and
// time are written only when both are given.
int32_t GetOcspRequestInfo(PkiEngine*, void*, OstObject* request, uint8_t issuerNameHash[32],
                           uint8_t issuerKeyHash[32], uint8_t serial[20], int32_t* timePresent,
                           SystemTime* time) {
    const OstOcspRequestOps* ops = ocspRequestOps(request);
    if (!ops) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        OstOcspRequestFields fields{};
        if (ops->Fields(request, &fields) != 0) {
            return 0;
        }
        if (issuerNameHash) {
            std::memcpy(issuerNameHash, fields.certId.issuerNameHash, 32);
        }
        if (issuerKeyHash) {
            std::memcpy(issuerKeyHash, fields.certId.issuerKeyHash, 32);
        }
        if (serial) {
            std::memcpy(serial, fields.certId.serial, 20);
        }
        // A request without a time sets *timePresent to 0 and leaves *time as it was, so the flag
        // has to be read first. The function still returns 1.
        if (timePresent && time) {
            *timePresent = fields.timePresent;
            if (fields.timePresent) {
                *time = fields.time;
            }
        }
        return 1;
    });
}

// Builds and signs the answer for one request. In revoked, 1 asks for a revoked answer, 2 gives
// unknown, and other values give good; type and kind matter only for 1, where StatusToReason turns
// them into a reason code.
int32_t CreateOcspResponse(PkiEngine* e, OstrelInterface* formats, OstObject* responderCert,
                           OstSigner* signer, const Blob* certificate, OstObject* request,
                           int32_t revoked, int32_t type, int32_t kind,
                           const SystemTime* revocationTime, Blob* out, const SystemTime* time,
                           const SystemTime* nextUpdate) {
    if (!formats || !certificateOps(responderCert) || !signer || !ocspRequestOps(request) ||
        !out) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        OstOcspAnswer answer{};
        answer.certStatus = OST_OCSP_GOOD;
        // Here -1 means that no reason is given; 0 cannot serve for that because it is itself a
        // valid CRL reason code.
        answer.reason = -1;
        if (revoked == 1) {
            int32_t reason = StatusToReason(type, kind);
            if (reason >= 0) {
                // The time is demanded only once a reason code of 0 or more has been found,
                // because only a revoked answer carries it. A null revocationTime is therefore
                // fine for good and unknown.
                if (!revocationTime) {
                    return 0;
                }
                answer.certStatus = OST_OCSP_REVOKED;
                answer.reason = reason;
                answer.revocationTime = *revocationTime;
            }
        } else if (revoked == 2) {
            answer.certStatus = OST_OCSP_UNKNOWN;
        }
        // Without a given time the answer is dated with the current UTC time. A checker compares
        // thisUpdate with its own clock, so a time passed in should be close to the moment of use.
        answer.thisUpdate = time ? *time : utcNow();
        if (nextUpdate) {
            answer.nextUpdatePresent = 1;
            answer.nextUpdate = *nextUpdate;
        }
        // The responder's own certificate always travels, so that a delegated responder
        // can be checked against the CA; the checked certificate after it when given.
        std::vector<BlobRef> carried;
        // At most two entries are added, so the vector never reallocates and the holders stay in
        // place while they are being filled.
        carried.reserve(2);
        carried.emplace_back(formats);
        if (responderCert->ops->Encode(responderCert, &carried.back().blob) != 0) {
            return 0;
        }
        if (certificate) {
            ObjectRef decoded;
            carried.emplace_back(formats);
            // The certificate is decoded and encoded again instead of being copied, so bytes that
            // do not form a certificate are refused, and the response carries the encoding made
            // from the decoded object.
            if (!DecodeCertificate(e, formats, certificate, &decoded.object) ||
                decoded.object->ops->Encode(decoded.object, &carried.back().blob) != 0) {
                return 0;
            }
        }
        // These are shallow copies for the call to Build. The bytes still belong to carried, which
        // must outlive that call.
        Blob list[2];
        for (size_t i = 0; i < carried.size(); ++i) {
            list[i] = carried[i].blob;
        }
        ObjectRef response;
        if (formats->ops->CreateObject(formats, OST_CLASS_OCSP_RESPONSE, OST_IID_OCSP_RESPONSE,
                                       &response.object) != 0) {
            return 0;
        }
        return ocspResponseOps(response.object)
                               ->Build(response.object, request, responderCert, &answer, list,
                                       static_cast<int32_t>(carried.size()), signer) == 0 &&
                       response.object->ops->Encode(response.object, out) == 0
                   ? 1
                   : 0;
    });
}

int32_t DecodeOcspResponse(PkiEngine*, OstrelInterface* formats, const Blob* der,
                           OstObject** responseOut) {
    return decodeObject(formats, OST_CLASS_OCSP_RESPONSE, OST_IID_OCSP_RESPONSE, der,
                        responseOut);
}

// Answers only whether the key of responderCert made the signature. Whether that certificate may
// speak for the CA is a separate question, which checkOcspResponse settles before it calls this.
int32_t VerifyOcspResponse(PkiEngine*, OstrelInterface*, OstObject* responderCert,
                           OstObject* response) {
    return verifyWithKeyOf(ocspResponseOps(response), response, responderCert);
}

int32_t GetOcspResponderId(PkiEngine*, OstrelInterface* formats, OstObject* response,
                           char* responderName, uint8_t responderKeyId[32]) {
    // With either output missing there is nothing to hand over, and the result is 1 before the
    // response is even looked at. A 1 says something about the response only when both outputs are
    // given.
    if (!responderName || !responderKeyId) {
        return 1;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        auto fields = responseFields(response);
        if (!fields || fields->responseStatus != 0) {
            return 0;
        }
        // Both outputs are cleared first because just one will be filled. Afterwards an empty name
        // means the responder is identified by key, and a zero key identifier means it is
        // identified by name.
        std::memset(responderKeyId, 0, 32);
        putText("", responderName, VD_ENGINE_NAME_SIZE);
        if (fields->responderByKey) {
            std::memcpy(responderKeyId, fields->responderKeyHash, 32);
            return 1;
        }
        std::string text;
        if (!wideToText(formats, fields->responderName, text)) {
            return 0;
        }
        putText(text, responderName, VD_ENGINE_NAME_SIZE);
        return 1;
    });
}

// Each group of outputs is optional and is handled in turn. Groups written before a failing one
// keep their values: asking a good response for certStatus and the revocation details sets
// certStatus and then returns 0.
int32_t GetOcspCertStatus(PkiEngine* e, OstrelInterface* formats, OstObject* response,
                          Blob* certificate, int32_t* responseStatus, int32_t* certStatus,
                          SystemTime* revocationTime, int32_t* revocationType,
                          int32_t* revocationKind, int32_t* nextUpdatePresent,
                          SystemTime* nextUpdate) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        auto fields = responseFields(response);
        if (!fields) {
            return 0;
        }
        if (responseStatus) {
            *responseStatus = fields->responseStatus;
        }
        // An unsuccessful response has no single answer inside, so responseStatus is the only
        // output that can be had from it. Requests for the others return 0.
        const bool successful = fields->responseStatus == 0;
        const OstOcspSingle& single = fields->single;
        if (certStatus) {
            if (!successful) {
                return 0;
            }
            *certStatus = single.certStatus;
        }
        if (revocationTime && revocationType && revocationKind) {
            if (!successful || single.certStatus != OST_OCSP_REVOKED) {
                return 0; // no revocation information
            }
            *revocationTime = single.revocationTime;
            // A missing reason is treated as 0, the CRL code for "unspecified", so the caller
            // still receives a type and a kind.
            ReasonToStatus(e, single.reasonPresent ? single.reason : 0, revocationType,
                           revocationKind);
        }
        if (nextUpdatePresent && nextUpdate) {
            if (!successful) {
                return 0;
            }
            *nextUpdatePresent = single.nextUpdatePresent;
            if (single.nextUpdatePresent) {
                *nextUpdate = single.nextUpdate;
            }
        }
        if (certificate) {
            // On success the caller owns the returned bytes, since carriedCertificate gives up its
            // hold on them.
            if (!successful || !carriedCertificate(e, formats, response, single.certId, certificate)) {
                return 0;
            }
        }
        return 1;
    });
}

// Fills this module's entries of the engine's table by position, counted in function pointers from
// its start. The numbers must agree with the member order of PkiEngineOps: a member inserted
// before one of them would shift it.
void installRevocationOperations(PkiEngineOps& ops) {
    auto put = [&](size_t slot, auto function) {
        // The functions have different signatures, so each is stored as a generic pointer. A call
        // has to go through the member's real type, which must match the function put there.
        reinterpret_cast<PkiUnbuiltOp*>(&ops)[slot] =
            reinterpret_cast<PkiUnbuiltOp>(reinterpret_cast<void (*)()>(function));
    };
    put(68, RevocationTexts);
    put(69, CreateCrl);
    put(70, AddCrlEntry);
    put(71, FinishCrl);
    put(72, SignCrl);
    put(73, DecodeCrl);
    put(74, VerifyCrl);
    put(75, GetCrlInfo);
    put(76, GetCrlEntry);
    put(77, NumberToSerial);
    put(83, NumberToSerial); // the same body as slot 77
    // Slots between the listed numbers, such as 78 to 82 and 84 to 94, are not touched here.
    put(95, RevocationReasonText);
    put(96, CreateOcspRequest);
    put(97, DecodeOcspRequest);
    put(98, GetOcspRequestInfo);
    put(99, CreateOcspResponse);
    put(100, DecodeOcspResponse);
    put(101, VerifyOcspResponse);
    put(102, GetOcspResponderId);
    put(103, ReasonToStatus);
    put(104, GetOcspCertStatus);
    put(121, CrlFileName);
}

} // namespace veldan::engine
