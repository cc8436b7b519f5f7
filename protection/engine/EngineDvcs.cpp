// DVCS in the engine (slots 122-136): requests and responses of RFC 3029 made, signed into
// SignedData of their content types, and read back. Which element an operation's values
// stand for is stated in include/VdEngineCaService.h.
#include "protection/engine/EngineCaService.h"
#include "protection/engine/EngineRevocation.h"
#include "protection/engine/EngineTsp.h"

#include <cstring>
#include <memory>

namespace veldan::engine {

namespace {

// Turns DVCS requests and responses into signed messages and reads them back. Outgoing values are
// set on a factory object through its operations table, then signObject encodes that object and
// signs the encoding. Incoming SignedData passes through carried, which compares the content type
// before it decodes the content into an object. A response with certificate information is made in
// steps: BuildDvcsResponse, SetDvcsResponseValue as needed, then SignDvcsResponse. The operations
// return 1 on success and 0 on failure, and installCaServiceOperations enters them in the engine's
// table by slot number.
const OstDvcsRequestOps* requestOps(OstObject* object) {
    return interfaceOps<OstDvcsRequestOps>(object, OST_IID_DVCS_REQUEST);
}
const OstDvcsResponseOps* responseOps(OstObject* object) {
    return interfaceOps<OstDvcsResponseOps>(object, OST_IID_DVCS_RESPONSE);
}

// A null factory gives false here, so callers that make an object through this helper need no
// check of formats themselves.
bool create(OstrelInterface* formats, int32_t classId, int32_t iid, ObjectRef& out) {
    return formats && formats->ops->CreateObject(formats, classId, iid, &out.object) == 0;
}

// The object's DER signed into a SignedData of the content type.
bool signObject(OstrelInterface* formats, OstObject* object, const char* contentType,
                OstSigner* signer, OstObject* signerCert, Blob* out) {
    // Encoding comes first because the signature is made over the object's encoding as it stands
    // at this moment; values set on the object later do not reach the message. The encoding itself
    // is temporary, and the caller receives the SignedData in out.
    BlobRef der(formats);
    return object->ops->Encode(object, &der.blob) == 0 &&
           signContent(formats, contentType, der.blob, signer, signerCert, out);
}

// The DVCS object of that class a SignedData of the content type carries.
bool carried(OstrelInterface* formats, OstObject* signedData, const char* contentType,
             int32_t classId, int32_t iid, ObjectRef& out) {
    const OstSignedDataOps* ops = signedDataOps(signedData);
    char type[OST_OID_TEXT_SIZE];
    // The type is compared as OID text and must match exactly before the content is decoded, so a
    // SignedData holding a response is refused where a request is wanted, and the other way round.
    // The function makes no verifying call of its own: a true result speaks for the type and form
    // of the content, not for its signer.
    if (!ops || !formats || ops->ContentType(signedData, type, sizeof type) != 0 ||
        std::strcmp(type, contentType) != 0) {
        return false;
    }
    BlobRef content(formats);
    return ops->Content(signedData, &content.blob) == 0 &&
           decodeObject(formats, classId, iid, &content.blob, &out.object);
}

// Passes ownership to the caller. The reference is emptied after the copy, since otherwise it
// would still hold the object that now belongs to the caller. With a null out the reference keeps
// the object, and it goes away with the enclosing scope.
void handOut(ObjectRef& object, OstObject** out) {
    if (out) {
        *out = object.object;
        object.object = nullptr;
    }
}

} // namespace

int32_t CreateDvcsRequest(PkiEngine*, OstrelInterface* formats,
                          const OstDvcsRequestInformation* information, const OstDvcsData* data,
                          OstSigner* signer, OstObject* signerCert, Blob* out) {
    // Both parts of the request are mandatory here, unlike in SetDvcsRequestValue, where a null
    // part means that it stays as it is.
    if (!information || !data || !out) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectRef request;
        if (!create(formats, OST_CLASS_DVCS_REQUEST, OST_IID_DVCS_REQUEST, request)) {
            return 0;
        }
        const OstDvcsRequestOps* ops = requestOps(request.object);
        // The chain stops at the first step that fails, so nothing is signed unless both the
        // information and the data were accepted.
        return ops->SetInformation(request.object, information) == 0 &&
               ops->SetData(request.object, data) == 0 &&
               signObject(formats, request.object, OST_OID_DVCS_REQUEST, signer, signerCert, out);
    });
}

int32_t GetSignerName(PkiEngine*, OstrelInterface* formats, OstObject* signedData, char* name,
                      uint8_t serial[20]) {
    return guarded<int32_t>(0, [&]() -> int32_t {
        std::string issuer;
        uint8_t number[20];
        // The issuer name and serial are read into locals first. If the name cannot be put into
        // the caller's buffer, the call fails before serial is touched. The name buffer must have
        // room for VD_ENGINE_NAME_SIZE characters.
        if (!onlySigner(formats, signedData, issuer, number) ||
            !putWhole(issuer, name, VD_ENGINE_NAME_SIZE)) {
            return 0;
        }
        if (serial) {
            std::memcpy(serial, number, 20);
        }
        return 1;
    });
}

int32_t OpenDvcsRequest(PkiEngine*, OstrelInterface* formats, OstObject* signedData,
                        OstDvcsRequestInformation* information, OstDvcsData* data,
                        OstObject** requestOut) {
    // Cleared before the work starts, so that a failed call leaves null and not an old pointer.
    if (requestOut) {
        *requestOut = nullptr;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectRef request;
        if (!carried(formats, signedData, OST_OID_DVCS_REQUEST, OST_CLASS_DVCS_REQUEST,
                     OST_IID_DVCS_REQUEST, request)) {
            return 0;
        }
        const OstDvcsRequestOps* ops = requestOps(request.object);
        // Each output is optional, and a null one skips its read. The values go straight into the
        // caller's structures, so after a return of 0 information may already be filled although
        // data could not be read; use them only after a return of 1.
        if ((information && ops->Information(request.object, information) != 0) ||
            (data && ops->Data(request.object, data) != 0)) {
            return 0;
        }
        // Comes last, when no step can fail any more, so the caller owns a request object exactly
        // when the call returned 1 and requestOut was given.
        handOut(request, requestOut);
        return 1;
    });
}

// Makes and signs the error form of a response in one call, so no unsigned object is handed out.
// The transaction identifier is passed on as it came, null included; only status and out are
// required here.
int32_t CreateDvcsResponse(PkiEngine*, OstrelInterface* formats, const OstDvcsStatus* status,
                           const OstGeneralName* transactionIdentifier, OstSigner* signer,
                           OstObject* signerCert, Blob* out) {
    if (!status || !out) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectRef response;
        return create(formats, OST_CLASS_DVCS_RESPONSE, OST_IID_DVCS_RESPONSE, response) &&
               responseOps(response.object)
                       ->SetErrorNotice(response.object, status, transactionIdentifier) == 0 &&
               signObject(formats, response.object, OST_OID_DVCS_RESPONSE, signer, signerCert, out);
    });
}

// Gives back an unsigned response object that belongs to the caller. It is kept apart from signing
// so that a policy and certificates can still be added with SetDvcsResponseValue before
// SignDvcsResponse encodes it.
int32_t BuildDvcsResponse(PkiEngine*, OstrelInterface* formats, OstObject* request,
                          const OstMessageImprint* imprint, const uint8_t serial[20],
                          const SystemTime* responseTime, int32_t status, int32_t failInfo,
                          OstObject** responseOut) {
    if (!responseOut) {
        return 0;
    }
    *responseOut = nullptr;
    // requestOps serves as a type test: an object without the DVCS request interface is refused
    // before a response is created for it.
    if (!requestOps(request) || !imprint || !serial || !responseTime) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectRef response;
        const OstDvcsStatus dvStatus{status, failInfo};
        if (!create(formats, OST_CLASS_DVCS_RESPONSE, OST_IID_DVCS_RESPONSE, response) ||
            responseOps(response.object)
                    ->SetCertInfo(response.object, request, imprint, serial, responseTime,
                                  &dvStatus) != 0) {
            return 0;
        }
        handOut(response, responseOut);
        return 1;
    });
}

int32_t SetDvcsResponseValue(PkiEngine*, void*, OstObject* response, const char* policy,
                             const Blob* certificate) {
    const OstDvcsResponseOps* ops = responseOps(response);
    if (!ops) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        // A null argument means "leave this value alone", so a call with both null succeeds and
        // changes nothing. The policy goes first; when adding the certificate then fails, the
        // policy stays set although the result is 0. Further certificates can be passed in later
        // calls with a null policy.
        return (!policy || ops->SetPolicy(response, policy) == 0) &&
               (!certificate || ops->AddCertificate(response, certificate) == 0);
    });
}

int32_t SignDvcsResponse(PkiEngine*, OstrelInterface* formats, OstObject* response,
                         OstSigner* signer, OstObject* signerCert, Blob* out) {
    if (!responseOps(response) || !out) {
        return 0;
    }
    // The response object is only encoded, not taken over, so it still belongs to the caller after
    // signing.
    return guarded<int32_t>(0, [&]() -> int32_t {
        return signObject(formats, response, OST_OID_DVCS_RESPONSE, signer, signerCert, out);
    });
}

// Tells an error notice from other responses. A return of 1 with *present at 0 means that the
// response was read and is no error notice; a return of 0 means that it could not be read, and
// *present is then not written.
int32_t GetDvcsResponseError(PkiEngine*, OstrelInterface* formats, OstObject* signedData,
                             int32_t* present, OstDvcsStatus* status,
                             OstGeneralName* transactionIdentifier) {
    if (!present) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectRef response;
        int32_t notice = 0;
        if (!carried(formats, signedData, OST_OID_DVCS_RESPONSE, OST_CLASS_DVCS_RESPONSE,
                     OST_IID_DVCS_RESPONSE, response)) {
            return 0;
        }
        const OstDvcsResponseOps* ops = responseOps(response.object);
        OstDvcsStatus read{};
        // The notice is fetched only when the response says it is one. Status goes through the
        // local read, so the caller's copy changes only after success, while the transaction
        // identifier is handed directly to ErrorNotice.
        if (ops->IsErrorNotice(response.object, &notice) != 0 ||
            (notice && ops->ErrorNotice(response.object, &read, transactionIdentifier) != 0)) {
            return 0;
        }
        if (notice && status) {
            *status = read;
        }
        *present = notice;
        return 1;
    });
}

int32_t ReadDvcsResponse(PkiEngine*, OstrelInterface* formats, OstObject* signedData,
                         OstDvcsRequestInformation* information, OstMessageImprint* imprint,
                         uint8_t serial[20], SystemTime* responseTime, OstDvcsStatus* status,
                         OstObject** responseOut) {
    if (responseOut) {
        *responseOut = nullptr;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        ObjectRef response;
        // The fields are collected in a structure of their own, and the outputs are copied from it
        // after CertInfo has succeeded. A failed call therefore changes none of the outputs except
        // responseOut, which is set to null.
        auto info = std::make_unique<OstDvcsCertInfo>();
        if (!carried(formats, signedData, OST_OID_DVCS_RESPONSE, OST_CLASS_DVCS_RESPONSE,
                     OST_IID_DVCS_RESPONSE, response) ||
            responseOps(response.object)->CertInfo(response.object, info.get()) != 0) {
            return 0;
        }
        if (information) {
            *information = info->request;
        }
        if (imprint) {
            *imprint = info->imprint;
        }
        if (serial) {
            // The caller's buffer must hold 20 bytes, the fixed size of a serial throughout these
            // operations.
            std::memcpy(serial, info->serial, 20);
        }
        if (responseTime) {
            *responseTime = info->responseTime;
        }
        if (status) {
            *status = info->status;
        }
        handOut(response, responseOut);
        return 1;
    });
}

int32_t SetDvcsRequestValue(PkiEngine*, void*, OstObject* request,
                            const OstGeneralName* transactionIdentifier,
                            const OstDvcsRequestInformation* information, const OstDvcsData* data) {
    const OstDvcsRequestOps* ops = requestOps(request);
    if (!ops) {
        return 0;
    }
    return guarded<int32_t>(0, [&]() -> int32_t {
        // Works like SetDvcsResponseValue: null parts are skipped, the others are set in the order
        // identifier, information, data, and the first failure ends the chain with the earlier
        // parts already set.
        return (!transactionIdentifier ||
                ops->SetTransactionIdentifier(request, transactionIdentifier) == 0) &&
               (!information || ops->SetInformation(request, information) == 0) &&
               (!data || ops->SetData(request, data) == 0);
    });
}

void installCaServiceOperations(PkiEngineOps& ops) {
    // Treats the table as an array of function pointers in which the slot number is the index. The
    // casts drop the function's signature, so the compiler does not notice a function put into the
    // wrong slot; check number and signature by hand when changing a line.
    auto put = [&](size_t slot, auto function) {
        reinterpret_cast<PkiUnbuiltOp*>(&ops)[slot] =
            reinterpret_cast<PkiUnbuiltOp>(reinterpret_cast<void (*)()>(function));
    };
    // These four handle CA messages, not DVCS, but share this installer.
    put(64, CreateCaMessage);
    put(65, OpenCaMessage);
    put(66, ReadCaMessage);
    put(67, CaResponseText);
    put(122, CreateDvcsRequest);
    put(124, GetSignerName);
    put(126, OpenDvcsRequest);
    put(127, CreateDvcsResponse);
    put(128, BuildDvcsResponse);
    put(129, SetDvcsResponseValue);
    put(130, SignDvcsResponse);
    put(132, GetSignerName); // the same body as 124 (123, 125, 131, 133: the TSP file)
    put(134, GetDvcsResponseError);
    put(135, ReadDvcsResponse);
    put(136, SetDvcsRequestValue);
}

} // namespace veldan::engine
