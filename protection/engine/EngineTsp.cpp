// The engine's time-stamp operations (slots 78-82, 84, 85, 88, 89): requests, the server
// side's responses, reading responses and tokens, and whether a token answers a request.
#include "protection/engine/EngineRevocation.h"
#include "protection/engine/EngineTsp.h"

#include "platform/Cp1251.h"

#include <cstring>
#include <memory>

namespace veldan::engine {

namespace {

// Handles both sides of a time-stamp exchange: making and checking requests, answering them with
// signed tokens, and reading what comes back. A granted response nests the TSTInfo in a
// signed-data object and that in the response; reading peels the layers in reverse, with tstInfoOf
// as the shared step from signed data to fields. The request's imprint and nonce are copied into
// the token, which lets tokenAnswers match the two later. Objects made on the way sit in ObjectRef
// holders, while blobs are freed by hand or passed to the caller.
constexpr int32_t kClassTstInfo = OST_CLASS_TST_INFO;

const OstTstInfoOps* tstInfoOps(OstObject* object) {
    return interfaceOps<OstTstInfoOps>(object, OST_IID_TST_INFO);
}

// A null formats gives 0, so code that follows a successful create may use formats without another
// test.
int32_t create(OstrelInterface* formats, int32_t classId, int32_t iid, ObjectRef& out) {
    return formats && formats->ops->CreateObject(formats, classId, iid, &out.object) == 0 ? 1 : 0;
}

// Lengths are compared first, so memcmp reads only bytes that both values have. Two empty nonces
// count as equal, which is why tokenAnswers tests for an absent nonce itself.
bool sameNonce(const OstTspNonce& a, const OstTspNonce& b) {
    return a.length == b.length && std::memcmp(a.value, b.value, static_cast<size_t>(a.length)) == 0;
}

} // namespace

// Succeeds only when the content type is the TSTInfo OID and the content decodes; out is filled by
// the very last step.
bool tstInfoOf(OstrelInterface* formats, OstObject* signedData, OstTstInfoFields& out) {
    const OstSignedDataOps* ops = signedDataOps(signedData);
    char type[OST_OID_TEXT_SIZE];
    if (!ops || !formats || ops->ContentType(signedData, type, sizeof type) != 0 ||
        std::strcmp(type, OST_OID_TST_INFO) != 0) {
        return false;
    }
    Blob content{};
    if (ops->Content(signedData, &content) != 0) {
        return false;
    }
    ObjectRef info;
    int32_t ok = decodeObject(formats, kClassTstInfo, OST_IID_TST_INFO, &content, &info.object);
    // Freed before the result of the decode is tested, so both outcomes release the content.
    formats->ops->FreeBlob(formats, &content);
    return ok && tstInfoOps(info.object)->Fields(info.object, &out) == 0;
}

// Compares what a request asked for with what a token states, in a fixed order: unreadable input
// gives malformed, then the imprint is judged, then the nonce. A token that differs in both
// reports imprintMismatch.
TspVerdict tokenAnswers(OstrelInterface* formats, OstObject* request, OstObject* token) {
    return guarded<TspVerdict>(TspVerdict::malformed, [&]() -> TspVerdict {
        const OstTspRequestOps* requestOps = tspRequestOps(request);
        auto asked = std::make_unique<OstTspRequestFields>();
        auto info = std::make_unique<OstTstInfoFields>();
        if (!requestOps || requestOps->Fields(request, asked.get()) != 0 ||
            !tstInfoOf(formats, token, *info)) {
            return TspVerdict::malformed;
        }
        // Algorithm and length must agree before the bytes are compared, so equal bytes under
        // another hash algorithm do not match.
        if (std::strcmp(asked->imprint.algorithm, info->imprint.algorithm) != 0 ||
            asked->imprint.length != info->imprint.length ||
            std::memcmp(asked->imprint.hash, info->imprint.hash,
                        static_cast<size_t>(asked->imprint.length)) != 0) {
            return TspVerdict::imprintMismatch;
        }
        // A request without a nonce is never accepted, even when the token has none either.
        if (asked->nonce.length == 0 || !sameNonce(asked->nonce, info->nonce)) {
            return TspVerdict::nonceMismatch;
        }
        return TspVerdict::accepted;
    });
}

int32_t CreateTspRequest(PkiEngine*, OstrelInterface* formats, const Blob* imprint, Blob* out,
                         OstSigner* signer, OstObject* signerCert) {
    if (!imprint || !imprint->Data || imprint->Length <= 0 || !out) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectRef request;
        if (!create(formats, OST_CLASS_TSP_REQUEST, OST_IID_TSP_REQUEST, request)) {
            return 0;
        }
        const OstTspRequestOps* ops = tspRequestOps(request.object);
        // Signing needs both the signer and its certificate; with only one of them the request is
        // built unsigned and no error is given.
        bool signedOne = signer && signerCert;
        return ops->Build(request.object, imprint->Data, imprint->Length,
                          signedOne ? signerCert : nullptr, signedOne ? signer : nullptr) == 0 &&
               request.object->ops->Encode(request.object, out) == 0;
    });
}

// value is a set of flags for what the request must have: a signature, a nonce or both. With 0, a
// request that decodes and yields its fields is enough. requestOut may be null, which makes the
// call a pure check.
int32_t DecodeTspRequest(PkiEngine*, OstrelInterface* formats, const Blob* der, int32_t value,
                         OstObject** requestOut) {
    OstObject* request = nullptr;
    if (requestOut) {
        *requestOut = nullptr;
    }
    if (!decodeObject(formats, OST_CLASS_TSP_REQUEST, OST_IID_TSP_REQUEST, der, &request)) {
        return 0;
    }
    // From here the holder owns the object, so a request that lacks a demanded part is released on
    // return.
    ObjectRef held(request);
    auto fields = std::make_unique<OstTspRequestFields>();
    if (tspRequestOps(request)->Fields(request, fields.get()) != 0 ||
        ((value & VD_TSP_REQUEST_SIGNED) && !fields->isSigned) ||
        ((value & VD_TSP_REQUEST_NONCE) && fields->nonce.length == 0)) {
        return 0;
    }
    if (requestOut) {
        *requestOut = held.object;
        // Emptied so that the caller's pointer is left as the owner.
        held.object = nullptr;
    }
    return 1;
}

// Gives the issuer name by which the request identifies its signer; an unsigned request has none
// and returns 0.
int32_t GetTspRequestName(PkiEngine*, OstrelInterface* formats, OstObject* request, char* name,
                          int32_t value) {
    const OstTspRequestOps* ops = tspRequestOps(request);
    if (!ops || !name) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        auto fields = std::make_unique<OstTspRequestFields>();
        std::string text;
        if (ops->Fields(request, fields.get()) != 0 || !fields->isSigned ||
            !wideToText(formats, fields->signerIssuer, text)) {
            return 0;
        }
        // value is the size of name in bytes. Zero or a negative value selects
        // VD_ENGINE_NAME_SIZE, so such a caller must supply a buffer that large.
        putText(text, name, value > 0 ? static_cast<size_t>(value) : VD_ENGINE_NAME_SIZE);
        return 1;
    });
}

int32_t VerifyTspRequest(PkiEngine*, OstrelInterface* formats, OstObject* request,
                         OstObject* cert) {
    const OstTspRequestOps* ops = tspRequestOps(request);
    if (!ops || !certificateOps(cert)) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        auto fields = std::make_unique<OstTspRequestFields>();
        char issuer[VD_ENGINE_NAME_SIZE];
        uint8_t serial[20];
        std::string named;
        uint8_t key[OST_KEY_SIZE];
        int32_t length = 0;
        ObjectRef parameters;
        // The order matters, since each step uses what earlier ones filled: fields first, then the
        // certificate's issuer and serial, then its key. The certificate must match the named
        // signer before its key is used, so one with the right key but another serial gives 0.
        return ops->Fields(request, fields.get()) == 0 && fields->isSigned &&
               GetIssuerAndSerial(nullptr, formats, cert, issuer, serial, nullptr) &&
               wideToText(formats, fields->signerIssuer, named) && named == issuer &&
               std::memcmp(fields->signerSerial, serial, 20) == 0 &&
               publicKeyOf(cert, key, length, parameters) &&
               ops->VerifySignature(request, key, length, parameters.object) == 0;
    });
}

// For a status other than the two granted ones, only status and failInfo go into the response, and
// the request, serial, time and signer are not looked at. For a granted status a token is made for
// the decoded request, and failInfo is not used.
int32_t CreateTspResponse(PkiEngine*, OstrelInterface* formats, const Blob* requestDer,
                          int32_t status, int32_t failInfo, const uint8_t serial[20],
                          const SystemTime* time, OstSigner* signer, OstObject* signerCert,
                          Blob* out) {
    if (!out) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectRef response;
        if (!create(formats, OST_CLASS_TSP_RESPONSE, OST_IID_TSP_RESPONSE, response)) {
            return 0;
        }
        const OstTspResponseOps* responseOps = tspResponseOps(response.object);
        if (status != OST_TSP_GRANTED && status != OST_TSP_GRANTED_WITH_MODS) {
            return responseOps->Build(response.object, status, failInfo, nullptr) == 0 &&
                   response.object->ops->Encode(response.object, out) == 0;
        }
        const OstCertificateOps* certOps = certificateOps(signerCert);
        ObjectRef request;
        // Tested only after the refusal path above, so a refusal can be sent without a signer or a
        // readable request.
        if (!serial || !time || !signer || !certOps ||
            !decodeObject(formats, OST_CLASS_TSP_REQUEST, OST_IID_TSP_REQUEST, requestDer,
                          &request.object)) {
            return 0;
        }
        auto asked = std::make_unique<OstTspRequestFields>();
        auto info = std::make_unique<OstTstInfoFields>();
        if (tspRequestOps(request.object)->Fields(request.object, asked.get()) != 0) {
            return 0;
        }
        std::strcpy(info->policy, OST_OID_TSP_POLICY);
        info->imprint = asked->imprint;
        size_t first = 0;
        // Drops leading zero bytes but keeps the last byte whatever it is. A serial of 18 zero
        // bytes, then 01 2C, stops at first = 18 and gives length 2; 20 zero bytes stop at 19 and
        // give the single byte 0.
        while (first + 1 < 20 && serial[first] == 0) {
            ++first;
        }
        info->serial.length = static_cast<int32_t>(20 - first);
        std::memcpy(info->serial.value, serial + first, 20 - first);
        info->genTime = *time;
        info->accuracySeconds = 1;
        info->nonce = asked->nonce;
        // A subject name that cannot be read does not stop the response; the token is then marked
        // as having no tsa name.
        info->tsaPresent = certOps->SubjectName(signerCert, info->tsa, OST_NAME_MAX + 1) == 0;
        ObjectRef tst;
        ObjectRef token;
        Blob tstDer{};
        Blob certDer{};
        Blob tokenDer{};
        bool ok = create(formats, kClassTstInfo, OST_IID_TST_INFO, tst) &&
                  tstInfoOps(tst.object)->Build(tst.object, info.get()) == 0 &&
                  tst.object->ops->Encode(tst.object, &tstDer) == 0 &&
                  create(formats, OST_CLASS_SIGNED_DATA, OST_IID_SIGNED_DATA, token);
        // Asked for only when the token object exists, because the chain above may have stopped
        // before creating it.
        const OstSignedDataOps* tokenOps = ok ? signedDataOps(token.object) : nullptr;
        // Each step needs the ones before it: content and certificate go in before the signer is
        // added, and the finished token is encoded before the response wraps it. The first failure
        // skips the rest.
        ok = ok && tokenOps->SetContent(token.object, OST_OID_TST_INFO, &tstDer) == 0 &&
             signerCert->ops->Encode(signerCert, &certDer) == 0 &&
             tokenOps->bundle.AddCertificate(token.object, &certDer) == 0 &&
             tokenOps->AddSigner(token.object, signerCert, time, signer, nullptr) == 0 &&
             token.object->ops->Encode(token.object, &tokenDer) == 0 &&
             responseOps->Build(response.object, status, 0, &tokenDer) == 0 &&
             response.object->ops->Encode(response.object, out) == 0;
        // Reached on success and failure alike. After an early stop some of these blobs are still
        // in their empty starting state.
        formats->ops->FreeBlob(formats, &tstDer);
        formats->ops->FreeBlob(formats, &certDer);
        formats->ops->FreeBlob(formats, &tokenDer);
        return ok ? 1 : 0;
    });
}

// Only decodes; whether the response was granted is left to CheckTspResponse.
int32_t DecodeTspResponse(PkiEngine*, OstrelInterface* formats, const Blob* der,
                          OstObject** responseOut) {
    return decodeObject(formats, OST_CLASS_TSP_RESPONSE, OST_IID_TSP_RESPONSE, der, responseOut);
}

// Checks a response and can hand out its token. With an imprint, the status must be granted and
// the token must carry a hash of the same length and bytes; without one, the token is not opened.
int32_t CheckTspResponse(PkiEngine*, OstrelInterface* formats, OstObject* response,
                         const uint8_t* imprint, int32_t imprintLength, Blob* token) {
    const OstTspResponseOps* ops = tspResponseOps(response);
    // Emptied first, so a failure further down leaves the caller with an empty blob.
    if (token) {
        token->Data = nullptr;
        token->Length = 0;
    }
    if (!ops || !formats) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        OstTspResponseFields fields{};
        if (ops->Fields(response, &fields) != 0) {
            return 0;
        }
        bool granted = fields.status == OST_TSP_GRANTED || fields.status == OST_TSP_GRANTED_WITH_MODS;
        Blob der{};
        if (!granted || !fields.tokenPresent || ops->Token(response, &der) != 0) {
            // Without an imprint, a refused response gives 1 and an empty token, so the result
            // alone does not tell whether a token came back.
            return imprint ? 0 : 1; // no token: only a check for an imprint fails
        }
        bool ok = true;
        if (imprint) {
            ObjectRef signedData;
            auto info = std::make_unique<OstTstInfoFields>();
            // The length is tested first, so zero or a negative value fails before memcmp could be
            // reached with it.
            ok = imprintLength > 0 &&
                 decodeObject(formats, OST_CLASS_SIGNED_DATA, OST_IID_SIGNED_DATA, &der,
                              &signedData.object) &&
                 tstInfoOf(formats, signedData.object, *info) &&
                 info->imprint.length == imprintLength &&
                 std::memcmp(info->imprint.hash, imprint, static_cast<size_t>(imprintLength)) == 0;
        }
        // On this path the caller takes over the blob and has to free it. Otherwise it is freed
        // below, also when the check passed but no token was wanted.
        if (ok && token) {
            *token = der;
            return 1;
        }
        formats->ops->FreeBlob(formats, &der);
        return ok ? 1 : 0;
    });
}

// A null oid gives an empty text, and an OID other than the known policy is copied as it is.
void TspPolicyText(PkiEngine*, const char* oid, char* text) {
    if (!text) {
        return;
    }
    if (oid && std::strcmp(oid, OST_OID_TSP_POLICY) == 0) {
        putText(platform::utf8ToCp1251("Правила формування позначок часу"), text, VD_ENGINE_TEXT_SIZE);
        return;
    }
    putText(oid ? oid : "", text, VD_ENGINE_TEXT_SIZE);
}

// Each output may be null, but the signer's issuer and serial are given only when both pointers
// are present. Outputs are written in turn, so a late failure can leave earlier ones already
// filled.
int32_t GetTstInfo(PkiEngine*, OstrelInterface* formats, OstObject* signedData,
                   char* signerIssuer, uint8_t signerSerial[20], uint8_t* imprintHash,
                   char* policy, uint8_t serial[20], SystemTime* generationTime) {
    const OstSignedDataOps* ops = signedDataOps(signedData);
    if (!ops || !formats) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        if (signerIssuer && signerSerial) {
            int32_t count = 0;
            auto id = std::make_unique<OstSignerId>();
            std::string text;
            // There must be exactly one signer, and one identified by key id is refused, because
            // the caller wants an issuer and a serial.
            if (ops->SignerCount(signedData, &count) != 0 || count != 1 ||
                ops->Signer(signedData, 0, id.get()) != 0 || id->byKeyId ||
                !wideToText(formats, id->issuer, text)) {
                return 0;
            }
            putText(text, signerIssuer, VD_ENGINE_NAME_SIZE);
            std::memcpy(signerSerial, id->serial, 20);
        }
        auto info = std::make_unique<OstTstInfoFields>();
        if (!tstInfoOf(formats, signedData, *info)) {
            return 0;
        }
        if (imprintHash) {
            // imprintHash comes without a length, so only a 32-byte imprint can be given. A caller
            // that passes null can still read tokens with other lengths.
            if (info->imprint.length != 32) {
                return 0;
            }
            std::memcpy(imprintHash, info->imprint.hash, 32);
        }
        if (policy) {
            putText(info->policy, policy, VD_ENGINE_TEXT_SIZE);
        }
        if (serial) {
            if (info->serial.length > 20) {
                return 0;
            }
            // Restores the fixed 20-byte form by right-aligning the value, the reverse of the
            // trimming in CreateTspResponse. A length of 2 is copied to offset 18, after 18 zero
            // bytes. A length above 20 was refused because the offset would fall before the
            // buffer.
            std::memset(serial, 0, 20);
            std::memcpy(serial + 20 - info->serial.length, info->serial.value,
                        static_cast<size_t>(info->serial.length));
        }
        if (generationTime) {
            *generationTime = info->genTime;
        }
        return 1;
    });
}

// Treats the table as an array of equal-sized pointers indexed by slot number, so it depends on
// the table holding nothing else. Slot 78, for instance, is element 14 of Slots64To104.
void installTspOperations(PkiEngineOps& ops) {
    auto put = [&](size_t slot, auto function) {
        // The cast drops the function's type, so the compiler cannot compare it with the slot;
        // number and function have to be matched by hand.
        reinterpret_cast<PkiUnbuiltOp*>(&ops)[slot] =
            reinterpret_cast<PkiUnbuiltOp>(reinterpret_cast<void (*)()>(function));
    };
    put(78, CreateTspRequest);
    put(79, DecodeTspRequest);
    put(80, GetTspRequestName);
    put(81, VerifyTspRequest);
    put(82, CreateTspResponse);
    put(84, DecodeTspResponse);
    put(85, CheckTspResponse);
    put(86, DecodeSignedData);
    put(87, VerifySignedObject);
    put(88, TspPolicyText);
    put(89, GetTstInfo);
    put(90, CreateSignedDataObject);
    put(91, AddCertificateToSignedData);
    put(92, WrapSignedData);
    put(93, DecodeSignedData); // the same bodies as 86 and 87
    put(94, GetSignedDataCertificate);
    // The remaining lines reuse bodies installed above: DecodeSignedData also answers slots 86 and
    // 93, and VerifySignedObject slot 87, so a change to either shows in all of its slots.
    put(123, DecodeSignedData);
    put(125, VerifySignedObject);
    put(131, DecodeSignedData);
    put(133, VerifySignedObject);
}

} // namespace veldan::engine
