// Start and stop of the library through its exports: the order in which the outside
// libraries are loaded and unloaded, the unwinding of a failed start, the record handed to
// the dialogs, the boxes of interactive mode and the mirror of the work parameters.
#include "VeldanFolder.h"

#include "tests/dialogs/FullParameters.h"
#include "platform/Cp1251.h"
#include "platform/RegistryStore.h"
#include "platform/qt/ScriptedPrompts.h"

#include <gmock/gmock.h>

namespace reg = platform::registry;
using ::testing::ElementsAre;

namespace {

// The exports are looked up by name through the folder, as a client would do it. The folder is
// declared before the Api in each test and is therefore destroyed after it.
struct Api {
    explicit Api(const VeldanFolder& f)
        : initialize(f.fn<VdInitializeFn>("VdInitialize")),
          finalize(f.fn<VdVoidFn>("VdFinalize")),
          storagePath(f.fn<VdGetStoragePathFn>("VdGetStoragePath")) {}
    VdInitializeFn initialize;
    VdVoidFn finalize;
    VdGetStoragePathFn storagePath;
};

// The library hands out its texts in Windows-1251, while the literals here are UTF-8.
std::string utf8(const char* cp1251) {
    return platform::cp1251ToUtf8(cp1251);
}

} // namespace

TEST(VeldanStart, LoadsInOrderAndUnloadsInReverse) {
    VeldanFolder folder(VeldanFolder::fullSet());
    Api api(folder);
    int32_t code = -1;
    char text[VD_ERROR_TEXT_MIN];
    ASSERT_EQ(api.initialize(1, &code, text), 1);
    // Taking the log here empties it, so the next take holds the entries of the stop alone.
    EXPECT_THAT(folder.takeLog(),
                ElementsAre("load Morlack", "load Tessaly", "load Ostrel", "load Halvit",
                            "initialize Halvit", "load Prusk", "load Quindar", "load Qvdlg"));
    EXPECT_EQ(api.finalize(), 0);
    // The mirror image of the start, with the extra steps in their places: Halvit is finalized
    // just before its unload, and all three interface references go before Ostrel is finalized. A
    // reference released after the unload would call into code that is no longer mapped.
    EXPECT_THAT(folder.takeLog(),
                ElementsAre("unload Qvdlg", "unload Quindar", "unload Prusk", "finalize Halvit",
                            "unload Halvit", "release OstrelInterface", // the CRL storage's,
                            "release OstrelInterface",                  // the certificates',
                            "release OstrelInterface",                  // the library's
                            "finalize Ostrel", "unload Ostrel", "unload Tessaly",
                            "unload Morlack"));
    // Stopped means stopped: a second VdFinalize changes nothing.
    EXPECT_EQ(api.finalize(), 0);
    EXPECT_TRUE(folder.takeLog().empty());
}

TEST(VeldanStart, HandsTheDialogsTheRegistryLocationAndTheProviderToOstrel) {
    VeldanFolder folder(VeldanFolder::fullSet());
    Api api(folder);
    // Both output pointers may be null; the return value alone then tells whether the start
    // succeeded.
    ASSERT_EQ(api.initialize(0, nullptr, nullptr), 1);
    // Read straight from the fake's memory, so the layout has to match the record it received: two
    // 4-byte fields, then the path at offset 8, 264 bytes in all.
    struct InitRecord {
        uint32_t Flags, RegistryRoot;
        char RegistryPath[256];
    };
    // The fakes are asked before VdFinalize, which unloads them. The assertions on the pointers
    // come first because the checks below dereference them.
    auto lastInit = reinterpret_cast<const InitRecord* (*)()>(
        folder.symbolOf("Qvdlg.so", "FakeQvdlgLastInit"));
    ASSERT_NE(lastInit, nullptr);
    ASSERT_NE(lastInit(), nullptr);
    EXPECT_EQ(lastInit()->Flags, 1u);
    EXPECT_EQ(lastInit()->RegistryRoot, reg::kHandleCurrentUser);
    EXPECT_STREQ(lastInit()->RegistryPath, "SOFTWARE\\Telvorn\\Sarvent\\Fendrel");
    auto hasProvider =
        reinterpret_cast<int32_t (*)()>(folder.symbolOf("Ostrel.so", "FakeOstrelHasProvider"));
    ASSERT_NE(hasProvider, nullptr);
    EXPECT_EQ(hasProvider(), 1);
    api.finalize();
}

// Each failing library: its code, and everything loaded before it unloaded again in reverse.
// The two storages hold references of their own on the factory interface: three releases.
TEST(VeldanStart, FailedStartUnwindsInReverse) {
    // One library of the full set is replaced per case. An absent one leaves no line in the log,
    // so without Quindar the unwinding begins right after "load Prusk"; one that loads but is then
    // rejected shows up as a load followed by its own unload. Ostrel without an interface is still
    // finalized, but has nothing to release.
    struct Case {
        const char* library;
        const char* source; // empty: absent
        int32_t code;
        std::vector<std::string> log;
    } cases[] = {
        {"Qvdlg.so", "fake:fake_qvdlg_init_fails.so", 3,
         {"load Morlack", "load Tessaly", "load Ostrel", "load Halvit", "initialize Halvit",
          "load Prusk", "load Quindar", "load Qvdlg", "unload Qvdlg", "unload Quindar",
          "unload Prusk", "finalize Halvit", "unload Halvit", "release OstrelInterface", "release OstrelInterface",
          "release OstrelInterface",
          "finalize Ostrel", "unload Ostrel", "unload Tessaly", "unload Morlack"}},
        {"Qvdlg.so", "fake:fake_qvdlg_no_show_crl.so", 3,
         {"load Morlack", "load Tessaly", "load Ostrel", "load Halvit", "initialize Halvit",
          "load Prusk", "load Quindar", "load Qvdlg", "unload Qvdlg", "unload Quindar",
          "unload Prusk", "finalize Halvit", "unload Halvit", "release OstrelInterface", "release OstrelInterface",
          "release OstrelInterface",
          "finalize Ostrel", "unload Ostrel", "unload Tessaly", "unload Morlack"}},
        {"Quindar.so", "", 3,
         {"load Morlack", "load Tessaly", "load Ostrel", "load Halvit", "initialize Halvit",
          "load Prusk", "unload Prusk", "finalize Halvit", "unload Halvit",
          "release OstrelInterface", "release OstrelInterface", "release OstrelInterface",
          "finalize Ostrel", "unload Ostrel", "unload Tessaly",
          "unload Morlack"}},
        {"Ostrel.so", "fake:fake_ostrel_no_interface.so", 33,
         {"load Morlack", "load Tessaly", "load Ostrel", "finalize Ostrel", "unload Ostrel",
          "unload Tessaly", "unload Morlack"}},
        {"Tessaly.so", "fake:fake_tessaly_incomplete.so", 34,
         {"load Morlack", "load Tessaly", "unload Tessaly", "unload Morlack"}},
        // Neither a hardware random source nor a protected medium: the generator cannot
        // be seeded.
        {"Tessaly.so", "fake:fake_tessaly_no_source.so", 34,
         {"load Morlack", "load Tessaly", "unload Tessaly", "unload Morlack"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.library) + " from " + c.source);
        // A new folder for each case keeps the log of one start out of the next.
        VeldanFolder folder(VeldanFolder::fullSetWith(c.library, c.source));
        Api api(folder);
        int32_t code = -1;
        EXPECT_EQ(api.initialize(1, &code, nullptr), 0);
        EXPECT_EQ(code, c.code);
        // The log was not taken between load and unwinding, so one comparison covers both, and an
        // extra, missing or misplaced entry fails it.
        EXPECT_EQ(folder.takeLog(), c.log);
    }
}

// The build's own Ostrel gives an interface, so the start gets past the factory (33).
TEST(VeldanStart, TheBuiltOstrelStarts) {
    // A source without the "fake:" prefix names the library from the build instead of a fake.
    VeldanFolder folder(VeldanFolder::fullSetWith("Ostrel.so", "Ostrel.so"));
    Api api(folder);
    int32_t code = -1;
    EXPECT_EQ(api.initialize(1, &code, nullptr), 1);
    // If the start fails, this check tells a failure at the factory from one at another step.
    EXPECT_NE(code, 33);
    api.finalize();
}

TEST(VeldanStart, DialogsWithoutTheOptionalExportStillLoad) {
    // This export may be missing, unlike the one that fake_qvdlg_no_show_crl.so lacks, which ends
    // the start with code 3.
    VeldanFolder folder(VeldanFolder::fullSetWith("Qvdlg.so", "fake:fake_qvdlg_no_cert_request.so"));
    Api api(folder);
    EXPECT_EQ(api.initialize(1, nullptr, nullptr), 1);
    api.finalize();
}

TEST(VeldanStart, InteractiveFailureShowsOneBoxWithALineBreak) {
    prompts::ScopedScriptedPrompts scripted;
    // The answer is queued before the start, because the box opens inside VdInitialize and needs
    // its answer there.
    scripted->answerButton(prompts::IdOk);
    VeldanFolder folder(VeldanFolder::fullSetWith("Qvdlg.so", ""));
    Api api(folder);
    int32_t code = -1;
    char text[VD_ERROR_TEXT_MIN];
    EXPECT_EQ(api.initialize(0, &code, text), 0);
    EXPECT_EQ(code, 3);
    // An assertion, since front() on an empty list is undefined.
    ASSERT_EQ(scripted->asked().size(), 1);
    const auto& box = scripted->asked().front();
    EXPECT_EQ(box.caption.toStdString(), "Повідомлення оператору");
    EXPECT_EQ(box.flags, prompts::MbOk | prompts::MbIconError);
    // The box and the caller's buffer carry the same two sentences; only the join differs, a line
    // break in the box and a space in the buffer.
    EXPECT_EQ(box.text.toStdString(),
              "Виникла помилка при ініціалізації криптографічної бібліотеки.\n"
              "Опис помилки: Виникла помилка при завантажені базових бібліотек");
    EXPECT_EQ(utf8(text), "Виникла помилка при ініціалізації криптографічної бібліотеки. "
                          "Опис помилки: Виникла помилка при завантажені базових бібліотек");
    EXPECT_TRUE(scripted->unexpected().isEmpty());
}

// Any non-zero silent argument is silent, also for the start's own failure.
TEST(VeldanStart, NegativeSilentArgumentShowsNoBox) {
    prompts::ScopedScriptedPrompts scripted;
    VeldanFolder folder(VeldanFolder::fullSetWith("Prusk.so", ""));
    Api api(folder);
    int32_t code = -1;
    // With -1, a flag test such as "equals 1" or "greater than 0" would take the call for
    // interactive and show a box.
    EXPECT_EQ(api.initialize(-1, &code, nullptr), 0);
    EXPECT_EQ(code, 3);
    EXPECT_TRUE(scripted->asked().isEmpty());
}

TEST(VeldanStart, MissingParametersKeyIsCreatedAndMirroredEmpty) {
    VeldanFolder folder(VeldanFolder::fullSet());
    Api api(folder);
    char path[VD_STORAGE_PATH_MIN];
    EXPECT_EQ(api.storagePath(path), 0); // nothing read yet
    ASSERT_EQ(api.initialize(1, nullptr, nullptr), 1); // a read failure (4) is not a failure
    // Still 0 after a successful start: the key now exists, but holds no storage path.
    EXPECT_EQ(api.storagePath(path), 0);
    const std::string key = "SOFTWARE\\Telvorn\\Sarvent\\Fendrel";
    EXPECT_TRUE(reg::keyExists(reg::Root::CurrentUser, key));
    EXPECT_TRUE(reg::keyExists(reg::Root::LocalMachine, key));
    // The Users root holds one subtree per user, so the same key sits below .DEFAULT there.
    EXPECT_TRUE(reg::keyExists(reg::Root::Users, ".DEFAULT\\" + key));
    api.finalize();
}

TEST(VeldanStart, MirrorCopiesEverythingButThePasswords) {
    VeldanFolder folder(VeldanFolder::fullSet());
    QvParametersRegistry writer(reg::Root::CurrentUser, "");
    // The parameters have to be in the current user's registry before VdInitialize, since the
    // start is what reads and mirrors them.
    writeFullParameters(writer);
    // A password left in a destination by an older copy goes as well.
    ASSERT_TRUE(reg::writeValue(reg::Root::LocalMachine,
                                "Software\\Telvorn\\Sarvent\\Fendrel\\ProxyServer",
                                "ProxyPassword", reg::Value::string("stale")));
    Api api(folder);
    ASSERT_EQ(api.initialize(1, nullptr, nullptr), 1);
    char path[VD_STORAGE_PATH_MIN];
    ASSERT_EQ(api.storagePath(path), 1);
    EXPECT_EQ(utf8(path), "/home/user/Сертифікати");

    auto source = reg::loadHive(reg::Root::CurrentUser);
    // The two destinations of the mirror. The prefix is empty for LocalMachine, so the relative
    // path of a section is the same there as in the source.
    for (auto [root, prefix] : {std::pair{reg::Root::LocalMachine, std::string()},
                                std::pair{reg::Root::Users, std::string(".DEFAULT\\")}}) {
        auto hive = reg::loadHive(root);
        ASSERT_TRUE(hive);
        for (const char* sect : {"ProxyServer", "HTTPRequestor1", "HTTPRequestor2", "LDAPServer",
                                 "CertificateCRLFolders", "KeyMedia", "Mode"}) {
            SCOPED_TRACE(sect);
            std::string rel = "Software\\Telvorn\\Sarvent\\Fendrel\\" + std::string(sect);
            const reg::Key* from = source->find(rel);
            const reg::Key* to = hive->find(prefix + rel);
            // Both sections have to exist before their values are walked through these pointers.
            ASSERT_TRUE(from && to);
            // The walk follows the names in the source section. The two password names must be
            // absent from the copy, and every other name must be there with an equal value.
            for (const auto& [name, value] : from->values()) {
                const reg::Value* copied = to->find(name);
                if (name == "ProxyPassword" || name == "LDAPServerPassword") {
                    EXPECT_EQ(copied, nullptr) << name;
                } else {
                    ASSERT_NE(copied, nullptr) << name;
                    EXPECT_EQ(*copied, value) << name;
                }
            }
        }
    }
    api.finalize();
}
