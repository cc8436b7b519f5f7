// libFuzzer target: arbitrary bytes as a CA-service message, a DVCS request and a DVCS
// response; whatever decodes is read back through every reading operation and encoded
// again. Nothing may crash or leak.
#include "outside/ostrel/Factory.h"
#include "outside/ostrel/OstrelCaService.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Offers the same input bytes to three decoders: CA message, DVCS request and DVCS response.
// decoded creates the object, decodes into it and tries one encoding; the matching read function
// then calls the getters, and the entry point releases the object. Blobs filled by a successful
// call go back through FreeBlob, and objects through their own Release.
OstObject* decoded(OstrelInterface* f, int32_t classId, int32_t iid, const Blob& blob) {
    OstObject* object = nullptr;
    if (f->ops->CreateObject(f, classId, iid, &object) != OST_OK) {
        return nullptr;
    }
    // The object exists before Decode runs, so a refused input still has to release it.
    if (object->ops->Decode(object, &blob) != OST_OK) {
        object->ops->Release(object);
        return nullptr;
    }
    Blob again{};
    if (object->ops->Encode(object, &again) == OST_OK) {
        f->ops->FreeBlob(f, &again);
    }
    return object;
}

void readMessage(OstrelInterface* f, OstObject* message) {
    // The cast holds only for an object created with the CA message class and interface id; the
    // other two readers rely on their own ids in the same way.
    const auto* ops = reinterpret_cast<const OstCaMessageOps*>(message->ops);
    int32_t mode = 0;
    ops->Mode(message, &mode);
    Blob body{};
    if (ops->Body(message, &body) == OST_OK) {
        f->ops->FreeBlob(f, &body);
    }
    OstObject* inner = nullptr;
    // The inner object comes with its own reference, released here apart from the outer message.
    if (ops->Inner(message, &inner) == OST_OK) {
        inner->ops->Release(inner);
    }
}

void readRequest(OstrelInterface* f, OstObject* request) {
    const auto* ops = reinterpret_cast<const OstDvcsRequestOps*>(request->ops);
    auto information = std::make_unique<OstDvcsRequestInformation>();
    ops->Information(request, information.get());
    OstDvcsData data{};
    if (ops->Data(request, &data) == OST_OK) {
        f->ops->FreeBlob(f, &data.bytes);
    }
    auto name = std::make_unique<OstGeneralName>();
    ops->TransactionIdentifier(request, name.get());
}

void readResponse(OstrelInterface* f, OstObject* response) {
    const auto* ops = reinterpret_cast<const OstDvcsResponseOps*>(response->ops);
    int32_t notice = 0;
    ops->IsErrorNotice(response, &notice);
    OstDvcsStatus status{};
    auto name = std::make_unique<OstGeneralName>();
    ops->ErrorNotice(response, &status, name.get());
    auto info = std::make_unique<OstDvcsCertInfo>();
    ops->CertInfo(response, info.get());
    Blob certificate{};
    // Stops at the first index that fails, or after four certificates, which bounds the work for
    // one input.
    for (int32_t i = 0; i < 4 && ops->Certificate(response, i, &certificate) == OST_OK; ++i) {
        f->ops->FreeBlob(f, &certificate);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Blob carries its length as int32_t, so a larger size would turn negative in the cast below.
    if (size > 0x7fffffff) {
        return 0;
    }
    OstrelInterface* f = ostrel::theInterface();
    Blob blob{static_cast<int32_t>(size), const_cast<uint8_t*>(data)};
    if (OstObject* message = decoded(f, OST_CLASS_CA_MESSAGE, OST_IID_CA_MESSAGE, blob)) {
        readMessage(f, message);
        message->ops->Release(message);
    }
    if (OstObject* request = decoded(f, OST_CLASS_DVCS_REQUEST, OST_IID_DVCS_REQUEST, blob)) {
        readRequest(f, request);
        request->ops->Release(request);
    }
    if (OstObject* response = decoded(f, OST_CLASS_DVCS_RESPONSE, OST_IID_DVCS_RESPONSE, blob)) {
        readResponse(f, response);
        response->ops->Release(response);
    }
    return 0;
}
