// The dialogs binding over the scripted dialogs library: the result rule of every wrapper
// (confirmed 0, cancelled 12, not started 1), the context as the dialogs received it, and
// what the library takes back from it.
#include "tests/platform/TestConfigDir.h"
#include "tests/protection/fakes/ScriptedQvdlg.h"

#include "protection/core/LibraryCore.h"
#include "protection/engine/PkiEngine.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <functional>

using namespace veldan;

namespace {

// A core whose only started module is the dialogs binding over the scripted library.
class DialogsBindingTest : public ::testing::Test {
protected:
    // Puts the scripted library in the test's own folder under the name Qvdlg.so and points the
    // binding at that folder. Nothing is started here, so a test can first look at the answers of
    // a binding that is not started.
    void SetUp() override {
        folder_ = config_.path() / "lib";
        std::filesystem::create_directories(folder_);
        std::filesystem::copy_file(std::filesystem::path(VELDAN_FAKES_DIR) / "scripted_qvdlg.so",
                                   folder_ / "Qvdlg.so");
        core.engine = engine::create();
        core.dialogs.folder = folder_.string();
    }
    // Runs after a failed assertion too, and before the members are destroyed, so the binding is
    // stopped while its folder and the engine still exist.
    void TearDown() override { core.dialogs.stop(); }
    void start() {
        ASSERT_EQ(core.dialogs.start(core, StartOptions{kStartDialogs, 1}), 0);
        // RTLD_NOLOAD yields a handle only if this file is already loaded, so the script functions
        // belong to the very copy the binding calls. Closing the handle gives back just this extra
        // reference; the pointers stay good for as long as the binding keeps the library loaded.
        void* h = ::dlopen((folder_ / "Qvdlg.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(h, nullptr);
        push_ = reinterpret_cast<ScriptedQvdlgPushFn>(::dlsym(h, "ScriptedQvdlgPush"));
        calls_ = reinterpret_cast<ScriptedQvdlgCallsFn>(::dlsym(h, "ScriptedQvdlgCalls"));
        reset_ = reinterpret_cast<ScriptedQvdlgResetFn>(::dlsym(h, "ScriptedQvdlgReset"));
        ::dlclose(h);
        reset_();
    }
    static ScriptedAnswer answer(int32_t result) { return ScriptedAnswerOf(result); }
    // Several callers pass a temporary that is gone before the dialog is called, so the library
    // has to copy the answer during this call.
    void push(const ScriptedAnswer& a) { push_(&a); }
    // Gives the record of the newest call: with three calls logged, element 2. The reference
    // points into the library's own list, so read it before the next wrapper call. EXPECT_GT is
    // used because ASSERT_GT needs a function returning void.
    const ScriptedCall& lastCall() {
        const ScriptedCall* calls = nullptr;
        int32_t n = calls_(&calls);
        EXPECT_GT(n, 0);
        return calls[n > 0 ? n - 1 : 0];
    }

    TestConfigDir config_;
    std::filesystem::path folder_;
    Core core;
    ScriptedQvdlgPushFn push_ = nullptr;
    ScriptedQvdlgCallsFn calls_ = nullptr;
    ScriptedQvdlgResetFn reset_ = nullptr;
};

struct Wrapper {
    const char* exportName;
    std::function<int32_t(Core&)> call;
    bool answersCancel; // false: the window's answer is not used
};

std::vector<Wrapper> wrappers() {
    // Static, because the lambdas capture nothing and run after this function has returned. The
    // rows share the buffers, and what a call leaves in them is not looked at.
    static char medium[64], key[64], fresh[64], user[256], password[64];
    static int32_t type = 0, device = 0;
    return {
        {"ShowReadPKDialog",
         [](Core& c) {
             return c.dialogs.readKeyDialog(c, &type, &device, medium, key, false, false,
                                            nullptr, "caption");
         },
         true},
        {"ShowWritePKDialog",
         [](Core& c) { return c.dialogs.writeKeyDialog(c, &type, &device, medium, key, nullptr); },
         true},
        {"ShowChangePKPasswordDialog",
         [](Core& c) {
             return c.dialogs.changePasswordDialog(c, &type, &device, medium, key, fresh, nullptr);
         },
         true},
        {"ShowDestroyPKDialog",
         [](Core& c) { return c.dialogs.destroyKeyDialog(c, &type, &device, medium, nullptr); },
         true},
        {"ShowProxyServerAuthentificationDialog",
         [](Core& c) { return c.dialogs.proxyPrompt(user, password, nullptr); }, true},
        {"ShowWorkParametersDialog",
         [](Core& c) { return c.dialogs.workParametersDialog(c, nullptr); }, true},
        {"GetTypedCertificatesDialog",
         [](Core& c) {
             TypedCertificates result{};
             return c.dialogs.typedCertificates(c, nullptr, TypedChoice{}, &result, nullptr);
         },
         true},
        {"ShowCertificatesDialog",
         [](Core& c) { return c.dialogs.certificatesWindow(c, nullptr, nullptr); }, false},
        {"ShowCRLsDialog", [](Core& c) { return c.dialogs.crlsWindow(c, nullptr, nullptr); },
         false},
        {"ShowCertificate",
         [](Core& c) { return c.dialogs.certificateWindow(c, nullptr, "caption"); }, false},
        {"ShowCMSInformation",
         [](Core& c) {
             return c.dialogs.cmsInformation(nullptr, true, false, true, "caption", nullptr);
         },
         false},
    };
}

// Goes through the table twice. Before the start each wrapper must give 1; after it, a scripted 1
// becomes 0, and a scripted 0 becomes 12 or, for the windows whose answer is not used, 0.
TEST_F(DialogsBindingTest, EveryWrapperAnswersZeroTwelveOrOne) {
    for (const Wrapper& w : wrappers()) {
        SCOPED_TRACE(w.exportName);
        EXPECT_EQ(w.call(core), 1); // not started
    }
    EXPECT_EQ(core.dialogs.showStateWindow("text", 7), nullptr);
    // A non-null marker that is only compared: finding nullptr afterwards proves that the call
    // cleared the output rather than leaving it alone.
    OstObject* found = reinterpret_cast<OstObject*>(1);
    EXPECT_EQ(core.dialogs.getOrCheckCertificate(core, nullptr, CertificateCheck{}, &found,
                                                 nullptr),
              1);
    EXPECT_EQ(found, nullptr);

    start();
    for (const Wrapper& w : wrappers()) {
        SCOPED_TRACE(w.exportName);
        push(answer(1));
        EXPECT_EQ(w.call(core), 0);
        // The result alone would not show two exports being mixed up, since the scripted answer is
        // the same whichever one ran.
        EXPECT_STREQ(lastCall().name, w.exportName);
        push(answer(0));
        EXPECT_EQ(w.call(core), w.answersCancel ? 12 : 0);
    }
}

TEST_F(DialogsBindingTest, SearchAndCheckAnswersWithTheRequestsResult) {
    start();
    int dummy = 0;
    OstObject* given = reinterpret_cast<OstObject*>(&dummy);
    CertificateCheck check;
    check.certificate = given;
    check.strict = true;
    check.checkPrivateKey = true;
    OstObject* found = nullptr;

    ScriptedAnswer confirmed = answer(1);
    // The comma operator pushes first and calls second; the extra parentheses make it a single
    // macro argument.
    EXPECT_EQ((push(confirmed), core.dialogs.getOrCheckCertificate(core, nullptr, check, &found,
                                                                   nullptr)),
              0);
    EXPECT_EQ(found, given);
    const GetOrCheckCertificateRequest& request = lastCall().request;
    EXPECT_EQ(request.Certificate, given);
    EXPECT_EQ(request.Strict, 1);
    EXPECT_EQ(request.CheckPrivateKey, 1);
    EXPECT_EQ(request.ShowOnSuccess, 0);

    ScriptedAnswer closed = answer(0);
    closed.requestResult = 53; // revoked: the window closed without a usable certificate
    push(closed);
    // Unlike the wrappers in the table, a closed window gives the request's own result instead of
    // 12. A 0 there would read as confirmed, so it comes back as 0xFFFF below.
    EXPECT_EQ(core.dialogs.getOrCheckCertificate(core, nullptr, check, &found, nullptr), 53);
    closed.requestResult = 0; // no reason given: a failure all the same, never "confirmed"
    push(closed);
    EXPECT_EQ(core.dialogs.getOrCheckCertificate(core, nullptr, check, &found, nullptr), 0xFFFF);
}

// The context travels both ways: filled from core before the call, copied back to core after it.
// The scripted storage flag, user and password differ from those set in core, so the two
// directions can be told apart.
TEST_F(DialogsBindingTest, TheContextAsTheDialogsReceivedItAndWhatComesBack) {
    start();
    core.storages.opened = true;
    core.network.proxyCredentialsKnown = true;
    core.network.proxyUser = "ivan";
    core.network.proxyPassword = "proxy-secret";

    ScriptedAnswer a = answer(0); // cancelled: the context comes back all the same
    a.storageOpened = 0;
    a.proxyKnown = 1;
    std::strcpy(a.contextProxyUser, "petro");
    std::strcpy(a.contextProxyPassword, "other-secret");
    push(a);
    EXPECT_EQ(core.dialogs.workParametersDialog(core, nullptr), 12);
    // The record holds the context as it came in, so it still shows 1 for the storages and "ivan",
    // although the script answers with 0 and "petro".
    const DialogsContext& given = lastCall().context;
    EXPECT_EQ(given.Engine, core.engine.get());
    EXPECT_EQ(given.StorageOpened, 1);
    EXPECT_EQ(given.Connector, nullptr); // no network started
    EXPECT_EQ(given.ProxyCredentialsKnown, 1);
    EXPECT_STREQ(given.ProxyUser, "ivan");
    EXPECT_STREQ(given.ProxyPassword, "proxy-secret");
    EXPECT_STREQ(given.OwnCaName, "");
    EXPECT_FALSE(core.storages.opened);
    EXPECT_TRUE(core.network.proxyCredentialsKnown);
    EXPECT_EQ(core.network.proxyUser, "petro");
    EXPECT_EQ(core.network.proxyPassword, "other-secret");

    // A password longer than the library keeps is refused whole: the credentials go.
    a.result = 1;
    std::memset(a.contextProxyPassword, 'x', 100);
    push(a);
    // This wrapper does not use the window's answer, yet it takes the context back like the one
    // above. The refused password leaves its result at 0, and the user "petro" goes together with
    // the password.
    EXPECT_EQ(core.dialogs.certificatesWindow(core, nullptr, nullptr), 0);
    EXPECT_FALSE(core.network.proxyCredentialsKnown);
    EXPECT_EQ(core.network.proxyUser, "");
    EXPECT_EQ(core.network.proxyPassword, "");
}

TEST_F(DialogsBindingTest, KeyDialogsGetTheKeyMediaAndTheirOptions) {
    start();
    char medium[64] = "", key[64] = "";
    int32_t type = 2, device = 3;
    ScriptedAnswer a = answer(1);
    a.typeIndex = 1;
    a.deviceIndex = 4;
    std::strcpy(a.mediumPassword, "m");
    std::strcpy(a.keyPassword, "k");
    push(a);
    // No key buffer is given, so the library is told not to ask for the key password, and the
    // scripted "k" has nowhere to go.
    EXPECT_EQ(core.dialogs.readKeyDialog(core, &type, &device, medium, nullptr, true, true,
                                         nullptr, nullptr),
              0);
    const ScriptedCall& call = lastCall();
    // Compared by address: the dialogs get the core's own media object, not a copy.
    EXPECT_EQ(call.media, &core.keyMedia.media);
    EXPECT_EQ(call.typeIndexIn, 2);
    EXPECT_EQ(call.deviceIndexIn, 3);
    EXPECT_EQ(call.keyPasswordAsked, 0);
    EXPECT_EQ(call.useGiven, 1);
    EXPECT_EQ(call.parametersOnly, 1);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(device, 4);
    EXPECT_STREQ(medium, "m");
    EXPECT_STREQ(key, "");

    void* window = core.dialogs.showStateWindow("text", 7);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(lastCall().picture, 7);
    EXPECT_EQ(lastCall().mode, 0);
    core.dialogs.hideStateWindow(window);
    EXPECT_EQ(lastCall().object, window);
    core.dialogs.hideStateWindow(nullptr); // not passed on
    // Had the null been passed on, the newest record would hold a null object instead of the
    // window.
    EXPECT_STREQ(lastCall().name, "HideStateWindow");
    EXPECT_EQ(lastCall().object, window);
}

TEST_F(DialogsBindingTest, TypedChoiceRequestAndItsRelease) {
    start();
    ScriptedAnswer a = answer(1);
    a.typedCount = 2;
    push(a);
    TypedChoice choice;
    choice.filter = true;
    choice.kind = 4;
    choice.subKind = 1;
    choice.title = "title";
    choice.singleChoice = true;
    TypedCertificates result{};
    ASSERT_EQ(core.dialogs.typedCertificates(core, nullptr, choice, &result, nullptr), 0);
    const TypedCertificatesRequest& request = lastCall().typedRequest;
    EXPECT_EQ(request.Flag, 1);
    EXPECT_EQ(request.Kind, 4);
    EXPECT_EQ(request.SubKind, 1);
    EXPECT_STREQ(request.Title, "title");
    EXPECT_EQ(request.SingleChoice, 1);
    EXPECT_EQ(request.AutoPick, 0);
    EXPECT_EQ(result.Count, 2);
    // Releasing is a library call too, so it needs core for the context, and it leaves the count
    // at 0.
    core.dialogs.freeTypedCertificates(core, &result);
    EXPECT_EQ(result.Count, 0);
    EXPECT_EQ(lastCall().context.Engine, core.engine.get());
}

// The proxy credentials are forgotten only when the connection library emptied a user that
// was there before the call.
TEST(ProxyCredentials, ForgottenOnlyWhenAUserWasEmptied) {
    struct Case {
        const char* what;
        bool known;
        const char* before;
        const char* after;
        bool forgotten;
    };
    const Case cases[] = {
        {"the proxy refused the user", true, "ivan", "", true},
        {"the user is still there", true, "ivan", "ivan", false},
        {"an anonymous user that stays empty", true, "", "", false},
        {"no credentials known", false, "ivan", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetworkModule network;
        network.proxyCredentialsKnown = c.known;
        network.proxyUser = c.before;
        network.proxyPassword = "secret";
        EXPECT_EQ(network.forgetIfRefused(c.before, c.after), c.forgotten);
        EXPECT_EQ(network.proxyPassword.empty(), c.forgotten);
        // In the first row the flag goes from true to false along with the password. In the last
        // row known and forgotten are both false: the flag stays false and the password stays
        // "secret".
        EXPECT_EQ(network.proxyCredentialsKnown, c.known && !c.forgotten);
    }
}

} // namespace
