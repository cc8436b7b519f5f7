// The dialogs library's C interface: the not-started rule and the start, loaded the way the
// protection library loads it.
#include "dialogs/include/Qvdlg.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

void* library() {
    static void* handle = ::dlopen(PROJECT_BIN_DIR "/Qvdlg.so", RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << ::dlerror();
    return handle;
}

// Reports nothing when a name is missing, so a caller that needs a clear failure tests the pointer
// itself, as the ASSERT_TRUE below does.
template <typename F> F fn(const char* name) {
    return reinterpret_cast<F>(::dlsym(library(), name));
}

} // namespace

// One case goes through both states, so the order is fixed: the not-started answers are taken
// first, because nothing here returns the library to that state.
TEST(QvdlgInterface, NotStartedThenStartedOnce) {
    using CheckFn = int32_t (*)(DialogsContext*, GetOrCheckCertificateRequest*, void*);
    using StateFn = void* (*)(const char*, int32_t, int32_t, int32_t);
    auto check = fn<CheckFn>("QvdlgGetOrCheckCertificateDialog");
    auto initialize = fn<QvdlgInitializeFn>("QvdlgInitialize");
    ASSERT_TRUE(check && initialize);

    DialogsContext context{};
    GetOrCheckCertificateRequest request{};
    EXPECT_EQ(check(&context, &request, nullptr), 0);
    EXPECT_EQ(request.Result, 1); // not started
    EXPECT_EQ(fn<StateFn>("QvdlgShowStateWindow")("x", 0, 0, 0), nullptr);

    DialogsInitRecord init{};
    init.Flags = 1;
    EXPECT_EQ(initialize(&init), 1);
    EXPECT_EQ(initialize(&init), 1); // a second start is accepted and ignored
    // Clears the 1 left by the check before the start, so that the two expectations below judge a
    // value written by this call.
    request.Result = 0;
    EXPECT_EQ(check(&context, &request, nullptr), 0);
    // Any code but 0 and 1 passes: the case asks for a refusal other than "not started", not for a
    // particular one.
    EXPECT_NE(request.Result, 0); // no certificate was accepted
    EXPECT_NE(request.Result, 1);
}

// QvdlgInterfaceTest.cpp has a case with the same suite and case name, and TEST() builds a class
// from these names, so the two files have to be linked into separate executables.
TEST(QvdlgInterface, ExportsEveryNameTheProtectionLibraryResolves) {
    for (const char* name :
         {"QvdlgInitialize", "QvdlgShowWritePKDialog", "QvdlgShowDestroyPKDialog",
          "QvdlgShowReadPKDialog", "QvdlgShowChangePKPasswordDialog", "QvdlgShowStateWindow",
          "QvdlgHideStateWindow", "QvdlgShowProxyServerAuthentificationDialog",
          "QvdlgShowWorkParametersDialog", "QvdlgShowCertificatesDialog", "QvdlgShowCRLsDialog",
          "QvdlgGetOrCheckCertificateDialog", "QvdlgGetTypedCertificatesDialog",
          "QvdlgFreeTypedCertificates", "QvdlgShowCMSInformation", "QvdlgShowCertificate",
          "QvdlgShowCRL", "QvdlgShowCertificateRequest"}) {
        EXPECT_NE(::dlsym(library(), name), nullptr) << name;
    }
}
