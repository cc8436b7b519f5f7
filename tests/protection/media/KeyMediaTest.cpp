// The key operations over media in memory and the engine over the build's own libraries:
// opening a medium (passwords, indexes, failing slots), reading, writing and destroying the
// key file, re-protecting it, reading the key with its certificate, and a protected medium
// that stays attached to the key until the key goes.
#include "InMemoryMedia.h"
#include "MediaPki.h"
#include "TestPki.h"

#include "protection/media/KeyMedia.h"
#include "protection/provider/CryptoProviderInternals.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace veldan::media;
using media_test::Medium;
using media_test::media;
using media_test::pkiFile;
using media_test::pkiPassword;

namespace {

using Log = std::vector<std::string>;

// The end expected of each session in which a device was selected: first close, then release.
const Log kClosed = {"close", "release"};

Log concat(Log a, const Log& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Medium withKey(const std::string& entity, uint32_t flags = PR_FLAG_CAN_ERASE | PR_FLAG_NO_PASSWORD) {
    Medium m;
    m.flags = flags;
    m.files[PR_KEY_FILE] = pkiFile(entity + ".key");
    return m;
}

// Gives certificates of the PKI (entities separated by commas, in that order), or a code.
class FixedLookup : public CertificateLookup {
public:
    FixedLookup(PkiEngine* e, std::string entities, int32_t code = 0)
        : engine_(e), entities_(std::move(entities)), code_(code) {}
    // The key id is ignored on purpose of the cases: certificates of other keys are offered too,
    // so the code under test has to do the matching itself.
    int32_t findByKeyId(const uint8_t*, std::vector<veldan::engine::ObjectRef>& found) override {
        if (code_ != 0) {
            return code_;
        }
        std::stringstream list(entities_);
        for (std::string entity; std::getline(list, entity, ',');) {
            auto der = pkiFile(entity + ".cer");
            // The blob points into der, so der has to live until the decoding is done.
            Blob blob{static_cast<int32_t>(der.size()), der.data()};
            OstObject* cert = nullptr;
            if (!engine_->Ops->DecodeCertificate(engine_, engine_->Formats, &blob, &cert)) {
                return 50;
            }
            found.emplace_back(cert);
        }
        return 0;
    }

private:
    PkiEngine* engine_;
    std::string entities_;
    int32_t code_;
};

class KeyMediaTest : public ::testing::Test {
protected:
    // Opens the engine's environment and then detaches what it gave the provider, so that a test
    // which finds a device or source attached knows it came from the medium.
    void SetUp() override {
        ASSERT_FALSE(media_test::mediaPki().empty());
        std::string error;
        ASSERT_TRUE(env.open(PROJECT_BIN_DIR, 1, error)) << error;
        // Veldan's provider: no device or source of the seed, a generator of its own.
        VdCryptoProvider* p = env.provider();
        p->ops->SetKeyDevice(p, nullptr);
        p->ops->SetRandomSource(p, nullptr);
        ASSERT_EQ(p->ops->SeedRng(p, nullptr, nullptr, nullptr), 0);
        // The list is static and outlives each test, so media left by an earlier one are dropped
        // here.
        media().clear();
    }
    // Each call makes a fresh KeyMedia. What lasts between calls is held in media(), the provider
    // and the caller's KeyHandle.
    KeyMedia ops() { return KeyMedia(media_test::memoryInterface(), env.engine(), env.provider()); }
    int32_t readKey(MediumChoice choice, const std::string& password, KeyHandle& key) {
        return ops().readKeyWithCertificate(choice, password.c_str(), nullptr, key, nullptr);
    }
    // Gives the tests a look at the device and source the provider currently holds.
    veldan::ProviderInternals& internals() { return *CryptoProvider::from(env.provider())->internals; }

    testca::Environment env;
};

struct OpenCase {
    const char* what;
    Medium medium;
    MediumChoice choice;
    int32_t code;
    Log log;
};

// Runs one read for each row and compares the code, the file and the exact order of calls on the
// medium, so an extra or missing call fails as well.
TEST_F(KeyMediaTest, OpeningAMediumAndReadingItsKeyFile) {
    Medium password = withKey("director", PR_FLAG_CAN_ERASE);
    password.password = "medium-secret";
    Medium failingInfo = withKey("director");
    failingInfo.failing = "info";
    Medium cannotOpen = withKey("director");
    cannotOpen.failing = "open";
    Medium failingRead = withKey("director");
    failingRead.failing = "read";
    Medium oversize;
    // One byte above the limit: the log expected for this row ends after "size", so the refusal
    // has to come before a read.
    oversize.files[PR_KEY_FILE].assign(PR_FILE_MAX + 1, 1);
    // With a change of -1 the buffer is one byte short and the medium refuses the read. With +1
    // the read succeeds but returns one byte less than announced. Both have to end in 19.
    Medium shrinks = withKey("director"), grows = withKey("director");
    shrinks.reportedSizeChange = -1; // the size query and the read disagree
    grows.reportedSizeChange = 1;
    const std::string longPassword(64, 'p');
    const Log read = {"select", "info", "size", "read", "close", "release"};

    // Code 17 stands for a medium that could not be reached, 18 for its password, 2 for a password
    // over the limit and 19 for the key file. A failed select is followed by release alone, as
    // there is no device to close, and the overlong password never reaches the medium.
    const std::vector<OpenCase> cases = {
        {"a medium without password ignores one given", withKey("director"), {0, 0, "given"}, 0,
         read},
        {"a password medium without a password", password, {0, 0, nullptr}, 18,
         {"select", "info", "close", "release"}},
        {"a wrong medium password", password, {0, 0, "wrong"}, 18,
         {"select", "info", "auth:wrong", "close", "release"}},
        {"the right medium password", password, {0, 0, "medium-secret"}, 0,
         {"select", "info", "auth:medium-secret", "size", "read", "close", "release"}},
        {"a medium password over 63 characters", password, {0, 0, longPassword.c_str()}, 2,
         {"select", "info", "close", "release"}},
        {"a type index that does not exist", withKey("director"), {1, 0, nullptr}, 17, {}},
        {"a type whose interface does not open", cannotOpen, {0, 0, nullptr}, 17, {}},
        {"a device index that does not exist", withKey("director"), {0, 1, nullptr}, 17,
         {"select", "release"}},
        {"device information fails", failingInfo, {0, 0, nullptr}, 17,
         {"select", "info", "close", "release"}},
        {"no key file", Medium{}, {0, 0, nullptr}, 19, {"select", "info", "size", "close", "release"}},
        {"a key file over 64 KiB", oversize, {0, 0, nullptr}, 19,
         {"select", "info", "size", "close", "release"}},
        {"a read that fails", failingRead, {0, 0, nullptr}, 19, read},
        {"a file smaller than its size said", shrinks, {0, 0, nullptr}, 19, read},
        {"a file larger than its size said", grows, {0, 0, nullptr}, 19, read},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from its own copy of the medium, with an empty log and no authentication
        // left over.
        media() = {c.medium};
        WipedBlob file(env.engine());
        EXPECT_EQ(ops().readKeyFile(c.choice, file), c.code);
        EXPECT_EQ(media()[0].log, c.log);
        if (c.code == 0) {
            EXPECT_EQ(std::vector<uint8_t>(file.blob.Data, file.blob.Data + file.blob.Length),
                      pkiFile("director.key"));
        } else {
            // A failure must leave no part of the file with the caller.
            EXPECT_EQ(file.blob.Data, nullptr);
        }
    }
}

struct DestroyCase {
    const char* what;
    uint32_t flags;
    const char* failing;
    int32_t code;
    bool keyLeft;
    const char* lastStep;
};

// The medium's flags choose the step: no erasing at all, deletion of the key file, or clearing of
// everything. A step that fails has its own code and leaves the key in place.
TEST_F(KeyMediaTest, DestroyingFollowsWhatTheMediumCanErase) {
    const uint32_t open = PR_FLAG_NO_PASSWORD;
    const std::vector<DestroyCase> cases = {
        {"a medium that cannot erase", open, "", 21, true, "info"},
        {"the key file is deleted", open | PR_FLAG_CAN_ERASE, "", 0, false, "delete"},
        {"the whole medium is cleared", open | PR_FLAG_CAN_ERASE | PR_FLAG_ERASE_CLEARS, "", 0,
         false, "clear"},
        {"a deletion that fails", open | PR_FLAG_CAN_ERASE, "delete", 22, true, "delete"},
        {"a clearing that fails", open | PR_FLAG_CAN_ERASE | PR_FLAG_ERASE_CLEARS, "clear", 23,
         true, "clear"},
    };
    for (const DestroyCase& c : cases) {
        SCOPED_TRACE(c.what);
        Medium m = withKey("director", c.flags);
        m.files[1] = {1, 2, 3};
        m.failing = c.failing;
        media() = {m};
        EXPECT_EQ(ops().destroyKey({0, 0, nullptr}), c.code);
        EXPECT_EQ(media()[0].files.count(PR_KEY_FILE) == 1, c.keyLeft);
        // Information is asked twice (before and after authentication); then the step.
        EXPECT_EQ(media()[0].log,
                  concat({"select", "info", "info"},
                         concat(std::string(c.lastStep) == "info" ? Log{} : Log{c.lastStep},
                                kClosed)));
    }
}

TEST_F(KeyMediaTest, WritingAndCheckingForAKeyFile) {
    media() = {Medium{}, Medium{}};
    media()[1].failing = "write";
    auto container = pkiFile("director.key");
    Blob blob{static_cast<int32_t>(container.size()), container.data()};
    // Starts as true, so the false expected below must have been written by the call. An absent
    // key file is an answer and not an error: the code is 0.
    bool present = true;
    EXPECT_EQ(ops().hasKeyFile({0, 0, nullptr}, present), 0);
    EXPECT_FALSE(present);
    EXPECT_EQ(ops().writeKeyFile({0, 0, nullptr}, blob), 0);
    EXPECT_EQ(ops().hasKeyFile({0, 0, nullptr}, present), 0);
    EXPECT_TRUE(present);
    EXPECT_EQ(media()[0].files[PR_KEY_FILE], container);
    // The second medium refuses writes. The code is 20, and the log shows that the medium was
    // still closed and released.
    EXPECT_EQ(ops().writeKeyFile({1, 0, nullptr}, blob), 20);
    EXPECT_EQ(media()[1].log, (Log{"select", "info", "write", "close", "release"}));
    bool isProtected = true;
    EXPECT_EQ(ops().isProtected({0, 0, nullptr}, isProtected), 0);
    EXPECT_FALSE(isProtected);
}

struct ReadCase {
    const char* what;
    const char* keyOf;
    const char* password;
    const char* certificateOf; // nullptr: no certificate asked
    int32_t lookupCode;
    int32_t code;
};

// Reads the key alone or with a certificate chosen from those the lookup offers, and checks that
// the key and certificate come out together or not at all.
TEST_F(KeyMediaTest, ReadingTheKeyWithItsCertificate) {
    const std::string longPassword(70, 'x');
    // A certificate is accepted only if it belongs to the key and to an end user: the "tsp" row
    // offers the key's own certificate and still gives 50. Unsuitable ones are passed over until
    // one fits. The lookup's own codes, 51 and 49, come back unchanged.
    const std::vector<ReadCase> cases = {
        {"the key alone", "director", "director-password", nullptr, 0, 0},
        {"a wrong key password", "director", "wrong", nullptr, 0, 24},
        {"a key password over 63 characters", "director", longPassword.c_str(), nullptr, 0, 2},
        {"the key and its certificate", "director", "director-password", "director", 0, 0},
        {"a certificate of another key", "director", "director-password", "accountant", 0, 50},
        {"a certificate not of an end user", "tsp", "tsp-password", "tsp", 0, 50},
        {"the first offered that is the key's", "director", "director-password",
         "accountant,tsp,director,director", 0, 0},
        {"none offered is the key's", "director", "director-password", "accountant,tsp", 0, 50},
        {"no certificate in the storage", "director", "director-password", "director", 51, 51},
        {"the storage not open", "director", "director-password", "director", 49, 49},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        media() = {withKey(c.keyOf)};
        FixedLookup lookup(env.engine(), c.certificateOf ? c.certificateOf : "", c.lookupCode);
        KeyHandle key;
        // A non-null start shows that the output is set to null on failure, and also when no
        // certificate was asked for.
        OstObject* certificate = reinterpret_cast<OstObject*>(1);
        EXPECT_EQ(ops().readKeyWithCertificate({0, 0, nullptr}, c.password,
                                               c.certificateOf ? &lookup : nullptr, key,
                                               &certificate),
                  c.code);
        // If the key opened but no certificate fits, the handle still has to end empty.
        EXPECT_EQ(key.key() != nullptr, c.code == 0);
        EXPECT_EQ(certificate != nullptr, c.code == 0 && c.certificateOf);
        if (certificate) {
            Blob der{};
            ASSERT_EQ(certificate->ops->Encode(certificate, &der), 0);
            EXPECT_EQ(std::vector<uint8_t>(der.Data, der.Data + der.Length),
                      pkiFile(std::string(c.keyOf) + ".cer"));
            // The blob goes back through the interface that made it, and the returned certificate
            // is the caller's to release.
            env.engine()->Formats->ops->FreeBlob(env.engine()->Formats, &der);
            certificate->ops->Release(certificate);
        }
        // However it ended, every medium opened was closed and released.
        const Log& log = media()[0].log;
        // Comparing counts makes the check hold however many times the medium was opened.
        EXPECT_EQ(std::count(log.begin(), log.end(), "select"),
                  std::count(log.begin(), log.end(), "close"));
        EXPECT_EQ(std::count(log.begin(), log.end(), "select"),
                  std::count(log.begin(), log.end(), "release"));
    }
}

// Goes from refused changes to a successful one and then to a failed write. The steps build on
// each other, since each finds the container the step before left on the medium.
TEST_F(KeyMediaTest, ChangingTheKeyPassword) {
    media() = {withKey("director")};
    const MediumChoice medium{0, 0, nullptr};
    KeyHandle key;
    // A wrong old password gives 33 here, unlike the 24 of a plain read, and the file must stay
    // byte for byte the same.
    EXPECT_EQ(ops().changeKeyPassword(medium, "wrong", "new-password"), 33);
    EXPECT_EQ(media()[0].files[PR_KEY_FILE], pkiFile("director.key"));
    EXPECT_EQ(ops().changeKeyPassword(medium, nullptr, "new-password"), 2);
    // The limit applies to the new password too: 64 characters are one too many.
    EXPECT_EQ(ops().changeKeyPassword(medium, "director-password", std::string(64, 'n').c_str()), 2);

    ASSERT_EQ(ops().changeKeyPassword(medium, "director-password", "new-password"), 0);
    // The old password has to stop working once the container is written again, and the new one
    // has to open it.
    EXPECT_EQ(readKey(medium, "director-password", key), 24);
    EXPECT_EQ(readKey(medium, "new-password", key), 0);
    key.release();

    // A write the medium refuses: the old container stays and still opens.
    media()[0].failing = "write";
    EXPECT_EQ(ops().changeKeyPassword(medium, "new-password", "third-password"), 20);
    EXPECT_EQ(readKey(medium, "new-password", key), 0);
}

// What a protected medium lends the provider; the test only compares the pointers.
VdKeyDeviceOps deviceOps{};
// The tables of operations are zeroed, so these objects serve as addresses and must not be called
// through.
VdKeyDevice keyDevice{&deviceOps};
VdRandomSourceOps sourceOps{};
VdRandomSource randomSource{&sourceOps};

// Follows a lent device and source from the medium into the provider and out again when the
// KeyHandle is destroyed.
TEST_F(KeyMediaTest, AProtectedMediumStaysAttachedUntilTheKeyGoes) {
    // PR_FLAG_NO_PASSWORD is not set, so each opening of this medium needs the pin.
    Medium module = withKey("director", PR_FLAG_PROTECTED);
    module.password = "pin";
    module.keyDevice = &keyDevice;
    module.randomSource = &randomSource;
    media() = {module};
    {
        // The inner scope ends the handle's life, and the checks after it depend on that
        // destruction.
        KeyHandle key;
        ASSERT_EQ(readKey({0, 0, "pin"}, "director-password", key), 0);
        EXPECT_TRUE(key.holdsMedium());
        EXPECT_EQ(internals().device, &keyDevice);
        EXPECT_EQ(internals().source, &randomSource);
        // Opened twice: to read the file (closed), then to attach (kept open).
        const Log& log = media()[0].log;
        // One close for two openings shows that the second session is still held. Its last call is
        // the query that handed out the device and source.
        EXPECT_EQ(std::count(log.begin(), log.end(), "close"), 1);
        EXPECT_EQ(log.back(), "info-protected");
    }
    EXPECT_EQ(internals().device, nullptr);
    EXPECT_EQ(internals().source, nullptr);
    const Log& log = media()[0].log;
    // The last two log entries show that the destruction also ended the session that was kept
    // open.
    EXPECT_EQ(Log(log.end() - 2, log.end()), kClosed);

    // A protected medium that lends nothing is an access failure, and nothing stays.
    media()[0].keyDevice = nullptr;
    KeyHandle key;
    // Only the key device is taken away; the random source is still lent. That is enough for 18,
    // and the provider must be left without a device.
    EXPECT_EQ(readKey({0, 0, "pin"}, "director-password", key), 18);
    EXPECT_EQ(internals().device, nullptr);
    bool isProtected = false;
    // Whether the medium is protected is told by its flags, so the answer stays true though
    // attaching failed.
    EXPECT_EQ(ops().isProtected({0, 0, "pin"}, isProtected), 0);
    EXPECT_TRUE(isProtected);
}

// Runs the same inputs through the check and through Password, whose stored text must be null for
// each one that is not accepted.
TEST(Passwords, OneLimitAndOnlyWhatWindows1251Holds) {
    const std::string longest(63, 'a'), tooLong(64, 'a');
    // All 64 bytes are letters, so a search for the end has to stop at the size it was given.
    char unterminated[64];
    std::memset(unterminated, 'a', sizeof unterminated);
    struct Case {
        const char* what;
        const char* text;
        size_t size;
        bool accepted;
    };
    // The size is the room in which the closing zero must be found. The 64-character row gets
    // 1024, so its length alone refuses it, while "abcdef" with size 4 has its zero out of reach.
    // Byte 0x98 has no character in Windows-1251, and its literal is split because "cd" would
    // otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"empty", "", 64, true},
        {"63 characters", longest.c_str(), 64, true},
        {"64 characters", tooLong.c_str(), 1024, false},
        {"Cyrillic letters", "\xcf\xe0\xf0\xee\xeb\xfc", 64, true},
        {"the byte without a character", "ab\x98" "cd", 64, false},
        {"no end within the buffer", unterminated, sizeof unterminated, false},
        {"no end within a smaller buffer", "abcdef", 4, false},
        {"none", nullptr, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(passwordAcceptable(c.text, c.size), c.accepted);
        Password copy;
        // Null counts as no password given: assign succeeds and get stays null, although
        // passwordAcceptable refuses it.
        EXPECT_EQ(copy.assign(c.text, c.size), c.accepted || !c.text);
        EXPECT_EQ(copy.get() != nullptr, c.accepted);
    }
}

} // namespace
