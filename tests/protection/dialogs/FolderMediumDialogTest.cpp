// The three pieces that read a key together, each the real one: the read-key dialog of the
// dialogs library (played by the scripted runner) lists the folder media of the build's
// Prusk.so, the operator picks the medium that holds the key and types its password, and
// the protection library's key operations open the key with what the dialog returned.
#include "tests/dialogs/keys/KeyDialogCalls.h"
#include "tests/protection/media/MediaPki.h"

#include "TestPki.h"
#include "outside/prusk/FolderMedia.h"
#include "protection/media/KeyMedia.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using testkit::find;

class FolderMediumDialogTest : public QObject {
    Q_OBJECT
    QTemporaryDir media_;
    void* prusk_ = nullptr;
    KeyMediaInterface interface_{};
    std::unique_ptr<keytests::StartedLibrary> library_;

    std::string device(const char* name) const {
        return (fs::path(media_.path().toStdString()) / name).string();
    }

private slots:
    void initTestCase() {
        fs::create_directories(device("a-stick"));
        fs::create_directories(device("b-card"));
        const auto key = media_test::pkiFile("director.key");
        std::ofstream(prusk::filePath(device("b-card"), PR_KEY_FILE), std::ios::binary)
            .write(reinterpret_cast<const char*>(key.data()), static_cast<std::streamsize>(key.size()));
        qputenv(PR_MEDIA_ROOT_ENV, media_.path().toUtf8());
        prusk_ = ::dlopen(PROJECT_BIN_DIR "/Prusk.so", RTLD_NOW | RTLD_LOCAL);
        QVERIFY(prusk_);
        interface_.EnumMediaTypes =
            reinterpret_cast<decltype(interface_.EnumMediaTypes)>(::dlsym(prusk_, "PrEnumDeviceTypes"));
        interface_.OpenMediaType =
            reinterpret_cast<decltype(interface_.OpenMediaType)>(::dlsym(prusk_, "PrGetInterface"));
        QVERIFY(interface_.EnumMediaTypes && interface_.OpenMediaType);
        library_ = std::make_unique<keytests::StartedLibrary>();
        library_->forgetChoice();
    }
    void cleanupTestCase() {
        library_.reset();
        ::dlclose(prusk_);
        qunsetenv(PR_MEDIA_ROOT_ENV);
    }

    void theDialogsChoiceOpensTheKey() {
        testkit::ScopedRunner runner;
        runner->then([this](QDialog& d) {
            auto* media = find<QComboBox>(d, "KMNameComboBox");
            QCOMPARE(media->count(), 2);
            QCOMPARE(media->itemText(1).toStdString(), device("b-card"));
            // A folder takes no password: the field is off, whatever is typed elsewhere.
            QVERIFY(!find<QLineEdit>(d, "KMPasswordEdit")->isEnabled());
            media->setCurrentIndex(1);
            testkit::type(d, "KeysPasswordEdit", QStringLiteral("director-password"));
            testkit::screenshot(d, QStringLiteral("read-key-folder-medium"));
            testkit::click(d, "ExecuteButton");
        });
        int32_t type = -1, index = -1;
        char medium[64] = "#", key[64] = "";
        QCOMPARE(QvdlgShowReadPKDialog(&interface_, &type, &index, medium, key, 0, 0, nullptr,
                                       nullptr),
                 1);
        QVERIFY(runner->allStepsUsed());
        QCOMPARE(type, 0);
        QCOMPARE(index, 1);
        QCOMPARE(medium, "");
        QCOMPARE(key, "director-password");

        testca::Environment env;
        std::string error;
        QVERIFY2(env.open(PROJECT_BIN_DIR, 1, error), error.c_str());
        VdCryptoProvider* provider = env.provider(); // as the library has it: no seeded device
        provider->ops->SetKeyDevice(provider, nullptr);
        provider->ops->SetRandomSource(provider, nullptr);
        veldan::media::KeyMedia keys(interface_, env.engine(), env.provider());
        veldan::media::KeyHandle held;
        QCOMPARE(keys.readKeyWithCertificate({type, index, medium}, key, nullptr, held, nullptr), 0);
        QVERIFY(held.key());
    }
};

QTEST_MAIN(FolderMediumDialogTest)
#include "FolderMediumDialogTest.moc"
