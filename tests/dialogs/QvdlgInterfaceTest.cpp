// The dialogs library's C interface, loaded the way the protection library loads it: the
// exports it resolves, the not-started rule (nothing happens, nothing is touched), one
// start, and a host without a QApplication, where every window export answers "cancelled"
// (or no window) instead of aborting the host.
#include "dialogs/include/Qvdlg.h"
#include "protection/include/Veldan.h"

#include "tests/platform/TestConfigDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

namespace {

// The handle is a function-local static, so the library is loaded once per process, on the first
// lookup, and stays loaded: nothing closes it. RTLD_NOW makes an unresolved symbol fail here
// rather than at some later call, and RTLD_LOCAL keeps the exports out of the global scope, so
// they are reached only through this handle.
void* library() {
    static void* handle = ::dlopen(PROJECT_BIN_DIR "/Qvdlg.so", RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << ::dlerror();
    return handle;
}

// F has to be the export's exact type, because the cast from dlsym checks nothing. The aliases
// below take their types from the header with decltype, so a changed signature there shows up as a
// compile error in the calls.
template <typename F> F fn(const char* name) {
    auto f = reinterpret_cast<F>(::dlsym(library(), name));
    EXPECT_NE(f, nullptr) << name;
    return f;
}

using ReadFn = decltype(&QvdlgShowReadPKDialog);
using WriteFn = decltype(&QvdlgShowWritePKDialog);
using ChangeFn = decltype(&QvdlgShowChangePKPasswordDialog);
using DestroyFn = decltype(&QvdlgShowDestroyPKDialog);
using StateFn = decltype(&QvdlgShowStateWindow);
using HideFn = decltype(&QvdlgHideStateWindow);
using ProxyFn = decltype(&QvdlgShowProxyServerAuthentificationDialog);
using CheckFn = decltype(&QvdlgGetOrCheckCertificateDialog);
using ContextFn = decltype(&QvdlgShowWorkParametersDialog);

int32_t noTypes(int32_t, char*) {
    return 1;
}
KeyMediaDevice* noDevice(const char*) {
    return nullptr;
}
// Both callbacks can be called, but they lead to no device: noDevice answers null for every name.
const KeyMediaInterface kMedia = {nullptr, noTypes, noDevice};

// Every window export once, with buffers that must come back untouched.
struct Calls {
    // Two different non-zero values, so that clearing, overwriting or swapping them shows in
    // expectUntouched().
    int32_t type = 7, device = 8;
    char media[64], key[64], newKey[64], user[256], password[64];
    Calls() {
        // The arrays are filled to the last byte and hold no terminating zero, so a single written
        // byte is noticed anywhere in them. Only user is a C string, and it is compared up to its
        // terminator.
        std::memset(media, 'm', sizeof media);
        std::memset(key, 'k', sizeof key);
        std::memset(newKey, 'n', sizeof newKey);
        std::strcpy(user, "proxyuser");
        std::memset(password, 'p', sizeof password);
    }
    // Expects the same answers before the start and after a start without a QApplication, which
    // lets both cases share it: 0 from the dialogs, null from the state window.
    void runAll() {
        EXPECT_EQ(fn<ReadFn>("QvdlgShowReadPKDialog")(&kMedia, &type, &device, media, key, 1, 0,
                                                      nullptr, "caption"), 0);
        EXPECT_EQ(fn<WriteFn>("QvdlgShowWritePKDialog")(&kMedia, &type, &device, media, key, nullptr), 0);
        EXPECT_EQ(fn<ChangeFn>("QvdlgShowChangePKPasswordDialog")(&kMedia, &type, &device, media,
                                                                  key, newKey, nullptr), 0);
        EXPECT_EQ(fn<DestroyFn>("QvdlgShowDestroyPKDialog")(&kMedia, &type, &device, media, nullptr), 0);
        EXPECT_EQ(fn<ProxyFn>("QvdlgShowProxyServerAuthentificationDialog")(user, password, nullptr), 0);
        EXPECT_EQ(fn<StateFn>("QvdlgShowStateWindow")("step", 0, 7, 0), nullptr);
        EXPECT_EQ(fn<StateFn>("QvdlgShowStateWindow")("step", 1, 7, 0), nullptr);
        int dummy = 0;
        // Hiding is expected to return quietly for a pointer to something that is not a window,
        // and for null. The proof is that the process goes on.
        fn<HideFn>("QvdlgHideStateWindow")(&dummy, 0); // a handle never given: ignored
        fn<HideFn>("QvdlgHideStateWindow")(nullptr, 0);
    }
    void expectUntouched() const {
        EXPECT_EQ(type, 7);
        EXPECT_EQ(device, 8);
        for (char c : media) EXPECT_EQ(c, 'm');
        for (char c : key) EXPECT_EQ(c, 'k');
        for (char c : newKey) EXPECT_EQ(c, 'n');
        for (char c : password) EXPECT_EQ(c, 'p');
        EXPECT_STREQ(user, "proxyuser");
    }
};

} // namespace

// Each case runs in a process of its own (a fresh, not started library).
TEST(QvdlgInterface, ExportsEveryNameTheProtectionLibraryResolves) {
    for (const char* name :
         {"QvdlgInitialize", "QvdlgShowWritePKDialog", "QvdlgShowDestroyPKDialog",
          "QvdlgShowReadPKDialog", "QvdlgShowChangePKPasswordDialog", "QvdlgShowStateWindow",
          "QvdlgHideStateWindow", "QvdlgShowProxyServerAuthentificationDialog",
          "QvdlgShowWorkParametersDialog", "QvdlgShowCertificatesDialog", "QvdlgShowCRLsDialog",
          "QvdlgGetOrCheckCertificateDialog", "QvdlgGetTypedCertificatesDialog",
          "QvdlgFreeTypedCertificates", "QvdlgShowCMSInformation", "QvdlgShowCertificate",
          "QvdlgShowCRL", "QvdlgShowCertificateRequest"}) {
        // Uses dlsym directly, since a name needs no function type to be looked up; the loop goes
        // on after a miss and names each missing export.
        EXPECT_NE(::dlsym(library(), name), nullptr) << name;
    }
}

// Relies on the process of its own: once QvdlgInitialize has succeeded in a process, these answers
// no longer hold.
TEST(QvdlgInterface, NotStartedTouchesNothing) {
    Calls calls;
    calls.runAll();
    calls.expectUntouched();

    DialogsContext context{};
    std::strcpy(context.ProxyUser, "kept");
    EXPECT_EQ(fn<ContextFn>("QvdlgShowWorkParametersDialog")(&context, nullptr), 0);
    EXPECT_STREQ(context.ProxyUser, "kept");
    GetOrCheckCertificateRequest request{};
    EXPECT_EQ(fn<CheckFn>("QvdlgGetOrCheckCertificateDialog")(&context, &request, nullptr), 0);
    // Result was zeroed above, so the library must have written this code itself. It is the one
    // thing a call changes before the start.
    EXPECT_EQ(request.Result, VdNotInitialized);
}

TEST(QvdlgInterface, StartedWithoutQApplicationEveryWindowIsCancelled) {
    // Declared first, so that it exists before the library starts and is destroyed only after the
    // last call.
    TestConfigDir config;
    auto initialize = fn<QvdlgInitializeFn>("QvdlgInitialize");
    DialogsInitRecord init{};
    init.Flags = 1;
    EXPECT_EQ(initialize(&init), 1);
    EXPECT_EQ(initialize(&init), 1); // a second start is accepted and ignored

    Calls calls;
    calls.runAll();
    calls.expectUntouched();

    DialogsContext context{};
    std::strcpy(context.ProxyUser, "user");
    std::strcpy(context.ProxyPassword, "password");
    context.StorageOpened = 1;
    // The alias was taken from QvdlgShowWorkParametersDialog; it fits here only as long as both
    // exports share one signature.
    EXPECT_EQ(fn<ContextFn>("QvdlgShowCertificatesDialog")(&context, nullptr), 0);
    EXPECT_STREQ(context.ProxyUser, "user"); // copied back as it went in
    EXPECT_STREQ(context.ProxyPassword, "password");
    EXPECT_EQ(context.StorageOpened, 1);
    GetOrCheckCertificateRequest request{};
    EXPECT_EQ(fn<CheckFn>("QvdlgGetOrCheckCertificateDialog")(&context, &request, nullptr), 0);
    // The call returns 0 here and before the start alike; only Result tells a cancelled window
    // from a library that was not started.
    EXPECT_EQ(request.Result, VdCancelledByOperator);
}
