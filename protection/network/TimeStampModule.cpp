// See TimeStampModule.h.
#include "protection/network/TimeStampModule.h"

#include "protection/core/LibraryCore.h"
#include "protection/engine/EngineTsp.h"
#include "protection/network/NetworkModule.h"

namespace veldan {

using engine::ObjectRef;

namespace {

constexpr int32_t kRequestFailed = 65;
constexpr int32_t kUnusable = 66;
constexpr int32_t kServerNotFound = 67;
constexpr int32_t kServerInvalid = 68;

} // namespace

// Gathers borrowed pointers into core, which must therefore outlive them; d.engine being set is
// what marks the module as started.
int32_t TimeStampModule::firstStart(Core& core, const StartOptions&) {
    d.engine = core.engine.get();
    d.formats = core.ostrel.interface();
    d.parameters = &core.registry.reader;
    d.network = &core.network;
    // The output is nulled first, so a failed check leaves no stale pointer. The null time asks
    // for the status as of now.
    d.checkServer = [&core](const char* issuer, const uint8_t serial[20], OstObject** cert) {
        *cert = nullptr;
        return core.storages.status.checkStatus(issuer, serial, cert, nullptr);
    };
    return 0;
}

int32_t TimeStampModule::wanted(bool& answer) {
    // Set before the checks, so an error code comes with a false answer.
    answer = false;
    if (!d.engine) {
        return 1;
    }
    if (!d.parameters || d.parameters->readIfNeeded() != 0) {
        return 4;
    }
    const WorkParameters& p = d.parameters->parameters();
    answer = !p.offline && p.tsp.getTimeStamp;
    return 0;
}

// Builds a request, sends it, checks the response against it, then checks the token's signer and
// signature. token is emptied at the start and filled only on the last line, so a caller sees one
// only with code 0.
int32_t TimeStampModule::getToken(const uint8_t* digest, int32_t length, OstSigner* signer,
                                  OstObject* signerCert, Blob& token, SystemTime* time) {
    token = Blob{};
    if (!d.engine) {
        return 1;
    }
    if (!d.parameters || d.parameters->readIfNeeded() != 0) {
        return 4;
    }
    PkiEngine* e = d.engine;
    OstrelInterface* f = d.formats;
    // The cast only satisfies the non-const Data field; the digest stays the caller's and is not
    // freed here.
    Blob imprint{length, const_cast<uint8_t*>(digest)};
    Blob requestDer{};
    if (!digest || length <= 0 ||
        !PkiOps_CreateTspRequest(e)(e, f, &imprint, &requestDer, signer, signerCert)) {
        return kRequestFailed;
    }
    ObjectRef request;
    // Our own request is decoded again so that tokenAnswers can compare the token with it; a
    // failure is reported only after the exchange, as 66.
    const bool requestRead =
        PkiOps_DecodeTspRequest(e)(e, f, &requestDer, VD_TSP_REQUEST_NONCE, &request.object) == 1;
    Blob responseDer{};
    // Without a network module the code is 0xFFFF, which turns into 65 below; only the proxy code
    // 8 passes through unchanged.
    const int32_t sent = d.network ? d.network->send(requestDer, 1, responseDer) : 0xFFFF;
    e->Ops->FreeBlob(e, &requestDer);
    if (sent != 0) {
        return sent == 8 ? 8 : kRequestFailed;
    }
    ObjectRef response;
    const bool responseRead =
        PkiOps_DecodeTspResponse(e)(e, f, &responseDer, &response.object) == 1;
    // d.network cannot be null here, because sent is 0 only when its send ran.
    d.network->freeBlob(responseDer);
    Blob received{};
    if (!requestRead || !responseRead ||
        !PkiOps_CheckTspResponse(e)(e, f, response.object, nullptr, 0, &received)) {
        return kUnusable;
    }
    if (!received.Data) {
        return 0; // no token: the signature goes on without one
    }
    // From here on the token belongs to this method, so failures have to leave through this lambda
    // to free it.
    auto fail = [&](int32_t code) {
        e->Ops->FreeBlob(e, &received);
        return code;
    };
    ObjectRef signedData;
    char issuer[VD_ENGINE_NAME_SIZE];
    uint8_t serial[20];
    if (!PkiOps_DecodeSignedData(e)(e, f, &received, &signedData.object) ||
        engine::tokenAnswers(f, request.object, signedData.object) != engine::TspVerdict::accepted ||
        !PkiOps_GetTstInfo(e)(e, f, signedData.object, issuer, serial, nullptr, nullptr, nullptr,
                              nullptr)) {
        return fail(kUnusable);
    }
    // The server's certificate is the token's signer, checked like any other.
    ObjectRef server;
    // No status checker counts as 51, certificate not found, and so gives 67; other nonzero codes
    // give 68.
    const int32_t status = d.checkServer ? d.checkServer(issuer, serial, &server.object) : 51;
    if (status != 0) {
        return fail(status == 51 ? kServerNotFound : kServerInvalid);
    }
    if (!e->Ops->IsCertificateOfKind(e, 2, 2, server.object)) {
        return fail(kServerInvalid);
    }
    // The order matters: the time is read into the caller's variable only after the signature has
    // been verified, and only when the caller asked for it.
    if (!engine::tokenSignedBy(f, signedData.object, server.object) ||
        !PkiOps_VerifySignedObject(e)(e, f, server.object, signedData.object) ||
        (time && !PkiOps_GetTstInfo(e)(e, f, signedData.object, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, time))) {
        return fail(kUnusable);
    }
    // Ownership passes to the caller, who must free the blob through the engine.
    token = received;
    return 0;
}

} // namespace veldan
