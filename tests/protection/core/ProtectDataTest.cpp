// VdProtectData through the C interface of a loaded Veldan.so: the flag table, the paths'
// arguments and failures, detached signatures, the decrypt probe, the result record, and
// the seal certificates a verify may put into the storage.
#include "tests/protection/core/ExportsSession.h"

#include "platform/qt/ScriptedPrompts.h"
#include "tools/testca/TestPki.h"

#include <set>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

std::string utf8(const char* cp1251) { return cp1251 ? platform::cp1251ToUtf8(cp1251) : "<null>"; }

// What one call gave.
struct Outcome {
    int32_t result = -1;
    int32_t code = -1;
    std::string text; // UTF-8
    Bytes out;
    Bytes signer;
};

class ProtectDataTest : public ::testing::Test {
protected:
    ExportsSession session{{"director", "accountant", "gateway-norva"}};

    void SetUp() override {
        session.storageWith({"root-ca", "intermediate-ca", "director", "accountant",
                             "enterprise-seal", "gateway-norva", "revoked"});
    }

    // VdProtectData with the output pair and the signer's certificate pair of the call.
    Outcome protect(const Bytes& data, int32_t flags, const char* recipient = nullptr,
                    const Bytes& cert = {}, ProtectDataInfo* info = nullptr) {
        Outcome o;
        uint8_t* out = nullptr;
        int32_t outLen = 0;
        uint8_t* signer = nullptr;
        int32_t signerLen = 0;
        char text[VD_ERROR_TEXT_MIN] = "stale";
        o.result = session.fn<VdProtectDataFn>("VdProtectData")(
            data.data(), static_cast<int32_t>(data.size()), &out, &outLen, flags, recipient,
            cert.empty() ? nullptr : cert.data(), static_cast<int32_t>(cert.size()), info,
            &signer, &signerLen, &o.code, text);
        o.text = platform::cp1251ToUtf8(text);
        auto free = session.fn<VdFreeDataFn>("VdFreeData");
        if (out) {
            o.out.assign(out, out + outLen);
            EXPECT_EQ(free(out, outLen), 1);
        }
        if (signer) {
            o.signer.assign(signer, signer + signerLen);
            EXPECT_EQ(free(signer, signerLen), 1);
        }
        if (o.result != 1) {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(signer, nullptr);
        }
        return o;
    }
    std::string failure(const char* prefix, int32_t code) {
        return std::string(prefix) + ". Опис помилки: " + session.description(code);
    }
};

const Bytes kReport = {'<', 'r', 'e', 'p', 'o', 'r', 't', '/', '>'};

TEST_F(ProtectDataTest, FlagTable) {
    session.start(1);
    ASSERT_EQ(session.readKey("director"), 1);
    const Bytes director = pkiBytes("director.cer");
    const Outcome signedData = protect(kReport, 0x03);
    ASSERT_EQ(signedData.result, 1) << signedData.text;
    const Outcome detached = protect(kReport, 0x07);
    ASSERT_EQ(detached.result, 1) << detached.text;
    EXPECT_LT(detached.out.size(), signedData.out.size());
    const Outcome enveloped = protect(kReport, 0x09, nullptr, director); // to oneself
    ASSERT_EQ(enveloped.result, 1) << enveloped.text;

    const Outcome verified = protect(signedData.out, 0x02);
    ASSERT_EQ(verified.result, 1) << verified.text;
    EXPECT_EQ(verified.out, kReport);
    EXPECT_EQ(verified.signer, director);
    const Outcome decrypted = protect(enveloped.out, 0x08, nullptr, director);
    ASSERT_EQ(decrypted.result, 1) << decrypted.text;
    EXPECT_EQ(decrypted.out, kReport);
    EXPECT_TRUE(decrypted.signer.empty()); // no signer certificate from a decrypt

    for (int32_t flags : {0x01, 0x0B, 0x00, 0x0A, 0x0C, 0x0D, 0x04, 0x05, 0x10, 0x20}) {
        SCOPED_TRACE(flags);
        const Outcome o = protect(kReport, flags, nullptr, director);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.code, 2);
        EXPECT_EQ(o.text, failure("Невірний тип операції з даними", 2));
    }
}

TEST_F(ProtectDataTest, ArgumentsThatWouldBeReadOrWrittenThroughAreRefused) {
    session.start(1);
    ASSERT_EQ(session.readKey("director"), 1);
    auto call = session.fn<VdProtectDataFn>("VdProtectData");
    uint8_t* out = nullptr;
    int32_t outLen = 0, code = -1;
    const uint8_t* data = kReport.data();
    const Bytes cert = pkiBytes("director.cer");
    struct Case {
        const uint8_t* data;
        int32_t length;
        uint8_t** out;
        int32_t* outLen;
        int32_t flags;
        const uint8_t* cert;
        int32_t certLen;
    } cases[] = {
        {nullptr, 9, &out, &outLen, 0x03, nullptr, 0},
        {data, -1, &out, &outLen, 0x03, nullptr, 0},
        {data, 9, nullptr, &outLen, 0x03, nullptr, 0},
        {data, 9, &out, nullptr, 0x03, nullptr, 0},
        {data, 9, nullptr, nullptr, 0x09, cert.data(), static_cast<int32_t>(cert.size())},
        {data, 9, &out, &outLen, 0x09, cert.data(), -1},
        {data, 9, &out, &outLen, 0x09, nullptr, 100},
        {data, 9, nullptr, &outLen, 0x08, cert.data(), static_cast<int32_t>(cert.size())},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.data, c.length, c.out, c.outLen, c.flags, nullptr, c.cert, c.certLen,
                       nullptr, nullptr, nullptr, &code, nullptr),
                  0);
        EXPECT_EQ(code, 2);
    }
    // A detached verify whose content pair is not one.
    const Outcome detached = protect(kReport, 0x07);
    ASSERT_EQ(detached.result, 1);
    uint8_t* content = nullptr;
    int32_t contentLen = 5;
    EXPECT_EQ(call(detached.out.data(), static_cast<int32_t>(detached.out.size()), &content,
                   &contentLen, 0x02, nullptr, nullptr, 0, nullptr, nullptr, nullptr, &code,
                   nullptr),
              0);
    EXPECT_EQ(code, 2);
}

TEST_F(ProtectDataTest, DetachedVerifyReadsTheCallersContentAndLeavesItThere) {
    session.start(1);
    ASSERT_EQ(session.readKey("director"), 1);
    const Outcome detached = protect(kReport, 0x07);
    ASSERT_EQ(detached.result, 1);
    session.resetKey(); // verifying needs no key
    auto call = session.fn<VdProtectDataFn>("VdProtectData");
    Bytes content = kReport;
    uint8_t* data = content.data();
    int32_t length = static_cast<int32_t>(content.size());
    int32_t code = -1;
    ProtectDataInfo info{};
    ASSERT_EQ(call(detached.out.data(), static_cast<int32_t>(detached.out.size()), &data, &length,
                   0x02, nullptr, nullptr, 0, &info, nullptr, nullptr, &code, nullptr),
              1)
        << code;
    EXPECT_EQ(data, content.data());
    EXPECT_EQ(length, static_cast<int32_t>(content.size()));
    EXPECT_EQ(info.Signed, 1);
    EXPECT_EQ(info.Encrypted, 0);
    EXPECT_EQ(utf8(info.Signer.ClientDRFOCode), "1234567890");
    EXPECT_EQ(info.Signer.bTimeAvail, 1);
    EXPECT_EQ(info.Signer.bTimeStamp, 0);
    session.fn<VdFreeProtectDataInfoFn>("VdFreeProtectDataInfo")(&info);
    EXPECT_EQ(info.Signer.Filled, 0);
    EXPECT_EQ(info.Signer.Client, nullptr);
    // Other bytes than the signed ones: a bad signature, and the pair still the caller's.
    content.back() ^= 1;
    EXPECT_EQ(call(detached.out.data(), static_cast<int32_t>(detached.out.size()), &data, &length,
                   0x02, nullptr, nullptr, 0, nullptr, nullptr, nullptr, &code, nullptr),
              0);
    EXPECT_EQ(code, 35);
    EXPECT_EQ(data, content.data());
}

TEST_F(ProtectDataTest, TheDecryptProbeOnlyParses) {
    prompts::ScopedScriptedPrompts scripted;
    session.start(0); // interactive: still no box from the probe
    for (int check = 0; check < 3; ++check) {
        session.push(ExportsSession::answer(1)); // the search-and-check window passes
    }
    ASSERT_EQ(session.readKey("director"), 1);
    const Outcome toGateway = protect(kReport, 0x09, nullptr, pkiBytes("gateway-norva.cer"));
    ASSERT_EQ(toGateway.result, 1) << toGateway.text;
    auto call = session.fn<VdProtectDataFn>("VdProtectData");
    int32_t code = -1;
    char text[VD_ERROR_TEXT_MIN];
    // Well-formed, though not meant for the held key: 1, nothing written.
    EXPECT_EQ(call(toGateway.out.data(), static_cast<int32_t>(toGateway.out.size()), nullptr,
                   nullptr, 0x08, nullptr, nullptr, 0, nullptr, nullptr, nullptr, &code, text),
              1);
    EXPECT_EQ(code, 0);
    // Garbage: the bare description, no prefix, no box.
    EXPECT_EQ(call(kReport.data(), static_cast<int32_t>(kReport.size()), nullptr, nullptr, 0x08,
                   nullptr, nullptr, 0, nullptr, nullptr, nullptr, &code, text),
              0);
    EXPECT_EQ(code, 33);
    EXPECT_EQ(utf8(text), session.description(33));
    EXPECT_TRUE(scripted->asked().isEmpty());
    // Decrypting it for real: the held key is not among the recipients.
    scripted->answerButton(prompts::IdOk);
    const Outcome notMine = protect(toGateway.out, 0x08, nullptr, pkiBytes("director.cer"));
    EXPECT_EQ(notMine.code, 37);
    EXPECT_EQ(notMine.text, failure("Виникла помилка при розшифруванні даних", 37));
}

TEST_F(ProtectDataTest, RecipientsAndSendersAreCheckedNow) {
    session.start(1);
    ASSERT_EQ(session.readKey("director"), 1);
    const std::string gateway = platform::utf8ToCp1251("CN=Norva Gateway, O=Norva, C=UA");
    // The subject text must match exactly: a trailing blank finds nothing.
    const Outcome blank = protect(kReport, 0x09, (gateway + " ").c_str());
    EXPECT_EQ(blank.code, 51);
    EXPECT_EQ(blank.text.rfind("Виникла помилка при пошуку та перевірці сертифіката отримувача. ",
                               0),
              0u);
    const Outcome none = protect(kReport, 0x09);
    EXPECT_EQ(none.code, 0xFFFF);
    EXPECT_EQ(none.text, failure("Ідентифікатор сертифіката чи сертифікат отримувача не визначені",
                                 0xFFFF));
    Bytes damaged = pkiBytes("gateway-norva.cer");
    damaged.resize(damaged.size() / 2);
    const Outcome bad = protect(kReport, 0x09, nullptr, damaged);
    EXPECT_EQ(bad.code, 50);
    EXPECT_EQ(bad.text, failure("Виникла помилка при розборі сертифіката отримувача", 50));
    // A revoked certificate given by the caller is no more a recipient than a stored one.
    const Outcome revoked = protect(kReport, 0x09, nullptr, pkiBytes("revoked.cer"));
    EXPECT_EQ(revoked.code, 53);

    const Outcome toSelf = protect(kReport, 0x09, nullptr, pkiBytes("director.cer"));
    ASSERT_EQ(toSelf.result, 1);
    // Silent: the sender's certificate must be given; a revoked one is refused.
    const Outcome noSender = protect(toSelf.out, 0x08);
    EXPECT_EQ(noSender.code, 0xFFFF);
    EXPECT_EQ(noSender.text,
              failure("Cертифікат відправника зашифрованих даних не визначено", 0xFFFF));
    EXPECT_EQ(protect(toSelf.out, 0x08, nullptr, pkiBytes("revoked.cer")).code, 53);
    // Signing and decrypting need a held key.
    session.resetKey();
    for (int32_t flags : {0x03, 0x09, 0x08}) {
        const Outcome o = protect(toSelf.out, flags, nullptr, pkiBytes("director.cer"));
        EXPECT_EQ(o.code, 0xFFFF);
        EXPECT_EQ(o.text, failure("Особистий ключ не зчитано", 0xFFFF));
    }
}

// For an attached message the output pair is only written: a value left in it from an
// earlier call changes nothing. A detached message reads the pair and refuses one that is
// no content.
TEST_F(ProtectDataTest, AnAttachedVerifyTakesItsOutputPairAsOutputsOnly) {
    session.start(1);
    ASSERT_EQ(session.readKey("director"), 1);
    const Outcome attached = protect(kReport, 0x03);
    ASSERT_EQ(attached.result, 1);
    const Outcome detached = protect(kReport, 0x07);
    ASSERT_EQ(detached.result, 1);
    session.resetKey();
    auto call = session.fn<VdProtectDataFn>("VdProtectData");
    auto freeData = session.fn<VdFreeDataFn>("VdFreeData");
    Bytes stale = {1, 2, 3};
    struct Case {
        const char* what;
        const Bytes* message;
        uint8_t* leftData;
        int32_t leftLength;
        int32_t code;
    } cases[] = {
        {"attached, a length without data", &attached.out, nullptr, 5, 0},
        {"attached, a negative length", &attached.out, nullptr, -1, 0},
        {"attached, an old buffer and a wrong length", &attached.out, stale.data(), 4096, 0},
        {"attached, an old buffer and a negative length", &attached.out, stale.data(), -7, 0},
        {"detached, a length without data", &detached.out, nullptr, 5, 2},
        {"detached, a negative length", &detached.out, stale.data(), -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t* data = c.leftData;
        int32_t length = c.leftLength;
        int32_t code = -1;
        const int32_t r =
            call(c.message->data(), static_cast<int32_t>(c.message->size()), &data, &length, 0x02,
                 nullptr, nullptr, 0, nullptr, nullptr, nullptr, &code, nullptr);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(r, c.code == 0 ? 1 : 0);
        if (c.code != 0) {
            EXPECT_EQ(data, c.leftData) << "a detached verify leaves the pair as it was";
            EXPECT_EQ(length, c.leftLength);
            continue;
        }
        ASSERT_NE(data, stale.data());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(Bytes(data, data + length), kReport);
        EXPECT_EQ(freeData(data, length), 1);
    }
    EXPECT_EQ(stale, (Bytes{1, 2, 3}));
}

// A silent decrypt without the sender's certificate first asks whether the message is for
// the held key at all: not an enveloped message 33, one for another key 37, and only one
// for the held key lacks the sender (0xFFFF).
TEST_F(ProtectDataTest, ASilentDecryptWithoutTheSenderTellsFirstWhetherTheMessageIsOurs) {
    session.start(1);
    ASSERT_EQ(session.readKey("director"), 1);
    const Outcome toSelf = protect(kReport, 0x09, nullptr, pkiBytes("director.cer"));
    ASSERT_EQ(toSelf.result, 1);
    const Outcome toGateway = protect(kReport, 0x09, nullptr, pkiBytes("gateway-norva.cer"));
    ASSERT_EQ(toGateway.result, 1);
    struct Case {
        const char* what;
        Bytes message;
        int32_t code;
        const char* prefix;
    } cases[] = {
        {"for the held key", toSelf.out, 0xFFFF,
         "Cертифікат відправника зашифрованих даних не визначено"},
        {"for another key", toGateway.out, 37, "Виникла помилка при розшифруванні даних"},
        {"no enveloped message", kReport, 33, "Виникла помилка при розшифруванні даних"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = protect(c.message, 0x08);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.text, failure(c.prefix, c.code));
    }
}

// The seal of the test PKI issued again for the same key, valid from 2025: a newer seal
// certificate of the same codes.
Bytes newerSeal() {
    testca::Environment environment;
    std::string error;
    if (!environment.open(PROJECT_BIN_DIR, 9, error)) {
        ADD_FAILURE() << error;
        return {};
    }
    PkiEngine* e = environment.engine();
    OstrelInterface* f = environment.formats();
    const std::vector<testca::Entity> entities =
        testca::readPki(environment, media_test::mediaPki(), {"intermediate-ca"});
    const testca::Entity& ca = testca::entityNamed(entities, "intermediate-ca");
    Blob caDer{static_cast<int32_t>(ca.certificate.size()),
               const_cast<uint8_t*>(ca.certificate.data())};
    OstObject* caCert = nullptr;
    const Bytes request = pkiBytes("enterprise-seal.req");
    Blob requestDer{static_cast<int32_t>(request.size()), const_cast<uint8_t*>(request.data())};
    PkiIssueOptions options{};
    options.serial[18] = 0x5e;
    options.serial[19] = 0xa1;
    options.notBefore = SystemTime{2025, 1, 0, 1, 0, 0, 0, 0};
    options.notAfter = SystemTime{2049, 12, 0, 31, 0, 0, 0, 0};
    options.pathLength = -1;
    options.keyUsage = -1;
    options.enhanced = 1;
    Blob issued{};
    Bytes der;
    if (e->Ops->DecodeCertificate(e, f, &caDer, &caCert) &&
        PkiOps_IssueCertificateFromRequest(e)(e, f, &requestDer, caCert,
                                              environment.signer(*ca.signatureKey), &options,
                                              &issued)) {
        der.assign(issued.Data, issued.Data + issued.Length);
        e->Ops->FreeBlob(e, &issued);
    }
    if (caCert) {
        caCert->ops->Release(caCert);
    }
    return der;
}

TEST_F(ProtectDataTest, AVerifiedSealReplacesOnlyOlderSealsOfItsCodes) {
    ExportsSession seal({"enterprise-seal", "accountant"});
    seal.storageWith({"root-ca", "intermediate-ca", "director", "accountant"});
    const Bytes newer = newerSeal();
    ASSERT_FALSE(newer.empty());
    std::ofstream(seal.storage() / "newer-seal.cer", std::ios::binary)
        .write(reinterpret_cast<const char*>(newer.data()), static_cast<std::streamsize>(newer.size()));
    seal.start(1);
    auto call = seal.fn<VdProtectDataFn>("VdProtectData");
    auto free = seal.fn<VdFreeDataFn>("VdFreeData");
    auto run = [&](const Bytes& data, int32_t flags, Bytes* result = nullptr) {
        uint8_t* out = nullptr;
        int32_t length = 0, code = -1;
        const int32_t r = call(data.data(), static_cast<int32_t>(data.size()), &out, &length,
                               flags, nullptr, nullptr, 0, nullptr, nullptr, nullptr, &code,
                               nullptr);
        if (result && out) {
            result->assign(out, out + length);
        }
        free(out, length);
        return r == 1 ? 0 : code;
    };
    const auto stored = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(seal.storage())) {
            if (entry.path().extension() == ".cer") {
                names.insert(entry.path().stem().string());
            }
        }
        return names;
    };
    // Signed by a person, then by the seal's newer certificate (the one its key finds).
    ASSERT_EQ(seal.readKey("accountant"), 1);
    Bytes byPerson, bySeal;
    ASSERT_EQ(run(kReport, 0x03, &byPerson), 0);
    seal.resetKey();
    ASSERT_EQ(seal.readKey("enterprise-seal"), 1);
    ASSERT_EQ(run(kReport, 0x03, &bySeal), 0);
    seal.resetKey();

    // The older seal certificate of the same codes comes into the storage.
    fs::copy_file(fs::path(media_test::mediaPki()) / "enterprise-seal.cer",
                  seal.storage() / "older-seal.cer");
    int32_t code = -1;
    ASSERT_EQ(seal.fn<VdErrorOnlyFn>("VdRereadStorage")(&code, nullptr), 1);
    const std::set<std::string> before = stored();
    ASSERT_TRUE(before.count("older-seal") && before.count("newer-seal"));
    // A person's certificate is no seal: nothing changes, whatever the flag says; and
    // without the flag a seal changes nothing either.
    EXPECT_EQ(run(byPerson, 0x22), 0);
    EXPECT_EQ(run(bySeal, 0x02), 0);
    EXPECT_EQ(stored(), before);
    // With the flag: only the older seal goes; the signer's own and the persons' stay.
    EXPECT_EQ(run(bySeal, 0x22), 0);
    std::set<std::string> after = before;
    after.erase("older-seal");
    EXPECT_EQ(stored(), after);
}

TEST_F(ProtectDataTest, TheInformationWindowAfterAVerify) {
    session.start(0);
    for (int check = 0; check < 3; ++check) {
        session.push(ExportsSession::answer(1)); // the search-and-check window passes
    }
    ASSERT_EQ(session.readKey("director"), 1);
    const Outcome signedData = protect(kReport, 0x03);
    ASSERT_EQ(signedData.result, 1);
    ASSERT_EQ(protect(signedData.out, 0x12).result, 1);
    const ScriptedCall* shown = session.lastCall("ShowCMSInformation");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->useGiven, 1);       // signed
    EXPECT_EQ(shown->parametersOnly, 0); // not enveloped
    EXPECT_EQ(shown->mode, 1);           // the signer is a user
}

} // namespace
