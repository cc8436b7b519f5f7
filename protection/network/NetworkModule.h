// The CA network module: the binding of the CA-connection library (include/VdConnector.h),
// whether the network may be used at all, the proxy credentials of this process (in memory
// only, never logged or shown), and the two routines every request of the library goes
// through: send a request to the time-stamp or OCSP server, and download a file.
//
// Codes: 0 success, 1 no binding, 2 wrong request kind, 4 parameters unreadable, 5 request
// failed, 8 proxy authentication cancelled or refused, 10 download failed, 13 offline mode,
// 0xFFFF network not allowed (the library was started without the network).
#pragma once

#include "protection/core/Module.h"
#include "protection/core/OutsideLibrary.h"
#include "protection/core/WorkParameters.h"
#include "protection/include/VdConnector.h"

#include <memory>
#include <string>

namespace veldan {

// The dialogs the network module asks for (the dialogs binding; tests script them).
class NetworkPrompts {
public:
    virtual ~NetworkPrompts() = default;
    // The proxy prompt: user (256 bytes, in/out) and password (64 bytes, out), Windows-1251;
    // 0 confirmed, anything else: not given.
    virtual int32_t proxyPrompt(char* user, char* password) = 0;
    // The process-state window for the text (UTF-8) and picture; nullptr when none is shown.
    virtual void* showState(const char* text, int32_t picture) = 0;
    virtual void hideState(void* window) = 0;
};

// The ConnectorBinding object: its table over the library loaded from a folder.
class Connector : public ConnectorBinding {
public:
    explicit Connector(std::string folder);
    bool load();
    void unload();

private:
    std::string folder_;
    OutsideLibrary library_;
};

class NetworkModule : public Module {
public:
    const char* name() const override { return "network"; }

    // What the module uses; the start takes them from the core, tests set them.
    void attach(WorkParametersReader* parameters, NetworkPrompts* prompts) {
        parameters_ = parameters;
        prompts_ = prompts;
    }
    // The folder of Quindar.so; empty: Veldan's own folder.
    std::string folder;

    // The first start's work: the network becomes allowed, the binding is made and loaded
    // (its code ends the start), the progress flag is kept.
    int32_t open(bool progress);
    // 0 with the binding there; 0xFFFF not allowed; 6 memory; 3 the library is missing or
    // incomplete. A new binding forgets the proxy credentials.
    int32_t connect();
    int32_t send(const Blob& request, int32_t kind, Blob& response);
    int32_t download(const std::string& address, Blob& result);
    // Releases a Blob that send or download filled.
    void freeBlob(Blob& blob);
    ConnectorBinding* binding() { return connector.get(); }

    void forgetProxyCredentials();
    // After a request through the connection library, which empties the user buffer when the
    // proxy refused the credentials: forgets them (true) only when they were known and the
    // user was not empty before the call. An anonymous user that stays empty is no refusal.
    bool forgetIfRefused(const std::string& userBefore, const char* userAfter);

    std::unique_ptr<Connector> connector;
    bool networkAllowed = false;
    bool progressWindow = false;
    // Proxy credentials of this process (Windows-1251); in memory only.
    bool proxyCredentialsKnown = false;
    std::string proxyUser, proxyPassword;

protected:
    int32_t firstStart(Core& core, const StartOptions& options) override;
    void lastStop() override;

private:
    // The request routine of both: steps common to send and download.
    template <typename Transfer>
    int32_t transfer(const char* stateText, int32_t picture, int32_t failure, Transfer&& call);
    // The credentials for the next request: 0, 4 or 8.
    int32_t credentials();

    WorkParametersReader* parameters_ = nullptr;
    NetworkPrompts* prompts_ = nullptr;
    std::unique_ptr<NetworkPrompts> ownPrompts_;
};

} // namespace veldan
