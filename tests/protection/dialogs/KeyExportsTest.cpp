// The key exports through the C interface of a loaded Veldan.so, with the build's own
// primitives and Ostrel, a key-media library (the real Prusk.so, or the test media on the
// same folders), and the scripted dialogs library answering the key dialogs. The key is a
// container of the test PKI copied into a folder medium.
#include "tests/dialogs/FullParameters.h"
#include "tests/protection/core/VeldanFolder.h"
#include "tests/protection/fakes/ScriptedQvdlg.h"
#include "tests/protection/media/MediaPki.h"

#include "outside/prusk/FolderMedia.h"
#include "platform/Cp1251.h"
#include "platform/RegistryStore.h"
#include "platform/qt/ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fs = std::filesystem;
using media_test::pkiFile;

namespace {

// Types of the test media (tests/protection/fakes/FakeMedia.cpp).
enum : int32_t { kFolder = 0, kFaulty = 1, kPassword = 2, kFixed = 3, kProtected = 4 };

constexpr const char* kReadPrefix = "Виникла помилка при зчитуванні особистого ключа";

std::vector<std::pair<std::string, std::string>> libraries(const std::string& media) {
    return {{"Morlack.so", "Morlack.so"},          {"Tessaly.so", "Tessaly.so"},
            {"Ostrel.so", "Ostrel.so"},            {media, "Prusk.so"},
            {"fake:fake_quindar.so", "Quindar.so"}, {"fake:fake_halvit.so", "Halvit.so"},
            {"fake:scripted_qvdlg.so", "Qvdlg.so"}};
}

class KeyExportsTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_FALSE(media_test::mediaPki().empty());
        root_ = fs::temp_directory_path() / ("tarneya-media-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "a-stick");
        fs::create_directories(root_ / "b-card");
        ::setenv(PR_MEDIA_ROOT_ENV, root_.c_str(), 1);
        folder_ = std::make_unique<VeldanFolder>(libraries(GetParam()));
        putKey("a-stick", "director");
    }
    void TearDown() override {
        if (folder_) {
            folder_->fn<VdVoidFn>("VdFinalize")();
        }
        folder_.reset();
        ::unsetenv(PR_MEDIA_ROOT_ENV);
        fs::remove_all(root_);
        fs::remove_all(root_.parent_path() / (root_.filename().string() + "-storage"));
    }
    template <typename F> F sym(const char* name) {
        auto f = reinterpret_cast<F>(folder_->symbolOf("Qvdlg.so", name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // The work parameters name a storage folder that holds the certificates of these
    // entities of the PKI.
    void storageWith(const std::vector<std::string>& entities) {
        const fs::path storage = root_.parent_path() / (root_.filename().string() + "-storage");
        fs::remove_all(storage);
        fs::create_directories(storage);
        for (const std::string& entity : entities) {
            fs::copy_file(fs::path(media_test::mediaPki()) / (entity + ".cer"),
                          storage / (entity + ".cer"));
        }
        QvParametersRegistry writer(platform::registry::Root::CurrentUser, "");
        writeFullParameters(writer);
        Qv_FILE_STORAGE_PARAMETERS parameters;
        ASSERT_TRUE(writer.ReadSection(&parameters));
        parameters.Certificates = storage.string();
        parameters.AutoRefreshFlag = false;
        ASSERT_TRUE(writer.WriteSection(parameters));
    }
    void start(int32_t silent) {
        int32_t code = -1;
        ASSERT_EQ(folder_->fn<VdInitializeFn>("VdInitialize")(silent, &code, nullptr), 1) << code;
        // The dialogs library is loaded by the start.
        push_ = sym<ScriptedQvdlgPushFn>("ScriptedQvdlgPush");
        calls_ = sym<ScriptedQvdlgCallsFn>("ScriptedQvdlgCalls");
        unscripted_ = sym<ScriptedQvdlgUnscriptedFn>("ScriptedQvdlgUnscripted");
        ASSERT_TRUE(push_ && calls_ && unscripted_);
    }
    void putKey(const char* device, const std::string& entity) {
        auto bytes = pkiFile(entity + ".key");
        std::ofstream(keyFile(device), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    fs::path keyFile(const char* device) {
        return prusk::filePath((root_ / device).string(), PR_KEY_FILE);
    }
    static ScriptedAnswer answer(int32_t result, int32_t type = kFolder, int32_t device = 0,
                                 const char* key = "", const char* fresh = "",
                                 const char* medium = "") {
        ScriptedAnswer a = ScriptedAnswerOf(result);
        a.typeIndex = type;
        a.deviceIndex = device;
        std::strcpy(a.keyPassword, key);
        std::strcpy(a.newKeyPassword, fresh);
        std::strcpy(a.mediumPassword, medium);
        return a;
    }
    void push(const ScriptedAnswer& a) { push_(&a); }
    std::vector<std::string> callNames() {
        const ScriptedCall* calls = nullptr;
        std::vector<std::string> names;
        for (int32_t i = 0, n = calls_(&calls); i < n; ++i) {
            names.push_back(calls[i].name);
        }
        return names;
    }
    // The description of a code as the library gives it (UTF-8).
    std::string description(int32_t code) {
        char text[VD_ERROR_DESCR_MIN];
        folder_->fn<VdGetErrorDescrFn>("VdGetErrorDescr")(code, text);
        return platform::cp1251ToUtf8(text);
    }
    int32_t readWith(int32_t type, const char* keyPassword, int32_t* code,
                     const char* mediumPassword = "") {
        KeyMediaInfo media{};
        media.KMTypeIndex = type;
        std::strcpy(media.KeysPassword, keyPassword);
        std::strcpy(media.KMPassword, mediumPassword);
        return folder_->fn<VdReadPrivateKeyFn>("VdReadPrivateKey")(nullptr, &media, nullptr,
                                                                   nullptr, nullptr, nullptr,
                                                                   code, nullptr);
    }
    int32_t changePassword() { return folder_->fn<VdVoidFn>("VdChangePrivateKeyPassword")(); }

    fs::path root_;
    std::unique_ptr<VeldanFolder> folder_;
    ScriptedQvdlgPushFn push_ = nullptr;
    ScriptedQvdlgCallsFn calls_ = nullptr;
    ScriptedQvdlgUnscriptedFn unscripted_ = nullptr;
};

// The same cases over the real key-media library and over the test media's folder type.
INSTANTIATE_TEST_SUITE_P(Media, KeyExportsTest,
                         ::testing::Values("Prusk.so", "fake:fake_media.so"),
                         [](const auto& info) {
                             return std::string(info.param).find("fake") ? "Prusk" : "Fakes";
                         });

TEST_P(KeyExportsTest, ReadingFailsWithTheCodeOfTheStepThatFailed) {
    start(1);
    int32_t code = -1;
    EXPECT_EQ(readWith(kFolder, "wrong-password", &code), 0);
    EXPECT_EQ(code, 24);
    fs::remove(keyFile("a-stick"));
    EXPECT_EQ(readWith(kFolder, "director-password", &code), 0);
    EXPECT_EQ(code, 19);
    // A password the library cannot hold whole is refused, never cut.
    KeyMediaInfo media{};
    std::memset(media.KeysPassword, 'x', sizeof media.KeysPassword);
    EXPECT_EQ(folder_->fn<VdReadPrivateKeyFn>("VdReadPrivateKey")(
                  nullptr, &media, nullptr, nullptr, nullptr, nullptr, &code, nullptr),
              0);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(callNames(), std::vector<std::string>{"Initialize"}); // no dialog with media
}

TEST_P(KeyExportsTest, TheKeyIsReadWithItsCertificateFromTheStorage) {
    storageWith({"root-ca", "intermediate-ca", "director", "tsp"});
    putKey("b-card", "tsp");
    prompts::ScopedScriptedPrompts scripted;
    start(0); // interactive: the key stays although its status cannot be checked yet
    int32_t code = -1, stamp = -1;
    KeyMediaInfo media{};
    std::strcpy(media.KeysPassword, "director-password");
    auto read = folder_->fn<VdReadPrivateKeyFn>("VdReadPrivateKey");
    ASSERT_EQ(read(nullptr, &media, nullptr, &stamp, nullptr, nullptr, &code, nullptr), 1)
        << code;
    EXPECT_EQ(stamp, 0);
    EXPECT_TRUE(scripted->asked().isEmpty());
    // A key is held: the next read returns it without reading again.
    std::strcpy(media.KeysPassword, "wrong");
    EXPECT_EQ(read(nullptr, &media, nullptr, nullptr, nullptr, nullptr, &code, nullptr), 1);
    folder_->fn<VdVoidFn>("VdResetPrivateKey")();

    // A key of a time-stamp server is no end user's: 50, when reading it.
    scripted->answerButton(prompts::IdOk);
    media.KMDeviceIndex = 1;
    std::strcpy(media.KeysPassword, "tsp-password");
    char text[VD_ERROR_TEXT_MIN];
    EXPECT_EQ(read(nullptr, &media, nullptr, nullptr, nullptr, nullptr, &code, text), 0);
    EXPECT_EQ(code, 50);
    EXPECT_EQ(platform::cp1251ToUtf8(text).rfind(kReadPrefix, 0), 0u);
}

TEST_P(KeyExportsTest, AKeyWhoseCertificateIsNotInTheStorage) {
    storageWith({"root-ca", "intermediate-ca", "accountant"});
    start(1);
    int32_t code = -1;
    EXPECT_EQ(readWith(kFolder, "director-password", &code), 0);
    EXPECT_EQ(code, 51);
}

TEST_P(KeyExportsTest, AWrongPasswordInTheDialogAsksAgainAndACancelKeepsItsCode) {
    prompts::ScopedScriptedPrompts scripted;
    scripted->answerButton(prompts::IdOk);
    start(0);
    push(answer(1, kFolder, 0, "wrong-password"));
    push(answer(0));
    int32_t code = -1;
    char text[VD_ERROR_TEXT_MIN];
    EXPECT_EQ(folder_->fn<VdReadPrivateKeyFn>("VdReadPrivateKey")(
                  "Caption", nullptr, nullptr, nullptr, nullptr, nullptr, &code, text),
              0);
    EXPECT_EQ(code, 24);
    EXPECT_NE(platform::cp1251ToUtf8(text).find(description(24)), std::string::npos);
    ASSERT_EQ(scripted->asked().size(), 1);
    EXPECT_NE(scripted->asked()[0].text.toStdString().find(".\nОпис помилки: "), std::string::npos);
    EXPECT_EQ(callNames(), (std::vector<std::string>{"Initialize", "ShowReadPKDialog",
                                                     "ShowStateWindow", "HideStateWindow",
                                                     "ShowReadPKDialog"}));
    const ScriptedCall* calls = nullptr;
    calls_(&calls);
    EXPECT_STREQ(calls[1].caption, "Caption");
    EXPECT_EQ(calls[1].keyPasswordAsked, 1);
    EXPECT_EQ(calls[2].picture, 7);
}

TEST_P(KeyExportsTest, ChangingThePasswordMakesTheOldOneFailAndTheNewOneOpen) {
    prompts::ScopedScriptedPrompts scripted;
    start(0);
    push(answer(1, kFolder, 0, "director-password", "new-password"));
    ASSERT_EQ(changePassword(), 1);
    EXPECT_EQ(fs::status(keyFile("a-stick")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    int32_t code = -1;
    scripted->answerButton(prompts::IdOk);
    EXPECT_EQ(readWith(kFolder, "director-password", &code), 0);
    EXPECT_EQ(code, 24);
    // The new password opens it: a second change from it goes through.
    push(answer(1, kFolder, 0, "new-password", "third-password"));
    EXPECT_EQ(changePassword(), 1);
    // The old one no longer does: the change fails with a box, the key stays as it is.
    scripted->answerButton(prompts::IdOk);
    push(answer(1, kFolder, 0, "new-password", "fourth-password"));
    EXPECT_EQ(changePassword(), 0);
    ASSERT_EQ(scripted->asked().size(), 2);
    EXPECT_NE(scripted->asked()[1].text.toStdString().find(description(33)), std::string::npos);
    EXPECT_EQ(unscripted_(), 0);
}

// Only the test media fail half-way through a write.
class FaultyMediaTest : public KeyExportsTest {};
INSTANTIATE_TEST_SUITE_P(Media, FaultyMediaTest, ::testing::Values("fake:fake_media.so"));

TEST_P(FaultyMediaTest, AWriteThatFailsHalfWayLeavesTheOldKeyReadable) {
    prompts::ScopedScriptedPrompts scripted;
    scripted->answerButton(prompts::IdOk);
    start(0);
    const auto before = pkiFile("director.key");
    push(answer(1, kFaulty, 0, "director-password", "new-password"));
    EXPECT_EQ(changePassword(), 0);
    ASSERT_EQ(scripted->asked().size(), 1);
    EXPECT_NE(scripted->asked()[0].text.toStdString().find(description(20)), std::string::npos);
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(root_ / "a-stick")) {
        left.push_back(entry.path().filename());
    }
    EXPECT_EQ(left, std::vector<fs::path>{"Key-6.dat"});
    // The old container is whole and opens with the old password.
    push(answer(1, kFolder, 0, "director-password", "new-password"));
    EXPECT_EQ(changePassword(), 1);
}

TEST_P(KeyExportsTest, DestroyingAndBackingUp) {
    prompts::ScopedScriptedPrompts scripted;
    start(0);
    // Backup from the first folder to the second, which holds no key yet.
    push(answer(1, kFolder, 0));
    push(answer(1, kFolder, 1));
    ASSERT_EQ(folder_->fn<VdVoidFn>("VdBackupPrivateKey")(), 1);
    std::ifstream copy(keyFile("b-card"), std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(copy), {}),
              pkiFile("director.key"));
    // Again: the destination holds a key now, and the operator keeps it.
    scripted->answerButton(prompts::IdNo);
    push(answer(1, kFolder, 0));
    push(answer(1, kFolder, 1));
    EXPECT_EQ(folder_->fn<VdVoidFn>("VdBackupPrivateKey")(), 0);
    EXPECT_EQ(scripted->asked().size(), 1);

    if (std::string(GetParam()).find("fake") != std::string::npos) {
        // A protected medium keeps its key inside: no backup from it, the source is asked
        // again (and cancelled here).
        scripted->answerButton(prompts::IdOk);
        push(answer(1, kProtected, 0, "", "", "module-pin"));
        push(answer(0));
        EXPECT_EQ(folder_->fn<VdVoidFn>("VdBackupPrivateKey")(), 0);
        ASSERT_EQ(scripted->asked().size(), 2);
        EXPECT_EQ(scripted->asked()[1].text.toStdString(),
                  "Резервне копіювання з захищеного носія ключової інформації не можливе");
        EXPECT_EQ(scripted->asked()[1].flags, prompts::MbOk | prompts::MbIconWarning);
        scripted->clear();
        // A medium that cannot erase: 21, and the key stays.
        scripted->answerButton(prompts::IdOk);
        push(answer(1, kFixed, 1));
        EXPECT_EQ(folder_->fn<VdVoidFn>("VdDestroyPrivateKey")(), 0);
        EXPECT_TRUE(fs::exists(keyFile("b-card")));
        ASSERT_EQ(scripted->asked().size(), 1);
        EXPECT_NE(scripted->asked()[0].text.toStdString().find(description(21)),
                  std::string::npos);
    }
    push(answer(1, kFolder, 1));
    EXPECT_EQ(folder_->fn<VdVoidFn>("VdDestroyPrivateKey")(), 1);
    EXPECT_FALSE(fs::exists(keyFile("b-card")));
    EXPECT_TRUE(fs::exists(keyFile("a-stick")));
    // Cancelled: nothing happens and nothing is said.
    push(answer(0));
    EXPECT_EQ(folder_->fn<VdVoidFn>("VdDestroyPrivateKey")(), 0);
    EXPECT_TRUE(fs::exists(keyFile("a-stick")));
    EXPECT_EQ(unscripted_(), 0);
}

TEST_P(KeyExportsTest, MediaParametersOnlyAsked) {
    start(1);
    KeyMediaInfo media;
    std::memset(&media, 0x55, sizeof media);
    push(answer(1, kPassword, 1, "key", "", "medium"));
    ASSERT_EQ(folder_->fn<VdGetPrivateKeyMediaFn>("VdGetPrivateKeyMedia")("Title", &media), 1);
    EXPECT_EQ(media.KMTypeIndex, kPassword);
    EXPECT_EQ(media.KMDeviceIndex, 1);
    EXPECT_STREQ(media.KeysPassword, "key");
    EXPECT_STREQ(media.KMPassword, "medium");
    std::memset(&media, 0x55, sizeof media);
    push(answer(0));
    EXPECT_EQ(folder_->fn<VdGetPrivateKeyMediaFn>("VdGetPrivateKeyMedia")("Title", &media), 0);
    KeyMediaInfo zero{};
    EXPECT_EQ(std::memcmp(&media, &zero, sizeof media), 0);
}

// A key on a protected medium: the medium stays open while the key is held, and goes
// with it.
TEST_P(FaultyMediaTest, AProtectedMediumIsClosedWhenTheHeldKeyGoes) {
    storageWith({"root-ca", "intermediate-ca", "director"});
    start(0);
    folder_->takeLog();
    int32_t code = -1;
    ASSERT_EQ(readWith(kProtected, "director-password", &code, "module-pin"), 1) << code;
    EXPECT_EQ(folder_->takeLog(), (std::vector<std::string>{"close protected module",
                                                            "release protected module"}));
    folder_->fn<VdVoidFn>("VdResetPrivateKey")();
    EXPECT_EQ(folder_->takeLog(), (std::vector<std::string>{"close protected module",
                                                            "release protected module"}));
    // Read again and left held: the stop of the library closes it.
    ASSERT_EQ(readWith(kProtected, "director-password", &code, "module-pin"), 1) << code;
    folder_->takeLog();
    folder_->fn<VdVoidFn>("VdFinalize")();
    std::vector<std::string> log = folder_->takeLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "close protected module");
    EXPECT_EQ(log[1], "release protected module");
}

} // namespace
