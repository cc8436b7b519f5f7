// The crypto manager over the build's own Veldan.so, copied with its outside libraries into
// a folder of each test's own: the real primitives and key-container library, the real
// key-media library on folder media holding keys of the test PKI, and the scripted dialogs
// library answering the key dialog. What the client relies on: the 23 exports resolve by
// their names, the library starts interactive, a key is read through its dialog with the
// caption the client gives, a seal's key says so, a cancel comes back as code 0 without a
// text, and a failure's one-line text stays the last error through calls that never reach
// the library or fail without a text.
#include "client/services/core/Factories.h"
#include "client/services/core/Stream.h"
#include "client/services/protection/Crypto.h"
#include "client/services/protection/CryptoManager.h"
#include "tests/client/ClientTestRoot.h"
#include "tests/client/services/protection/VeldanFolder.h"
#include "tests/dialogs/FullParameters.h"
#include "tests/protection/media/MediaPki.h"

#include "outside/prusk/FolderMedia.h"
#include "outside/prusk/Prusk.h"
#include "platform/Cp1251.h"
#include "platform/RegistryStore.h"
#include "platform/qt/ScriptedPrompts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

namespace {

namespace fs = std::filesystem;

class CryptoManagerOverVeldanTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(media_test::mediaPki().empty());
        ASSERT_TRUE(folder_.isValid());
        ASSERT_EQ(veldan_.Install(folder_.path()), QString());

        // Two devices of the folder media: the director's key and the seal's.
        media_ = fs::path(folder_.path().toStdString()) / "media";
        putKey("a-stick", "director");
        putKey("b-stick", "enterprise-seal");
        ::setenv(PR_MEDIA_ROOT_ENV, media_.c_str(), 1);

        // The work parameters name a storage that holds the chain and both certificates.
        const fs::path storage = media_.parent_path() / "storage";
        fs::create_directories(storage);
        for (const char* entity : {"root-ca", "intermediate-ca", "director", "enterprise-seal"}) {
            fs::copy_file(fs::path(media_test::mediaPki()) / (std::string(entity) + ".cer"),
                          storage / (std::string(entity) + ".cer"));
        }
        QvParametersRegistry writer(platform::registry::Root::CurrentUser, "");
        writeFullParameters(writer);
        Qv_FILE_STORAGE_PARAMETERS parameters;
        ASSERT_TRUE(writer.ReadSection(&parameters));
        parameters.Certificates = storage.string();
        parameters.AutoRefreshFlag = false;
        ASSERT_TRUE(writer.WriteSection(parameters));
    }
    void TearDown() override {
        manager_.reset();
        FinalizeFactories();
        DoneCrypto();
        ::unsetenv(PR_MEDIA_ROOT_ENV);
    }
    void putKey(const char* device, const std::string& entity) {
        fs::create_directories(media_ / device);
        fs::copy_file(fs::path(media_test::mediaPki()) / (entity + ".key"),
                      prusk::filePath((media_ / device).string(), PR_KEY_FILE));
    }
    TCryptoManager& Manager() {
        if (!manager_) {
            manager_ = std::make_unique<TCryptoManager>();
        }
        return *manager_;
    }
    void Answer(bool Confirmed, int32_t Device = 0, const char* Password = "") {
        veldan_.Answer(Confirmed, Device, Password);
    }
    int KeyDialogs() { return int(veldan_.KeyCaptions().size()); }
    std::string LastKeyCaption() {
        const QStringList captions = veldan_.KeyCaptions();
        return captions.isEmpty() ? std::string() : captions.last().toStdString();
    }

    TClientTestRoot root_; // the registry of the work parameters lives below it
    QTemporaryDir folder_;
    TVeldanFolder veldan_;
    fs::path media_;
    std::unique_ptr<TCryptoManager> manager_;
};

TEST_F(CryptoManagerOverVeldanTest, KeysAreReadThroughTheLibrarysDialogWithTheClientsCaption) {
    prompts::ScopedScriptedPrompts scripted;
    // The key's status cannot be checked offline (the check dialog is not scripted and
    // cancels): the library asks whether to go on without it.
    for (int i = 0; i < 4; ++i) {
        scripted->answerButton(prompts::IdYes);
    }
    Manager();
    Answer(true, 0, "director-password");
    TCertOwnerInfo info;
    ASSERT_TRUE(Manager().ReadPrivateKey(info, QStringLiteral("Зчитати ключ директора")))
        << Manager().GetLastErrorText().toStdString();
    EXPECT_EQ(LastKeyCaption(), "Зчитати ключ директора");
    EXPECT_FALSE(info.Stamp);

    // The next read drops the held key first: the dialog comes again, now for the seal.
    Answer(true, 1, "enterprise-seal-password");
    ASSERT_TRUE(Manager().ReadPrivateKey(info, QStringLiteral("Зчитати ключ цифрової печатки")))
        << Manager().GetLastErrorText().toStdString();
    EXPECT_EQ(LastKeyCaption(), "Зчитати ключ цифрової печатки");
    EXPECT_TRUE(info.Stamp);
    EXPECT_EQ(KeyDialogs(), 2);
}

TEST_F(CryptoManagerOverVeldanTest, ACancelledDialogAndTheLastErrorThroughCallsThatSayNothing) {
    prompts::ScopedScriptedPrompts scripted;
    for (int i = 0; i < 4; ++i) {
        scripted->answerButton(prompts::IdOk); // the library's own failure boxes
    }
    Manager();
    Answer(false);
    EXPECT_FALSE(Manager().ReadPrivateKey(QStringLiteral("Зчитати ключ підприємця")));
    EXPECT_EQ(Manager().GetLastErrorCode(), 0);
    EXPECT_EQ(Manager().GetLastErrorText(), QString());

    // No key is held: signing fails with the library's one-line text and its code.
    EXPECT_EQ(Manager().Sign(StreamFromBytes("<report/>")), nullptr);
    const QString failure = Manager().GetLastErrorText();
    const int32_t code = Manager().GetLastErrorCode();
    EXPECT_NE(code, 0);
    EXPECT_TRUE(failure.contains(QStringLiteral(". Опис помилки: "))) << failure.toStdString();
    EXPECT_FALSE(failure.contains(QLatin1Char('\n')));

    // An empty report never reaches the library; a code without a stored gateway
    // certificate fails without a text of its own. The failure above stays.
    EXPECT_EQ(Manager().Sign(StreamFromBytes(QByteArray())), nullptr);
    EXPECT_EQ(Manager().Encrypt(QStringLiteral("CN=Gateway"), StreamFromBytes(QByteArray())), nullptr);
    TCertOwnerInfo gateway;
    EXPECT_FALSE(Manager().FindCertificateByCode(QStringLiteral("20000002"), gateway));
    EXPECT_EQ(Manager().GetLastErrorText(), failure);
    EXPECT_EQ(Manager().GetLastErrorCode(), code);
}

TEST_F(CryptoManagerOverVeldanTest, TheManagerStopsAndUnloadsTheLibraryAndALaterOneStartsItAgain) {
    Manager();
    ASSERT_NE(CryptoFunctions(), nullptr);
    manager_.reset();
    EXPECT_EQ(CryptoFunctions(), nullptr);
    const QByteArray path = QFile::encodeName(folder_.filePath(QStringLiteral("Veldan.so")));
    EXPECT_EQ(::dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    Manager(); // started anew: its state from before is gone with the module
    EXPECT_NE(CryptoFunctions(), nullptr);
}

} // namespace
