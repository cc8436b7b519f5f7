// See NetworkModule.h.
#include "protection/network/NetworkModule.h"

#include "protection/core/LibraryCore.h"
#include "protection/core/OutsideExports.h"

#include "platform/Cp1251.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>

namespace veldan {

namespace {

// Sends time-stamp and OCSP requests and downloads files over HTTP, through function pointers
// taken from a library loaded at run time. Both send and download hand a lambda to transfer, which
// makes sure of the binding, reads the parameters, settles the proxy credentials and then lets the
// lambda call the library through the Ops table. The proxy credentials are shared between
// requests: credentials fills them, and a new binding, a refusal by the proxy or the stop wipes
// them. open has to run first, because connect refuses until networkAllowed is set.
constexpr const char* kTimeStampText = "Отримання познаки часу з TSP-сервера...";
constexpr const char* kOcspText = "Визначення статусу сертифіката через OCSP-сервер...";
constexpr const char* kDownloadText = "Завантаження даних з web-сервера...";
constexpr int32_t kTimeStampPicture = 6;
constexpr int32_t kOcspPicture = 4;
constexpr int32_t kDownloadPicture = 9;

// The downcast holds only for a binding that is a Connector; the Connector constructor is what
// installs this table.
Connector& self(ConnectorBinding* binding) { return *static_cast<Connector*>(binding); }

int32_t opLoad(ConnectorBinding* binding) { return self(binding).load() ? 1 : 0; }

void opUnload(ConnectorBinding* binding) { self(binding).unload(); }

void opFreeBlob(ConnectorBinding* binding, Blob* blob) {
    // Module is non-null only while the library is loaded, so testing it keeps the call off a null
    // function pointer.
    if (binding->Module && blob) {
        binding->QndFreeBlob(blob);
    }
}

int32_t opTransmitTcp(ConnectorBinding* binding, const Blob* request, const char* server,
                      const char* port, int32_t kind, Blob* response) {
    return binding->Module
               ? binding->QndTransmitRequestThroughTCP(request, server, port, kind, response)
               : 0;
}

// Without a loaded library the answer is 0, which send reads as a failed transfer, just like a 0
// from the library itself.
int32_t opTransmitHttp(ConnectorBinding* binding, const Blob* request, const char* server,
                       const char* port, int32_t kind, int32_t useProxy, const char* proxyName,
                       const char* proxyPort, char* proxyUser, const char* proxyPassword,
                       Blob* response) {
    return binding->Module ? binding->QndTransmitRequestThroughHTTP(
                                 request, server, port, kind, useProxy, proxyName, proxyPort,
                                 proxyUser, proxyPassword, response)
                           : 0;
}

int32_t opDownloadHttp(ConnectorBinding* binding, const char* address, int32_t useProxy,
                       const char* proxyName, const char* proxyPort, char* proxyUser,
                       const char* proxyPassword, Blob* result, int32_t reserved) {
    return binding->Module ? binding->QndDownloadFileThroughHTTP(address, useProxy, proxyName,
                                                                 proxyPort, proxyUser,
                                                                 proxyPassword, result, reserved)
                           : 0;
}

// The initialisers are positional, so their order must stay that of the members of
// ConnectorBindingOps.
const ConnectorBindingOps kConnectorOps = {opLoad,         opUnload,       opFreeBlob,
                                           opTransmitTcp,  opTransmitHttp, opDownloadHttp};

// Copies text into a buffer of size bytes, cut to fit.
void copyInto(char* out, size_t size, const std::string& text) {
    // One byte is kept for the terminator: 300 bytes of text into a 256-byte buffer give 255 bytes
    // and a zero. size must be at least 1, since 0 - 1 would wrap to a huge count.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The network's dialogs through the dialogs binding (Windows-1251 texts).
class DialogsPrompts : public NetworkPrompts {
public:
    explicit DialogsPrompts(DialogsModule& dialogs) : dialogs_(dialogs) {}
    int32_t proxyPrompt(char* user, char* password) override {
        return dialogs_.proxyPrompt(user, password, nullptr);
    }
    void* showState(const char* text, int32_t picture) override {
        // The converted string is a temporary that lives until the call returns, so the pointer is
        // good only during the call.
        return dialogs_.showStateWindow(platform::utf8ToCp1251(text).c_str(), picture);
    }
    void hideState(void* window) override { dialogs_.hideStateWindow(window); }

private:
    DialogsModule& dialogs_;
};

} // namespace

// The base is value-initialised, so Module and the function pointers start null and the wrappers
// above refuse to call until load succeeds.
Connector::Connector(std::string folder) : ConnectorBinding{}, folder_(std::move(folder)) {
    Ops = &kConnectorOps;
}

bool Connector::load() {
    // Loading again while loaded changes nothing and counts as success.
    if (Module) {
        return true;
    }
    if (!library_.loadFrom(folder_, exports::kQuindarFile, exports::kQuindar)) {
        return false;
    }
    // Each index has to agree with the function type beside it, since later calls are made through
    // that type.
    QndFreeBlob = library_.function<QndFreeBlobFn>(0);
    QndTransmitRequestThroughTCP = library_.function<QndTransmitRequestThroughTCPFn>(1);
    QndTransmitRequestThroughHTTP = library_.function<QndTransmitRequestThroughHTTPFn>(2);
    QndDownloadFileThroughHTTP = library_.function<QndDownloadFileThroughHTTPFn>(3);
    // Set last, because the wrappers take a non-null Module to mean that the pointers are usable.
    // It points into this very object, so a Connector must stay where it was made.
    Module = &library_;
    return true;
}

void Connector::unload() {
    // The pointers are cleared before the library goes, so that none is left pointing into
    // unloaded code.
    Module = nullptr;
    QndFreeBlob = nullptr;
    QndTransmitRequestThroughTCP = nullptr;
    QndTransmitRequestThroughHTTP = nullptr;
    QndDownloadFileThroughHTTP = nullptr;
    library_.unload();
}

int32_t NetworkModule::firstStart(Core& core, const StartOptions& options) {
    // ownPrompts_ owns the dialogs while attach stores only the raw pointer; the adapter in turn
    // holds a reference into core, which must outlive its use.
    ownPrompts_ = std::make_unique<DialogsPrompts>(core.dialogs);
    attach(&core.registry.reader, ownPrompts_.get());
    return open((options.moduleFlags & kNetworkProgressWindow) != 0);
}

int32_t NetworkModule::open(bool progress) {
    // connect answers 0xFFFF while this is false, so it is raised before the attempt and taken
    // back when the attempt fails.
    networkAllowed = true;
    if (int32_t r = connect(); r != 0) {
        networkAllowed = false;
        return r;
    }
    progressWindow = progress;
    return 0;
}

// Wipes the credentials, unloads the library and closes the network again; after this, connect
// answers 0xFFFF until the next open.
void NetworkModule::lastStop() {
    forgetProxyCredentials();
    if (connector) {
        connector->unload();
    }
    connector.reset();
    networkAllowed = false;
}

int32_t NetworkModule::connect() {
    if (!networkAllowed) {
        return 0xFFFF;
    }
    // A connector that failed to load is dropped below, so one that is still here from an earlier
    // connect needs no second load.
    if (connector) {
        return 0;
    }
    connector.reset(new (std::nothrow) Connector(folder.empty() ? ownFolder() : folder));
    if (!connector) {
        return 6;
    }
    if (!connector->load()) {
        // Dropping the half-made binding lets the next request try the load afresh instead of
        // finding an unusable connector.
        connector.reset();
        return 3;
    }
    forgetProxyCredentials();
    return 0;
}

// Settles proxyUser and proxyPassword, asking the user only when the proxy is in use, is not
// anonymous, has no saved password and nothing is known yet.
int32_t NetworkModule::credentials() {
    if (!parameters_ || parameters_->readIfNeeded() != 0) {
        return 4;
    }
    const ProxyParameters& proxy = parameters_->parameters().proxy;
    if (!proxy.use || proxyCredentialsKnown) {
        return 0;
    }
    // proxyCredentialsKnown stays false here, so the request goes out with an empty user and
    // forgetIfRefused cannot take that for a refusal.
    if (proxy.anonymous) {
        forgetProxyCredentials();
        return 0;
    }
    if (proxy.savePassword) {
        proxyUser = platform::utf8ToCp1251(proxy.user);
        proxyPassword = platform::utf8ToCp1251(proxy.password);
        proxyCredentialsKnown = true;
        return 0;
    }
    char user[kUserSize] = {};
    char password[kPasswordSize] = {};
    // The configured user name is the prompt's starting value; the dialog may change it in place.
    copyInto(user, sizeof user, platform::utf8ToCp1251(proxy.user));
    // With no prompts attached, the answer counts as not given and the result is 8.
    const int32_t answer = prompts_ ? prompts_->proxyPrompt(user, password) : 1;
    if (answer == 0) {
        // The buffers come back from the dialog, so they are terminated here before being read as
        // C strings.
        user[sizeof user - 1] = '\0';
        password[sizeof password - 1] = '\0';
        forgetProxyCredentials();
        proxyUser = user;
        proxyPassword = password;
        proxyCredentialsKnown = true;
    }
    // Runs for a cancelled prompt too. OPENSSL_cleanse is used because a plain memset on a buffer
    // about to go out of scope may be optimised away.
    OPENSSL_cleanse(password, sizeof password);
    return answer == 0 ? 0 : 8;
}

// call is invoked twice: first with a null user, when it only checks its arguments, then with the
// real buffer to do the transfer. A nonzero result of the first goes back unchanged, while one of
// the second becomes failure, or 8 for a refused proxy login.
template <typename Transfer>
int32_t NetworkModule::transfer(const char* stateText, int32_t picture, int32_t failure,
                                Transfer&& call) {
    if (int32_t r = connect(); r != 0) {
        return r;
    }
    if (!parameters_ || parameters_->readIfNeeded() != 0) {
        return 4;
    }
    const WorkParameters& p = parameters_->parameters();
    if (p.offline) {
        return 13;
    }
    // Done before credentials, so that a wrong request kind ends here without a proxy prompt.
    if (int32_t r = call(p, nullptr, nullptr); r != 0) {
        return r; // the caller's own check of its arguments
    }
    if (int32_t r = credentials(); r != 0) {
        return r;
    }
    // The library signals a refusal by emptying the user buffer, so it gets a writable copy and
    // proxyUser stays untouched. userBefore is taken from that copy for the comparison afterwards.
    char user[kUserSize] = {};
    copyInto(user, sizeof user, proxyUser);
    const std::string userBefore = user;
    void* window = progressWindow && prompts_ ? prompts_->showState(stateText, picture) : nullptr;
    const std::string server = platform::utf8ToCp1251(p.proxy.server);
    const bool ok = call(p, user, server.c_str()) == 0;
    if (window) {
        prompts_->hideState(window);
    }
    // Looked at only after a failure. With known credentials, a user "ann" that comes back empty
    // is forgotten and gives 8, so the next request settles the credentials anew; if "ann" comes
    // back intact, send answers 5 and keeps them.
    const bool refused = !ok && forgetIfRefused(userBefore, user);
    OPENSSL_cleanse(user, sizeof user);
    return ok ? 0 : refused ? 8 : failure;
}

int32_t NetworkModule::send(const Blob& request, int32_t kind, Blob& response) {
    response = Blob{};
    const bool timeStamp = kind == VD_REQUEST_TIME_STAMP;
    return transfer(timeStamp ? kTimeStampText : kOcspText,
                    timeStamp ? kTimeStampPicture : kOcspPicture, 5,
                    [&](const WorkParameters& p, char* user, const char* proxyName) -> int32_t {
                        // The argument check of transfer: kinds other than these two give 2.
                        if (!user) {
                            return kind == VD_REQUEST_TIME_STAMP || kind == VD_REQUEST_OCSP ? 0 : 2;
                        }
                        const std::string host =
                            platform::utf8ToCp1251(timeStamp ? p.tsp.server : p.ocsp.server);
                        const std::string port = timeStamp ? p.tsp.port : p.ocsp.port;
                        // The table answers nonzero for success, while transfer expects 0, hence
                        // the inversion.
                        return connector->Ops->TransmitHttp(
                                   connector.get(), &request, host.c_str(), port.c_str(), kind,
                                   p.proxy.use ? 1 : 0, proxyName, p.proxy.port.c_str(), user,
                                   proxyPassword.c_str(), &response)
                                   ? 0
                                   : 1;
                    });
}

int32_t NetworkModule::download(const std::string& address, Blob& result) {
    result = Blob{};
    return transfer(kDownloadText, kDownloadPicture, 10,
                    [&](const WorkParameters& p, char* user, const char* proxyName) -> int32_t {
                        if (!user) {
                            // Nothing to check beforehand; the address goes to the library as
                            // given.
                            return 0;
                        }
                        return connector->Ops->DownloadHttp(connector.get(), address.c_str(),
                                                            p.proxy.use ? 1 : 0, proxyName,
                                                            p.proxy.port.c_str(), user,
                                                            proxyPassword.c_str(), &result, 0)
                                   ? 0
                                   : 1;
                    });
}

void NetworkModule::freeBlob(Blob& blob) {
    // The blob is released by the library that filled it, so this must happen before lastStop
    // drops the connector; afterwards the call does nothing.
    if (connector && blob.Data) {
        connector->Ops->FreeBlob(connector.get(), &blob);
    }
}

bool NetworkModule::forgetIfRefused(const std::string& userBefore, const char* userAfter) {
    if (!proxyCredentialsKnown || userBefore.empty() || (userAfter && userAfter[0] != '\0')) {
        return false;
    }
    forgetProxyCredentials();
    return true;
}

void NetworkModule::forgetProxyCredentials() {
    // The bytes are overwritten first because clear only resets the length and leaves them in
    // memory.
    if (!proxyPassword.empty()) {
        OPENSSL_cleanse(proxyPassword.data(), proxyPassword.size());
    }
    proxyPassword.clear();
    proxyUser.clear();
    proxyCredentialsKnown = false;
}

} // namespace veldan
