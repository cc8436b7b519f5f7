// The time-stamp module: whether a signature gets a time stamp, and obtaining one for a
// digest from the time-stamp server. A token is taken only when it answers our very
// request (its imprint and our fresh nonce), its one signer is a time-stamp server's
// certificate that passes the status check, its signing-certificate attribute names that
// certificate, and its signature checks with it.
//
// Codes: 0 (a token, or none when the server gave none: signing goes on without one),
// 1 module not started, 4 parameters unreadable, 8 proxy authentication, 65 request not
// built or sent, 66 response or token unusable, 67 the server's certificate not found,
// 68 the server's certificate not valid or not a time-stamp server's.
#pragma once

#include "protection/core/Module.h"
#include "protection/core/WorkParameters.h"
#include "protection/include/VdEngine.h"

#include <functional>

namespace veldan {

class NetworkModule;

class TimeStampModule : public Module {
public:
    const char* name() const override { return "time stamps"; }

    struct Dependencies {
        PkiEngine* engine = nullptr;
        OstrelInterface* formats = nullptr;
        WorkParametersReader* parameters = nullptr;
        NetworkModule* network = nullptr;
        // The status check of a certificate by issuer and serial at now: 0 with the
        // certificate (a new reference), or a code.
        std::function<int32_t(const char* issuer, const uint8_t serial[20], OstObject** cert)>
            checkServer;
    };
    // Set by the start, cleared by the stop (tests set them directly); no engine: the
    // module is not started.
    Dependencies d;

    // 0 with the answer (online and time stamps asked for), 1 or 4.
    int32_t wanted(bool& answer);
    // digest: the GOST 34.311 hash of the data (32 bytes); signer and signerCert sign the
    // request (both or neither). token: an engine Blob, empty when the server gave none.
    int32_t getToken(const uint8_t* digest, int32_t length, OstSigner* signer,
                     OstObject* signerCert, Blob& token, SystemTime* time);

protected:
    int32_t firstStart(Core& core, const StartOptions& options) override;
    void lastStop() override { d = Dependencies{}; }
};

} // namespace veldan
