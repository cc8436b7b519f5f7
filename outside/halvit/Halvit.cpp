// Halvit.so: the LDAP client over OpenLDAP's libldap, its one export and the interface it
// hands out (one per process). Every operation is guarded: no exception leaves the library.
#include "outside/halvit/Client.h"

#include "platform/RegistryStore.h"

#include <pthread.h>
#include <csignal>

namespace {

constexpr const char* kSettingsKey = "Software\\Telvorn\\Sarvent\\Fendrel\\Network";

// The connect and total time-outs of the CA network (seconds), as the CA-connection
// library reads them; absent values give 15 and 30 seconds. The total one bounds each
// look-up as a whole.
int setting(const char* name, int fallback) {
    const auto value = platform::registry::readValue(platform::registry::Root::CurrentUser,
                                                     kSettingsKey, name);
    if (value && value->type == platform::registry::ValueType::Dword && value->number > 0 &&
        value->number <= 3600) {
        return static_cast<int>(value->number);
    }
    return fallback;
}

struct Halvit : HalvitInterface {
    halvit::Client client;
};

Halvit& self(HalvitInterface* object) { return *static_cast<Halvit*>(object); }

// A write to a connection the server has closed must not end the caller's process: while
// libldap works, SIGPIPE is blocked on this thread and one that came is taken away again.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
        blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
    }
    ~SigpipeBlock() {
        if (!blocked_) {
            return;
        }
        sigset_t pending;
        sigpending(&pending);
        if (!pendingBefore_ && sigismember(&pending, SIGPIPE) == 1) {
            timespec zero{0, 0};
            sigtimedwait(&pipe_, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipe_;
    sigset_t old_;
    bool pendingBefore_ = false;
    bool blocked_ = false;
};

template <typename F> int32_t guarded(int32_t fallback, F&& body) {
    try {
        SigpipeBlock block;
        return body();
    } catch (...) {
        return fallback;
    }
}

int32_t opInitialize(HalvitInterface* object, PkiEngine* engine) {
    return guarded(0, [&] {
        self(object).client.initialize(engine);
        return 1;
    });
}

int32_t opConnect(HalvitInterface* object, const char* server, int32_t port, const char* user,
                  const char* password) {
    return guarded(halvit::kSearchError, [&] {
        halvit::Limits limits;
        limits.connectSeconds = setting("ConnectTimeout", limits.connectSeconds);
        limits.lookupTime = std::chrono::seconds(setting("TotalTimeout", 30));
        self(object).client.setLimits(limits);
        return self(object).client.connect(server, port, user, password);
    });
}

int32_t opDisconnect(HalvitInterface* object) {
    return guarded(0, [&] {
        self(object).client.disconnect();
        return 1;
    });
}

int32_t opFindCertificate(HalvitInterface* object, const char* serialHex, const char* issuer,
                          Blob* out) {
    return guarded(halvit::kSearchError,
                   [&] { return self(object).client.findCertificate(serialHex, issuer, out); });
}

int32_t opGetFullCrl(HalvitInterface* object, const char* issuer, Blob* out) {
    return guarded(halvit::kSearchError,
                   [&] { return self(object).client.getCrl(issuer, false, out); });
}

int32_t opGetDeltaCrl(HalvitInterface* object, const char* issuer, Blob* out) {
    return guarded(halvit::kSearchError,
                   [&] { return self(object).client.getCrl(issuer, true, out); });
}

int32_t opFreeBlob(HalvitInterface* object, Blob* blob) {
    return guarded(0, [&] {
        self(object).client.freeBlob(blob);
        return 1;
    });
}

int32_t opFinalize(HalvitInterface* object) {
    return guarded(0, [&] {
        self(object).client.disconnect();
        self(object).client.initialize(nullptr);
        return 1;
    });
}

const HalvitInterfaceOps kOps = {opInitialize,  opConnect,     opDisconnect, opFindCertificate,
                                 opGetFullCrl, opGetDeltaCrl, opFreeBlob,   opFinalize};

} // namespace

extern "C" HV_API HalvitInterface* GetInterface(void) {
    try {
        static Halvit halvit{{&kOps}, {}};
        return &halvit;
    } catch (...) {
        return nullptr;
    }
}
