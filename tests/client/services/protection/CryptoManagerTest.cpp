// The crypto manager over a scripted protection library (FakeVeldan.c) copied as Veldan.so
// into a folder of each test's own: loading by absolute path and what a missing library or
// export does, the failed start, the rule that an empty stream never reaches the library,
// the arguments of each operation, the last error, texts cut at the end of their buffers,
// and that every buffer and record the library hands out is released.
#include "client/services/core/Factories.h"
#include "client/services/core/Stream.h"
#include "client/services/core/Utils.h"
#include "client/services/protection/Crypto.h"
#include "client/services/protection/CryptoManager.h"
#include "tests/client/services/protection/FakeVeldan.h"

#include "platform/Cp1251.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <functional>

namespace {

// The tests work from both ends of one module: Install opens the copied fake and returns a pointer
// to its state, the test scripts results there, and then TCryptoManager is driven and its answers
// are compared with the arguments and counters the fake recorded. Scripting has to come before the
// first Manager() call when it concerns the start, because constructing the manager loads and
// initializes the library. Texts cross the library boundary in CP1251, so scripted and recorded
// Ukrainian strings are converted here before they are compared or copied. The fixture's own
// handle keeps the state readable after the manager has let the library go.
std::string Ansi(const char* Utf8) {
    return platform::utf8ToCp1251(Utf8);
}

class CryptoManagerTest : public ::testing::Test {
protected:
    // The folder is set before any manager exists, since the constructor already looks for the
    // library there.
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        SetCryptoLibraryFolder(folder_.path());
    }
    // The order matters: the manager and the factories let go while the module is still mapped,
    // and only then is the fixture's own handle closed. The folder setting is withdrawn last
    // because folder_ is deleted together with the fixture.
    void TearDown() override {
        manager_.reset();
        FinalizeFactories();
        DoneCrypto();
        if (handle_) {
            ::dlclose(handle_);
        }
        SetCryptoLibraryFolder(QString());
    }
    QString LibraryPath() const { return folder_.filePath(QStringLiteral("Veldan.so")); }
    // Puts the fake into the folder as Veldan.so and holds it loaded for the test, so that
    // its state can be scripted before the manager loads the same module.
    FakeVeldanState* Install(const char* Fake = "fake_veldan.so") {
        // EXPECT is used because ASSERT needs a function returning void. QFile::copy does not
        // overwrite, so a second Install in the same test would fail here.
        EXPECT_TRUE(QFile::copy(QStringLiteral(FAKE_VELDAN_DIR "/") + QLatin1String(Fake), LibraryPath()));
        handle_ = ::dlopen(QFile::encodeName(LibraryPath()).constData(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle_, nullptr) << ::dlerror();
        // The returned pointer leads into the module's own data, so it is good only while handle_
        // keeps the module loaded, that is until TearDown.
        auto state = reinterpret_cast<FakeVeldanStateFn>(::dlsym(handle_, "FakeVeldanState_"));
        return state ? state() : nullptr;
    }
    bool LoadedNow() const {
        // RTLD_NOLOAD gives a handle only when the module is already resident, but that handle
        // counts as a reference. Without the dlclose below the probe itself would keep the library
        // loaded.
        void* h = ::dlopen(QFile::encodeName(LibraryPath()).constData(), RTLD_NOW | RTLD_NOLOAD);
        if (h) {
            ::dlclose(h);
        }
        return h != nullptr;
    }
    // The manager is made on first use, which leaves a test time to install the fake and script
    // its start.
    TCryptoManager& Manager() {
        if (!manager_) {
            manager_ = std::make_unique<TCryptoManager>();
        }
        return *manager_;
    }

    QTemporaryDir folder_;
    // Stays null in a test that copies a library by hand or uses none; TearDown then has nothing
    // to close.
    void* handle_ = nullptr;
    std::unique_ptr<TCryptoManager> manager_;
};

IStreamPtr Bytes(const QByteArray& Data) {
    return StreamFromBytes(Data);
}

TEST_F(CryptoManagerTest, AMissingLibraryRaisesAndALaterFirstUseLoadsItAgain) {
    // The first call must throw without leaving a half-made manager behind, or the later
    // GetCryptoManager() could not succeed once the library is there.
    try {
        GetCryptoManager();
        FAIL() << "no library, yet a manager";
    } catch (const EClientError& Error) {
        EXPECT_EQ(Error.message(), QStringLiteral("Can not load crypto library."));
    }
    EXPECT_EQ(CryptoFunctions(), nullptr);
    FakeVeldanState* fake = Install();
    ASSERT_NE(fake, nullptr);
    ICryptoManagerPtr manager = GetCryptoManager();
    ASSERT_NE(manager, nullptr);
    // Opening the fake in Install does not call VdInitialize, so the single count belongs to the
    // second GetCryptoManager().
    EXPECT_EQ(fake->initialize, 1);
    EXPECT_EQ(fake->lastInitSilent, 0); // interactive
    // Both the local pointer and the factories' side are let go before the count is read. The
    // state can still be read at this point because handle_ holds the module.
    manager.reset();
    FinalizeFactories();
    EXPECT_EQ(fake->finalize, 1);
    EXPECT_EQ(CryptoFunctions(), nullptr);
}

TEST_F(CryptoManagerTest, ALibraryWithoutOneExportCountsAsAbsentAndIsNotKeptLoaded) {
    // Copied by hand instead of through Install: a handle held by the fixture would make
    // LoadedNow() true whatever the loader does.
    ASSERT_TRUE(QFile::copy(QStringLiteral(FAKE_VELDAN_DIR "/fake_veldan_incomplete.so"), LibraryPath()));
    EXPECT_FALSE(LoadCryptoLibrary());
    EXPECT_FALSE(LoadedNow());
    // The constructor takes the same path as LoadCryptoLibrary, so it is checked separately that
    // its exception leaves no module behind either.
    EXPECT_THROW(TCryptoManager(), EClientError);
    EXPECT_FALSE(LoadedNow());
}

TEST_F(CryptoManagerTest, OnlyTheProgramsFolderIsLookedIn) {
    // No Veldan.so in the folder, one in the working folder: still absent.
    Install();
    // Install has put the library one level up, so the configured folder "other" is empty while
    // the working folder holds a complete Veldan.so.
    const QString elsewhere = folder_.filePath(QStringLiteral("other"));
    QDir().mkpath(elsewhere);
    SetCryptoLibraryFolder(elsewhere);
    // The working folder belongs to the whole process. It is put back after an EXPECT, which does
    // not leave the test early, so later tests start from the usual place.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(folder_.path());
    EXPECT_FALSE(LoadCryptoLibrary());
    QDir::setCurrent(cwd);
}

TEST_F(CryptoManagerTest, AFailedStartRaisesTheLibrarysTextCutAtItsBufferAndUnloads) {
    FakeVeldanState* fake = Install();
    fake->initResult = 0;
    fake->initCode = 3;
    std::strcpy(fake->initText, Ansi("Помилка завантаження бібліотеки. Опис помилки: немає файлу").c_str());
    try {
        TCryptoManager manager;
        FAIL();
    } catch (const EClientError& Error) {
        EXPECT_EQ(Error.message(), QStringLiteral("Помилка завантаження бібліотеки. Опис помилки: немає файлу"));
    }
    // A constructor that throws gets no destructor call, so this one finalize has to come from the
    // failure path of the start itself.
    EXPECT_EQ(fake->finalize, 1);
    EXPECT_EQ(CryptoFunctions(), nullptr);

    // The fake now fills the whole text buffer with 'x'. The manager must stop at the buffer's
    // length, since looking for a NUL would run past its end.
    fake->initFill = 1; // 1025 bytes without a NUL
    try {
        TCryptoManager manager;
        FAIL();
    } catch (const EClientError& Error) {
        EXPECT_EQ(Error.message(), QString(1025, QLatin1Char('x')));
    }
}

TEST_F(CryptoManagerTest, EmptyStreamsNeverReachTheLibraryAndLeaveTheLastError) {
    FakeVeldanState* fake = Install();
    fake->protectResult = 0;
    fake->protectCode = 35;
    std::strcpy(fake->protectText, Ansi("Виникла помилка при підписі даних. Опис помилки: підпис невірний").c_str());
    // Plants a known last error, code 35 with its text, so that the empty calls below have
    // something they could wrongly overwrite.
    EXPECT_EQ(Manager().Sign(Bytes("report")), nullptr);
    const int calls = fake->protect;
    const IStreamPtr empty = CreateMemoryStream();
    TProtectDataInfo info;
    // Starts as a real stream so that the check for null below proves Verify cleared it even
    // though the call went no further.
    IStreamPtr certificate = Bytes("old");
    EXPECT_EQ(Manager().Sign(empty), nullptr);
    EXPECT_EQ(Manager().Encrypt(QStringLiteral("CN=Gateway"), empty), nullptr);
    EXPECT_EQ(Manager().Decrypt(empty, nullptr), nullptr);
    EXPECT_EQ(Manager().Verify(empty), nullptr);
    EXPECT_EQ(Manager().Verify(empty, info, certificate), nullptr);
    // A null stream is treated like an empty one: no result, no call and no new error.
    EXPECT_EQ(Manager().Sign(nullptr), nullptr);
    EXPECT_EQ(certificate, nullptr); // cleared before anything else
    EXPECT_EQ(fake->protect, calls);
    EXPECT_EQ(Manager().GetLastErrorText(),
              QStringLiteral("Виникла помилка при підписі даних. Опис помилки: підпис невірний"));
    EXPECT_EQ(Manager().GetLastErrorCode(), 35);
}

TEST_F(CryptoManagerTest, TheLastFailureStaysThroughLaterSuccesses) {
    FakeVeldanState* fake = Install();
    fake->protectResult = 0;
    fake->protectCode = 50;
    fake->protectFill = 1; // the library's text runs to the end of the buffer
    EXPECT_EQ(Manager().Sign(Bytes("report")), nullptr);
    EXPECT_EQ(Manager().GetLastErrorText(), QString(1025, QLatin1Char('x')));
    // Only the result is switched; protectCode and protectFill keep their values, and the fake
    // uses them on failure alone. The manager's 50 and its 1025 characters are therefore left from
    // the first call.
    fake->protectResult = 1;
    const IStreamPtr signedData = Manager().Sign(Bytes("report"));
    ASSERT_NE(signedData, nullptr);
    EXPECT_EQ(StreamBytes(signedData), QByteArray("S(report)"));
    // The result is handed over rewound, so a caller can read it from the start at once.
    EXPECT_EQ(signedData->GetPosition(), 0);
    EXPECT_EQ(Manager().GetLastErrorCode(), 50);
    EXPECT_EQ(Manager().GetLastErrorText().size(), 1025);
    EXPECT_EQ(fake->liveBuffers, 0);

    // A success without a result is no success: nothing empty is handed on as protected.
    fake->protectNoOutput = 1;
    EXPECT_EQ(Manager().Sign(Bytes("report")), nullptr);
    // Here the last error does change: the library reported none, so the manager puts its own code
    // and text in place of 50.
    EXPECT_EQ(Manager().GetLastErrorCode(), VdUnknownError);
    EXPECT_FALSE(Manager().GetLastErrorText().isEmpty());
}

TEST_F(CryptoManagerTest, EachOperationPassesItsFlagsAndArguments) {
    FakeVeldanState* fake = Install();
    struct Case {
        const char* name;
        std::function<IStreamPtr(TCryptoManager&)> call;
        // Encrypt's 0x09 and Sign's 0x03 share the 0x01 bit, which makes the fake wrap the data;
        // 0x08 turns the wrapping from "S(" to "E(". Decrypt's 0x08 and Verify's 0x22 lack 0x01,
        // so the fake unwraps.
        int32_t flags;
        // Whether the call must hand the library a place for the record and for the signer's
        // certificate. The short Verify passes both as well, though its caller asks for neither.
        bool info, signer;
        QByteArray result;
    };
    // Declared outside the table because the "verify" row captures them by reference and writes to
    // them when the loop calls it.
    TProtectDataInfo info;
    IStreamPtr certificate;
    const Case cases[] = {
        {"encrypt", [](TCryptoManager& m) { return m.Encrypt(QStringLiteral("CN=Шлюз, O=Тавір"), Bytes("r")); }, 0x09,
         false, false, "E(r)"},
        {"sign", [](TCryptoManager& m) { return m.Sign(Bytes("r")); }, 0x03, false, false, "S(r)"},
        {"decrypt", [](TCryptoManager& m) { return m.Decrypt(Bytes("E(r)"), Bytes("ignored")); }, 0x08, true, false,
         "r"},
        {"verify", [&](TCryptoManager& m) { return m.Verify(Bytes("S(r)"), info, certificate); }, 0x22, true, true,
         "r"},
        {"verify plain", [](TCryptoManager& m) { return m.Verify(Bytes("S(r)")); }, 0x22, true, true, "r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IStreamPtr out = c.call(Manager());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(StreamBytes(out), c.result);
        EXPECT_EQ(fake->lastFlags, c.flags);
        EXPECT_EQ(fake->lastInfoGiven != 0, c.info);
        EXPECT_EQ(fake->lastSignerGiven != 0, c.signer);
        EXPECT_TRUE(fake->lastOutNullOnEntry); // no detached content
        // Checked after each row, so a leak is reported under the operation that caused it. Verify
        // is the fullest case, with a content buffer, a certificate buffer and a signer record to
        // release.
        EXPECT_EQ(fake->liveBuffers, 0);
        EXPECT_EQ(fake->liveOwners, 0);
    }
    // Repeated because the rows after "encrypt" have overwritten the recorded recipient.
    Manager().Encrypt(QStringLiteral("CN=Шлюз, O=Тавір"), Bytes("r"));
    EXPECT_EQ(std::string(fake->lastRecipient), Ansi("CN=Шлюз, O=Тавір"));
    Manager().Sign(Bytes("r"));
    // The fake records a null recipient as an empty string too, so this accepts either from Sign.
    EXPECT_EQ(std::string(fake->lastRecipient), "");
}

TEST_F(CryptoManagerTest, VerifyGivesTheContentTheSignersCertificateAndTheMomentOfTheCall) {
    FakeVeldanState* fake = Install();
    TProtectDataInfo info;
    IStreamPtr certificate;
    // A second of slack on each side keeps the comparison from failing when the conversion of
    // info.Time drops fractions of a second.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const IStreamPtr content = Manager().Verify(Bytes("S(report)"), info, certificate);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(StreamBytes(content), QByteArray("report"));
    ASSERT_NE(certificate, nullptr);
    EXPECT_EQ(certificate->GetPosition(), 0);
    EXPECT_EQ(StreamBytes(certificate), QByteArray("\x30\x03\x02\x01\x07", 5));
    EXPECT_TRUE(info.Signed);
    EXPECT_FALSE(info.Encrypted);
    EXPECT_TRUE(info.Filled);
    EXPECT_TRUE(info.bTimeAvail);
    EXPECT_TRUE(info.bTimeStamp);
    EXPECT_EQ(info.CA, QStringLiteral("CN=Test CA"));
    EXPECT_EQ(info.Serial, QStringLiteral("0A1B"));
    EXPECT_EQ(info.ClientEDRPOUCode, QStringLiteral("12345678"));
    EXPECT_EQ(info.ClientDRFOCode, QStringLiteral("1234567890"));
    const QDateTime time = FromDateTime(info.Time);
    EXPECT_GE(time, before);
    EXPECT_LE(time, after); // the library's year 2001 is not taken over
    EXPECT_EQ(fake->liveBuffers, 0);
    EXPECT_EQ(fake->liveOwners, 0);
}

TEST_F(CryptoManagerTest, ReadingAKey) {
    FakeVeldanState* fake = Install();
    // A failure before: the text is emptied when a read starts, the code is what the read says.
    fake->protectResult = 0;
    fake->protectCode = 35;
    std::strcpy(fake->protectText, "failed");
    // Leaves code 35 and the text "failed" behind, so that the zero code and empty text after the
    // cancelled read are seen to be new.
    Manager().Sign(Bytes("r"));

    fake->readResult = 0; // the operator cancelled: 0, code 0, no text
    TCertOwnerInfo info;
    EXPECT_FALSE(Manager().ReadPrivateKey(info, QStringLiteral("Зчитати ключ директора")));
    EXPECT_EQ(Manager().GetLastErrorCode(), 0);
    EXPECT_EQ(Manager().GetLastErrorText(), QString());
    EXPECT_TRUE(fake->resetBeforeRead); // the key held so far went first
    EXPECT_EQ(std::string(fake->lastCaption), Ansi("Зчитати ключ директора"));

    // The result is still 0, but with a code and a text it now counts as a failure and becomes the
    // last error, unlike the cancel above.
    fake->readCode = 24;
    std::strcpy(fake->readText, Ansi("Виникла помилка при зчитуванні особистого ключа. Опис помилки: пароль").c_str());
    EXPECT_FALSE(Manager().ReadPrivateKey(QStringLiteral("Зчитати ключ")));
    EXPECT_EQ(Manager().GetLastErrorCode(), 24);
    EXPECT_TRUE(Manager().GetLastErrorText().endsWith(QStringLiteral("пароль")));

    fake->readResult = 1;
    fake->readStamp = 1;
    ASSERT_TRUE(Manager().ReadPrivateKey(info, QStringLiteral("Зчитати ключ цифрової печатки")));
    EXPECT_TRUE(info.Filled);
    EXPECT_TRUE(info.Stamp);
    EXPECT_EQ(info.KeySerial, QStringLiteral("5A3C"));
    EXPECT_EQ(info.Client, QStringLiteral("CN=Owner, O=Firm"));
    EXPECT_EQ(info.ClientTitle, QStringLiteral("Director"));
    EXPECT_EQ(info.CertAuthCN, QStringLiteral("Test CA"));
    EXPECT_EQ(fake->liveOwners, 0);

    // A key identifier that fills its 65 bytes is cut there; an unfilled record gives no texts.
    fake->readKeyFill = 1;
    // The fake leaves the owner record untouched now, while info still holds the texts of the
    // previous read. Empty fields therefore show that the manager replaced them.
    fake->readFilled = 0;
    ASSERT_TRUE(Manager().ReadPrivateKey(info, QStringLiteral("Зчитати ключ")));
    EXPECT_EQ(info.KeySerial, QString(65, QLatin1Char('x')));
    EXPECT_FALSE(info.Filled);
    EXPECT_TRUE(info.Client.isEmpty());
    EXPECT_TRUE(info.ClientEDRPOUCode.isEmpty());
}

TEST_F(CryptoManagerTest, FindingTheGatewayCertificateOfACode) {
    FakeVeldanState* fake = Install();
    // Sets up an earlier failure, code 51 with "before". A certificate that is not found must
    // leave it standing.
    fake->protectResult = 0;
    fake->protectCode = 51;
    std::strcpy(fake->protectText, "before");
    Manager().Sign(Bytes("r"));
    fake->protectResult = 1;

    TCertOwnerInfo info;
    fake->findResult = 0;
    EXPECT_FALSE(Manager().FindCertificateByCode(QStringLiteral("20000002"), info));
    EXPECT_EQ(Manager().GetLastErrorText(), QStringLiteral("before"));
    EXPECT_EQ(Manager().GetLastErrorCode(), 51);
    EXPECT_EQ(std::string(fake->lastCode), "20000002");
    EXPECT_EQ(fake->lastStampOnly, -1); // seal certificates only

    fake->findResult = 1;
    fake->ownerResult = 0;
    EXPECT_FALSE(Manager().FindCertificateByCode(QStringLiteral("20000002"), info));
    // Unlike the search that found nothing, a certificate whose owner cannot be read clears the
    // last error. The fake writes neither code nor text in that case.
    EXPECT_EQ(Manager().GetLastErrorText(), QString());
    EXPECT_EQ(Manager().GetLastErrorCode(), 0);
    // The found certificate's buffer must be released on this failing path as well.
    EXPECT_EQ(fake->liveBuffers, 0);

    fake->ownerResult = 1;
    // Old values are planted to show they are reset. Filled ends up false even though the fake
    // marks its own record as filled, so that mark is not passed on.
    info.Filled = info.Stamp = true;
    info.KeySerial = QStringLiteral("old");
    ASSERT_TRUE(Manager().FindCertificateByCode(QStringLiteral("20000002"), info));
    EXPECT_FALSE(info.Filled);
    EXPECT_FALSE(info.Stamp);
    EXPECT_TRUE(info.KeySerial.isEmpty());
    EXPECT_EQ(info.Client, QStringLiteral("CN=Owner, O=Firm"));
    EXPECT_EQ(info.ClientOrg, QStringLiteral("Firm"));
    EXPECT_EQ(info.ClientAddress, QStringLiteral("Street 1"));
    EXPECT_EQ(fake->liveBuffers, 0);
    EXPECT_EQ(fake->liveOwners, 0);
}

TEST_F(CryptoManagerTest, ChoosingAGatewayCertificateAndTheLibrarysWindows) {
    FakeVeldanState* fake = Install();
    QString id = QStringLiteral("old"), text = QStringLiteral("old");
    Manager().SelectGatewayCert(id, text);
    // The library gives the subject first and the common name second; the manager returns the
    // common name as id and the subject as text.
    EXPECT_EQ(id, QStringLiteral("Tavir Gateway"));
    EXPECT_EQ(text, QStringLiteral("CN=Tavir Gateway, O=Tavir"));
    EXPECT_EQ(std::string(fake->lastCaption), Ansi("Оберіть сертифікат шлюза"));
    fake->selectFill = 1; // both buffers written to their ends
    Manager().SelectGatewayCert(id, text);
    EXPECT_EQ(id, QString(VD_COMMON_NAME_MIN, QLatin1Char('x')));
    EXPECT_EQ(text, QString(VD_SUBJECT_MIN, QLatin1Char('x')));
    // The fake leaves both buffers alone on a refusal, so the empty strings show that the values
    // of the last choice were dropped.
    fake->selectResult = 0;
    Manager().SelectGatewayCert(id, text);
    EXPECT_TRUE(id.isEmpty());
    EXPECT_TRUE(text.isEmpty());

    Manager().ShowCertificates();
    Manager().ShowCRLs();
    Manager().SetSettings();
    EXPECT_EQ(fake->showCertificates, 1);
    EXPECT_EQ(fake->showCrls, 1);
    EXPECT_EQ(fake->setSettings, 1);
}

} // namespace
