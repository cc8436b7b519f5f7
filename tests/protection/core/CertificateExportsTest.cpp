// The certificate and storage exports through the C interface of a loaded Veldan.so: the
// owner information of every certificate of the test PKI, the finds by code, the held-key
// rules, the gateway choice, and the storage's re-read and the check of another folder.
#include "tests/protection/core/ExportsSession.h"

#include "tests/protection/DamagedCertificate.h"

#include "outside/ostrel/Ostrel.h"
#include "platform/qt/ScriptedPrompts.h"

#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The exports hand out CP1251 text while the expectations here are UTF-8 literals. A null pointer
// becomes "<null>", so a text that was never set fails a comparison readably instead of being
// dereferenced.
std::string utf8(const char* cp1251) { return cp1251 ? platform::cp1251ToUtf8(cp1251) : "<null>"; }

// The entities of a testca folder, in index.txt's order.
std::vector<std::string> entitiesOf(const std::string& folder) {
    // An index that cannot be opened gives an empty list and no error here, so a caller has to
    // check the size before looping over the result.
    std::ifstream index(folder + "/index.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(index, line);) {
        std::istringstream fields(line);
        std::string name;
        // Only the first whitespace-separated field is kept: a line "director a b" gives
        // "director". A blank line fails the extraction and a line whose first field starts with
        // '#' is skipped.
        if (fields >> name && name[0] != '#') {
            names.push_back(name);
        }
    }
    return names;
}

// A second test PKI of another seed: the same names with other keys, as after a CA's key
// rollover.
std::string otherPki() { return media_test::pkiOfSeed(8); }

// GoogleTest builds a new fixture for each test, so a key held or a storage filled in one test
// does not reach the next. The find helpers reduce the C out-parameters to a byte vector, where
// empty means that nothing was given.
class CertificateExportsTest : public ::testing::Test {
protected:
    // The order counts: HeldKeyRules picks keys by device index, with expired at 1, revoked at 2
    // and enterprise-seal at 3. A name inserted before these would make that test open another
    // key.
    ExportsSession session{{"director", "expired", "revoked", "enterprise-seal"}};

    // After a result of 1 the texts in info belong to the caller, who gives them back with
    // VdFreeCertOwnerInfo. The wrapper frees nothing.
    int32_t ownerInfo(const std::vector<uint8_t>& der, CertOwnerInfo& info, int32_t* stamp,
                      char* keyId, int32_t* code, char* text = nullptr) {
        return session.fn<VdGetCertOwnerInfoFn>("VdGetCertOwnerInfo")(
            der.data(), static_cast<int32_t>(der.size()), &info, stamp, keyId, code, text);
    }
    // VdFindClientCert: the certificate found, or empty with *code.
    std::vector<uint8_t> findClient(const char* edrpou, const char* drfo, int32_t stampOnly,
                                    int32_t* code, std::string* text = nullptr) {
        uint8_t* data = nullptr;
        // The length starts at -1 and the text buffer at "x", so take() sees its expected 0 after
        // a failure only if the export really wrote the length.
        int32_t length = -1;
        char buffer[VD_ERROR_TEXT_MIN] = "x";
        const int32_t r = session.fn<VdFindClientCertFn>("VdFindClientCert")(
            edrpou, drfo, stampOnly, &data, &length, code, buffer);
        if (text) {
            *text = platform::cp1251ToUtf8(buffer);
        }
        return take(r, data, length);
    }
    // No error text is requested here, so callers tell outcomes apart by the returned bytes and
    // *code alone.
    std::vector<uint8_t> findGateway(const char* edrpou, int32_t* code) {
        uint8_t* data = nullptr;
        int32_t length = -1;
        const int32_t r = session.fn<VdFindGatewayCertFn>("VdFindGatewayCert")(
            edrpou, 0, &data, &length, code, nullptr);
        return take(r, data, length);
    }
    // Shared end of both finds. Any result but 1 must leave a null pointer and a zero length, and
    // a success passes ownership of the buffer to the caller.
    std::vector<uint8_t> take(int32_t result, uint8_t* data, int32_t length) {
        if (result != 1) {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(length, 0);
            return {};
        }
        // The bytes are copied out before the buffer goes back, because the pointer must not be
        // read after VdFreeData.
        std::vector<uint8_t> bytes(data, data + length);
        EXPECT_EQ(session.fn<VdFreeDataFn>("VdFreeData")(data, length), 1); // the library's
        return bytes;
    }
};

// What the owner information of each certificate of the test PKI must say (UTF-8).
struct Owner {
    // The rows below fill these fields by position. Swapping two of the strings here would still
    // compile and would silently exchange the expectations.
    std::string issuerCn, cn, org, title, fullName, edrpou, drfo;
    // Compared with the stamp output of VdGetCertOwnerInfo: 1 for the three gateways and the
    // enterprise seal, 0 for the other rows.
    int32_t seal;
};

// The map is built on the first call and the same object is returned afterwards, so an iterator
// from one call may be compared with end() from another. An entity added to the index needs a row
// here, or the owner test stops at it.
const std::map<std::string, Owner>& expectedOwners() {
    static const std::map<std::string, Owner> owners = [] {
        const std::string root = "Test Root CA", ca = "Test Intermediate CA";
        const std::string pki = "Tarneya Test PKI", firm = "Test Enterprise";
        std::map<std::string, Owner> m;
        // The root is its own issuer, so both names are equal; the intermediate CA's row below has
        // the root as issuer, and the remaining rows have the intermediate CA.
        m["root-ca"] = {root, root, pki, "", "", "", "", 0};
        m["intermediate-ca"] = {root, ca, pki, "", "", "", "", 0};
        m["gateway-norva"] = {ca, "Norva Gateway", "Norva", "", "", "20000001", "", 1};
        m["gateway-tavir"] = {ca, "Tavir Gateway", "Tavir", "", "", "20000002", "", 1};
        m["gateway-dks"] = {ca, "DKS Gateway", "DKS", "", "", "20000003", "", 1};
        m["director"] = {ca,         "Петренко Іван Степанович", firm, "Директор",
                         "Петренко Іван Степанович", "30000001", "1234567890", 0};
        // The common name and the full name differ in this row, so filling one from the other
        // would be noticed. In the director's row the two are the same text.
        m["accountant"] = {ca, "Accountant Kovalenko", firm, "Chief accountant",
                           "Kovalenko Olena", "30000001", "2345678901", 0};
        m["enterprise-seal"] = {ca, "Test Enterprise Seal", firm, "", "", "30000001", "", 1};
        m["tsp"] = {ca, "Test Time-Stamp Server", pki, "", "", "", "", 0};
        m["ocsp"] = {ca, "Test OCSP Server", pki, "", "", "", "", 0};
        m["ra"] = {ca, "Test Registration Administrator", pki, "", "", "", "", 0};
        m["dvcs"] = {ca, "Test DVCS Server", pki, "", "", "", "", 0};
        // Expired, future, revoked and held certificates have full expectations like any other:
        // reading the owner information is expected to succeed whatever the certificate's status.
        m["expired"] = {ca, "Expired User", firm, "", "", "30000001", "3456789012", 0};
        m["not-yet-valid"] = {ca, "Future User", firm, "", "", "30000001", "4567890123", 0};
        m["revoked"] = {ca, "Revoked User", firm, "", "", "30000001", "5678901234", 0};
        m["held"] = {ca, "Held User", firm, "", "", "30000001", "6789012345", 0};
        m["no-reason"] = {ca, "Revoked Without Reason", firm, "", "", "30000001", "7890123456", 0};
        m["other-enterprise"] = {ca, "Other Enterprise Director", "Other Enterprise", "", "", "30000002",
                                 "8901234567", 0};
        return m;
    }();
    return owners;
}

TEST_F(CertificateExportsTest, OwnerInformationOfEveryCertificateOfTheTestPki) {
    // No certificate is named for the storage, so the owner texts have to come from the bytes
    // passed in, without the issuer at hand.
    session.storageWith({});
    session.start(1);
    const std::vector<std::string> entities = entitiesOf(media_test::mediaPki());
    // Guards against a missing or nearly empty index, with which the loop below would pass without
    // testing anything.
    ASSERT_GE(entities.size(), 10u);
    std::set<std::string> serials;
    for (const std::string& entity : entities) {
        SCOPED_TRACE(entity);
        const auto expected = expectedOwners().find(entity);
        ASSERT_NE(expected, expectedOwners().end()) << "no expectation for " << entity;
        const Owner& want = expected->second;
        CertOwnerInfo info;
        // The struct is filled with a junk pattern instead of zeros, so a field the export leaves
        // alone shows up, and an export that trusted the old contents as pointers would fail here.
        std::memset(&info, 0x5a, sizeof info);
        int32_t stamp = -1, code = -1;
        char keyId[VD_KEY_ID_MIN];
        ASSERT_EQ(ownerInfo(pkiBytes(entity + ".cer"), info, &stamp, keyId, &code), 1) << code;
        EXPECT_EQ(code, 0);
        // This has to stop the test and not merely report: without a filled struct, the
        // comparisons below would follow junk pointers.
        ASSERT_EQ(info.Filled, 1);
        EXPECT_EQ(stamp, want.seal);
        EXPECT_EQ(utf8(info.CertAuthCN), want.issuerCn);
        EXPECT_EQ(utf8(info.ClientCN), want.cn);
        EXPECT_EQ(utf8(info.ClientOrg), want.org);
        EXPECT_EQ(utf8(info.ClientTitle), want.title);
        EXPECT_EQ(utf8(info.ClientFullName), want.fullName);
        EXPECT_EQ(utf8(info.ClientEDRPOUCode), want.edrpou);
        EXPECT_EQ(utf8(info.ClientDRFOCode), want.drfo);
        EXPECT_NE(utf8(info.Client).find("CN=" + want.cn), std::string::npos) << utf8(info.Client);
        EXPECT_NE(utf8(info.CertAuth).find("CN=" + want.issuerCn), std::string::npos);
        // Missing parts are empty texts, never NULL.
        for (char* text : {info.ClientOrgUnit, info.ClientState, info.ClientLocality,
                           info.ClientAddress, info.ClientPhone, info.ClientEMail,
                           info.ClientDNS}) {
            EXPECT_NE(text, nullptr);
        }
        ASSERT_NE(info.CertSerial, nullptr);
        // insert() reports false for a value already in the set, so a serial shared by two
        // entities fails at the second one.
        EXPECT_TRUE(serials.insert(info.CertSerial).second) << "serial twice: " << info.CertSerial;
        EXPECT_NE(info.CertSerial[0], '0') << "leading zero byte kept";
        // Strictly less than the minimum size, which leaves room for the terminating NUL in a
        // buffer of VD_KEY_ID_MIN characters.
        EXPECT_LT(std::strlen(keyId), size_t(VD_KEY_ID_MIN));
        // The release comes after the last text is read, because it takes the texts away and
        // resets the struct, as the two checks after it show.
        session.fn<VdFreeCertOwnerInfoFn>("VdFreeCertOwnerInfo")(&info);
        EXPECT_EQ(info.Filled, 0);
        EXPECT_EQ(info.Client, nullptr);
    }
}

TEST_F(CertificateExportsTest, OwnerInformationRefusesWhatItCannotRead) {
    auto info = session.fn<VdGetCertOwnerInfoFn>("VdGetCertOwnerInfo");
    CertOwnerInfo owner{};
    int32_t code = -1;
    const std::vector<uint8_t> der = pkiBytes("director.cer");
    // Ten bytes would not decode either, so getting 1 instead of 50 shows that the started state
    // is checked before the data.
    EXPECT_EQ(info(der.data(), 10, &owner, nullptr, nullptr, &code, nullptr), 0);
    EXPECT_EQ(code, 1); // not started
    session.storageWith({});
    session.start(1);
    // Code 2 stands for arguments that cannot be used (null data, negative length, no place for
    // the result) and 50 for bytes that do not decode. Length 0 with a valid pointer counts as the
    // latter. The inputs for 50 are one byte short, shifted by one byte, or empty.
    struct Case {
        const uint8_t* data;
        int32_t length;
        CertOwnerInfo* owner;
        int32_t code;
    } cases[] = {
        {nullptr, 10, &owner, 2},
        {der.data(), -1, &owner, 2},
        {der.data(), static_cast<int32_t>(der.size()), nullptr, 2},
        {der.data(), static_cast<int32_t>(der.size()) - 1, &owner, 50},
        {der.data() + 1, 20, &owner, 50},
        {der.data(), 0, &owner, 50},
    };
    for (const Case& c : cases) {
        char text[VD_ERROR_TEXT_MIN];
        // Set to 1 before each call so that the 0 expected after a failed decode must have been
        // written by that call.
        owner.Filled = 1;
        EXPECT_EQ(info(c.data, c.length, c.owner, nullptr, nullptr, &code, text), 0);
        EXPECT_EQ(code, c.code);
        // rfind with start position 0 can match only at the very beginning, so this is a test for
        // a prefix. The rest of the text, the error's description, is left open.
        EXPECT_EQ(platform::cp1251ToUtf8(text).rfind("Виникла помилка при розборі сертифіката. ", 0),
                  0u);
        // Filled is checked after decode failures only; nothing is asserted about the struct when
        // the arguments themselves were refused.
        if (c.owner && c.code == 50) {
            EXPECT_EQ(owner.Filled, 0);
        }
    }
}

TEST_F(CertificateExportsTest, FindsByCodeTakeOnlyGivenCodesAndCheckWhatTheyFind) {
    // The CAs and the time-stamp server carry no client code at all, which gives a search for an
    // empty code something it could wrongly match.
    session.storageWith({"root-ca", "intermediate-ca", "director", "accountant", "enterprise-seal",
                         "revoked", "tsp", "gateway-norva", "gateway-tavir"});
    session.start(1);
    int32_t code = -1;
    std::string text;
    // Four certificates in this storage share 30000001: the director, the accountant, the revoked
    // user and the seal. The stamp-only flag of 1 narrows them to the seal, so the answer is
    // unambiguous.
    EXPECT_EQ(findClient("30000001", nullptr, 1, &code), pkiBytes("enterprise-seal.cer"));
    EXPECT_EQ(findClient(nullptr, "2345678901", 0, &code), pkiBytes("accountant.cer"));
    // An empty EDRPOU code is no code: the DRFO code decides.
    EXPECT_EQ(findClient("", "1234567890", 0, &code), pkiBytes("director.cer"));
    // No code at all, empty or absent: never a certificate that carries none.
    for (auto [edrpou, drfo] : std::vector<std::pair<const char*, const char*>>{
             {nullptr, nullptr}, {"", nullptr}, {nullptr, ""}, {"", ""}}) {
        EXPECT_TRUE(findClient(edrpou, drfo, 0, &code, &text).empty());
        // A missing code has its own value, 0xFFFF, apart from the 51 below for a code that
        // matches nothing.
        EXPECT_EQ(code, 0xFFFF);
        EXPECT_EQ(text, "Не вказано код клієнта. Опис помилки: Невідома помилка");
    }
    EXPECT_TRUE(findClient("99999999", nullptr, 0, &code, &text).empty());
    EXPECT_EQ(code, 51);
    EXPECT_EQ(text.rfind("Виникла помилка при пошуку сертифіката клієнта. ", 0), 0u);
    // What a find gives has passed the status check now: a revoked certificate is no answer.
    EXPECT_TRUE(findClient(nullptr, "5678901234", 0, &code).empty());
    // The revoked user is in the storage, so 53 differs from the 51 of an unknown code: the
    // certificate was found and then rejected.
    EXPECT_EQ(code, 53);

    EXPECT_EQ(findGateway("20000001", &code), pkiBytes("gateway-norva.cer"));
    for (const char* unknown : {"", "99999999"}) {
        // Unlike the client find, the gateway find reports a miss with code 0. Callers have to
        // look at the result and not at the code to learn that there is no certificate.
        EXPECT_TRUE(findGateway(unknown, &code).empty());
        EXPECT_EQ(code, 0);
    }
    EXPECT_TRUE(findGateway(nullptr, &code).empty());
    EXPECT_EQ(code, 0);

    // No place for the result: refused, not written through.
    EXPECT_EQ(session.fn<VdFindClientCertFn>("VdFindClientCert")("30000001", nullptr, 0, nullptr,
                                                                nullptr, &code, nullptr),
              0);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(session.fn<VdFindGatewayCertFn>("VdFindGatewayCert")("20000001", 0, nullptr, nullptr,
                                                                  &code, nullptr),
              0);
    EXPECT_EQ(code, 2);
}

TEST_F(CertificateExportsTest, HeldKeyRules) {
    session.storageWith({"root-ca", "intermediate-ca", "director", "expired", "revoked",
                         "enterprise-seal"});
    session.start(1);
    int32_t code = -1;
    CertOwnerInfo owner{};
    ASSERT_EQ(session.readKey("director", &code, &owner), 1) << code;
    EXPECT_EQ(owner.Filled, 1);
    EXPECT_EQ(utf8(owner.ClientDRFOCode), "1234567890");
    session.fn<VdFreeCertOwnerInfoFn>("VdFreeCertOwnerInfo")(&owner);
    // A key is held: the next read gives it again without reading; stamp and key id stay.
    KeyMediaInfo wrong{};
    // The wrong password is the proof: if the medium were read again, this call could not return
    // 1.
    std::strcpy(wrong.KeysPassword, "wrong");
    int32_t stamp = 7;
    char keyId[VD_KEY_ID_MIN] = "kept";
    EXPECT_EQ(session.fn<VdReadPrivateKeyFn>("VdReadPrivateKey")(nullptr, &wrong, &owner, &stamp,
                                                                keyId, nullptr, &code, nullptr),
              1);
    // On this path the owner is filled in but these two outputs keep the caller's values, so a
    // caller cannot take them as facts about the held key.
    EXPECT_EQ(stamp, 7);
    EXPECT_STREQ(keyId, "kept");
    EXPECT_EQ(utf8(owner.ClientCN), "Петренко Іван Степанович");
    session.fn<VdFreeCertOwnerInfoFn>("VdFreeCertOwnerInfo")(&owner);
    // Without the reset the director's key would still be held and would answer each read below
    // with 1, whatever medium and password were given.
    session.resetKey();

    // Silent: a key whose certificate fails its check is not kept (50).
    for (const char* unusable : {"expired", "revoked"}) {
        char text[VD_ERROR_TEXT_MIN];
        KeyMediaInfo media{};
        // The device index is the position in the fixture's list of keys, counted from 0.
        media.KMDeviceIndex = std::string(unusable) == "expired" ? 1 : 2;
        std::strcpy(media.KeysPassword, media_test::pkiPassword(unusable).c_str());
        EXPECT_EQ(session.fn<VdReadPrivateKeyFn>("VdReadPrivateKey")(
                      nullptr, &media, nullptr, nullptr, nullptr, nullptr, &code, text),
                  0)
            << unusable;
        // Both reasons give the same code and the same text, so a silent caller cannot tell an
        // expired certificate from a revoked one by them.
        EXPECT_EQ(code, 50);
        EXPECT_EQ(platform::cp1251ToUtf8(text),
                  "Для роботи шлюзу потрібен діючий особистий ключ та чинний сертифікат. Опис "
                  "помилки: " +
                      session.description(50));
    }
    // A password field without its NUL is refused (2), never read past.
    KeyMediaInfo unterminated{};
    // The whole array is overwritten, including the last byte that the zero initialisation had
    // left as a terminator.
    std::memset(unterminated.KeysPassword, 'a', sizeof unterminated.KeysPassword);
    EXPECT_EQ(session.fn<VdReadPrivateKeyFn>("VdReadPrivateKey")(
                  nullptr, &unterminated, nullptr, nullptr, nullptr, nullptr, &code, nullptr),
              0);
    EXPECT_EQ(code, 2);
    // The seal flag and the key identifier text come with a fresh read.
    stamp = -1;
    KeyMediaInfo seal{};
    // No reset is needed before this read, since the refused reads above left no key held.
    seal.KMDeviceIndex = 3;
    std::strcpy(seal.KeysPassword, "enterprise-seal-password");
    EXPECT_EQ(session.fn<VdReadPrivateKeyFn>("VdReadPrivateKey")(nullptr, &seal, nullptr, &stamp,
                                                                keyId, nullptr, &code, nullptr),
              1)
        << code;
    EXPECT_EQ(stamp, 1);
}

// A damaged second copy of the user's certificate in the storage never hides the good one,
// whatever the copy's file is called and whichever of the two was written first; with only
// the damaged copy the key is refused.
TEST_F(CertificateExportsTest, ADamagedCopyOfTheOwnCertificateNeverHidesTheGoodOne) {
    const std::vector<uint8_t> damaged = pki::withAddedExtension(pkiBytes("director.cer"));
    // Together with the next check this makes sure the copy exists and really differs. An
    // unchanged copy would let the cases with the good certificate pass for the wrong reason.
    ASSERT_FALSE(damaged.empty());
    ASSERT_NE(damaged, pkiBytes("director.cer"));
    struct Case {
        const char* copyName;
        bool copyFirst;
        bool goodOneThere;
        int32_t result;
    };
    std::vector<Case> cases;
    // The names sort on both sides of "director.cer" in byte order: "director-2.cer" comes before
    // it because '-' is less than '.', while "m.cer" comes after. Six names in two writing orders
    // give twelve cases, and the two lone copies make fourteen.
    for (const char* name :
         {"a.cer", "copy.cer", "director-2.cer", "m.cer", "Qv-6D.cer", "zz.cer"}) {
        cases.push_back({name, true, true, 1});
        cases.push_back({name, false, true, 1});
    }
    cases.push_back({"a.cer", true, false, 0});
    cases.push_back({"zz.cer", false, false, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.copyName) +
                     (c.copyFirst ? ", written first" : ", written last") +
                     (c.goodOneThere ? "" : ", alone"));
        // Each case starts from a storage with the two CAs only. The lone-copy cases depend on
        // this, because a director.cer left from an earlier case would make the key usable.
        session.storageWith({"root-ca", "intermediate-ca"});
        // The stream is a temporary, so the file is flushed and closed when the statement ends and
        // is complete before the library starts.
        auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
            std::ofstream(session.storage() / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        };
        if (c.copyFirst) {
            write(c.copyName, damaged);
        }
        if (c.goodOneThere) {
            write("director.cer", pkiBytes("director.cer"));
        }
        if (!c.copyFirst) {
            write(c.copyName, damaged);
        }
        session.start(1);
        int32_t code = -1;
        EXPECT_EQ(session.readKey("director", &code), c.result) << code;
        EXPECT_EQ(code, c.result == 1 ? 0 : 50);
        // The session object serves all cases, so the library is shut down here and the next start
        // works with the new storage and no held key.
        session.fn<VdVoidFn>("VdFinalize")();
    }
}

TEST_F(CertificateExportsTest, InteractiveKeyOfAnExpiredCertificateIsKeptAfterTheCheckWindow) {
    session.storageWith({"root-ca", "intermediate-ca", "director", "expired"});
    prompts::ScopedScriptedPrompts scripted;
    // Started with 0 the library may open windows; with 1, as in HeldKeyRules, the same expired
    // certificate makes the read fail with 50.
    session.start(0);
    ScriptedAnswer refused = ExportsSession::answer(0);
    refused.requestResult = 52;
    // Answers are queued before the call that uses them, because the window opens and is answered
    // inside readKey.
    session.push(refused);
    int32_t code = -1;
    EXPECT_EQ(session.readKey("expired", &code), 1) << code; // with media: the key stays
    const ScriptedCall* check = session.lastCall("GetOrCheckCertificateDialog");
    ASSERT_NE(check, nullptr);
    EXPECT_NE(check->request.Certificate, nullptr);

    // The own certificate window shows the held key's certificate.
    EXPECT_EQ(session.fn<VdVoidFn>("VdShowOwnCertificate")(), 1);
    const ScriptedCall* shown = session.lastCall("ShowCertificate");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(utf8(shown->caption), "Сертифікат відповідний зчитаному особистому ключу");
    session.resetKey();
    // With no key held the export shows a message box, so its button has to be scripted before the
    // call.
    scripted->answerButton(prompts::IdOk);
    EXPECT_EQ(session.fn<VdVoidFn>("VdShowOwnCertificate")(), 0);
    // Checked first because last() must not be called on an empty Qt list.
    ASSERT_FALSE(scripted->asked().isEmpty());
    EXPECT_EQ(scripted->asked().last().text, QStringLiteral("Особистий ключ не зчитано"));
}

TEST_F(CertificateExportsTest, GatewayChoice) {
    session.storageWith({"root-ca", "intermediate-ca", "director", "gateway-norva"});
    prompts::ScopedScriptedPrompts scripted;
    auto select = session.fn<VdSelectGatewayCertFn>("VdSelectGatewayCert");
    // Both buffers start with text, so a result the export failed to write would not pass for an
    // empty one.
    char subject[VD_SUBJECT_MIN] = "x", commonName[VD_COMMON_NAME_MIN] = "x";
    session.start(0);
    ASSERT_EQ(session.readKey("director"), 1);

    // The operator's choice of the gateway's certificate, an object of the library's Ostrel.
    OstrelInterface* formats = nullptr;
    auto libraryInterface =
        reinterpret_cast<OstGetInterfaceFn>(session.symbol("Ostrel.so", "OstGetInterface"));
    ASSERT_NE(libraryInterface, nullptr);
    ASSERT_EQ(libraryInterface(&formats), 0);
    OstObject* gateway = nullptr;
    ASSERT_EQ(formats->ops->CreateObject(formats, OST_CLASS_CERTIFICATE, OST_IID_CERTIFICATE,
                                         &gateway),
              0);
    std::vector<uint8_t> der = pkiBytes("gateway-norva.cer");
    // The blob only points into der, so the vector has to stay alive and unchanged until Decode
    // returns.
    Blob blob{static_cast<int32_t>(der.size()), der.data()};
    ASSERT_EQ(gateway->ops->Decode(gateway, &blob), 0);

    ScriptedAnswer chosen = ExportsSession::answer(1);
    chosen.typedCount = 1;
    chosen.certificate = gateway;
    ScriptedAnswer refused = ExportsSession::answer(0);
    refused.requestResult = 53;
    // The four answers follow the windows in order: choice, check, choice, check. Leaving one out
    // would hand a check's answer to a choice window or the reverse.
    session.push(chosen);
    session.push(refused); // the check window refuses it: asked again
    session.push(chosen);
    session.push(ExportsSession::answer(1)); // the check passes
    scripted->answerButton(prompts::IdOk);
    // The title crosses the C interface as CP1251. It is kept in a named string so that the
    // pointer from c_str() stays valid for both calls of select.
    const std::string title = platform::utf8ToCp1251("Шлюз");
    ASSERT_EQ(select(subject, commonName, title.c_str()), 1);
    EXPECT_EQ(utf8(commonName), "Norva Gateway");
    EXPECT_NE(utf8(subject).find("CN=Norva Gateway"), std::string::npos);
    // Two choice windows were opened, and this looks at the second, so the request must still be
    // complete when the operator is asked again.
    const ScriptedCall* typed = session.lastCall("GetTypedCertificatesDialog");
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->typedRequest.Kind, 4);
    EXPECT_EQ(typed->typedRequest.SubKind, 1);
    EXPECT_EQ(typed->typedRequest.SingleChoice, 1);
    EXPECT_EQ(utf8(typed->typedRequest.Title), "Шлюз");
    ASSERT_EQ(scripted->asked().size(), 1); // the refusal's warning
    EXPECT_EQ(scripted->asked().first().caption, QStringLiteral("Повідомлення оператору"));

    // A cancelled choice: 0 without a box.
    session.push(ExportsSession::answer(0));
    EXPECT_EQ(select(subject, commonName, title.c_str()), 0);
    // The buffer held the Norva subject from the successful call. A cancelled choice clears it, so
    // the earlier gateway cannot be mistaken for the new answer.
    EXPECT_EQ(subject[0], '\0');
    EXPECT_EQ(scripted->asked().size(), 1);
    // Released last because the queued answers hold this same pointer and the select calls use it.
    gateway->ops->Release(gateway);
}

TEST_F(CertificateExportsTest, TheGatewayChoiceIsInteractiveOnly) {
    session.storageWith({});
    prompts::ScopedScriptedPrompts scripted;
    session.start(1);
    char subject[VD_SUBJECT_MIN], commonName[VD_COMMON_NAME_MIN];
    // Even in the silent mode this export explains its refusal in a box, so a button is scripted
    // here too.
    scripted->answerButton(prompts::IdOk);
    EXPECT_EQ(session.fn<VdSelectGatewayCertFn>("VdSelectGatewayCert")(subject, commonName, "x"),
              0);
    ASSERT_EQ(scripted->asked().size(), 1);
    EXPECT_EQ(scripted->asked().first().text,
              QStringLiteral("Криптографічну бібліотеку ініціалізовано у режимі без повідомлень"));
    // Only the start itself reached the dialog component; the refusal came before any certificate
    // window was requested.
    EXPECT_TRUE(session.dialogs() == std::vector<std::string>{"Initialize"});
}

TEST_F(CertificateExportsTest, TheStorageIsReadWithoutDeletingWhatItCannotRead) {
    session.storageWith({"root-ca", "intermediate-ca", "director"});
    std::ofstream(session.storage() / "damaged.cer") << "not a certificate";
    session.start(1);
    EXPECT_TRUE(fs::exists(session.storage() / "damaged.cer"));
    int32_t code = -1;
    // An undecodable file does not make the re-read fail either.
    EXPECT_EQ(session.fn<VdErrorOnlyFn>("VdRereadStorage")(&code, nullptr), 1) << code;
    EXPECT_TRUE(fs::exists(session.storage() / "damaged.cer"));
    char path[VD_STORAGE_PATH_MIN];
    ASSERT_EQ(session.fn<VdGetStoragePathFn>("VdGetStoragePath")(path), 1);
    EXPECT_EQ(fs::path(path), session.storage());
}

TEST_F(CertificateExportsTest, PreValidatingAnotherFolder) {
    const std::string other = otherPki();
    ASSERT_FALSE(other.empty());
    const fs::path mine = media_test::mediaPki();
    session.storageWith({"root-ca", "intermediate-ca"});
    // The other PKI's CAs too: the same names with other keys, like a CA after a rollover.
    for (const char* ca : {"root-ca", "intermediate-ca"}) {
        // The prefix keeps the two PKIs apart in one folder: their file names are the same, and
        // copy_file without options throws when the target exists.
        fs::copy_file(fs::path(other) / (std::string(ca) + ".cer"),
                      session.storage() / (std::string("other-") + ca + ".cer"));
    }
    for (const char* crl : {"root-ca-full.crl", "intermediate-ca-full.crl"}) {
        fs::copy_file(fs::path(other) / crl, session.storage() / (std::string("other-") + crl));
    }
    // Started after the copies are in place, so the library has the CAs of both PKIs from the
    // first validation on.
    session.start(1);
    auto validate = session.fn<VdPreValidateStorageFn>("VdPreValidateStorage");
    const fs::path folder = session.storage().parent_path() / "incoming";
    fs::create_directories(folder);
    fs::copy_file(mine / "director.cer", folder / "director.cer");
    fs::copy_file(fs::path(other) / "accountant.cer", folder / "other-accountant.cer");
    fs::copy_file(mine / "intermediate-ca-full.crl", folder / "mine.crl");
    // Both CRLs name the same issuer but come from different keys. To pass, each has to be matched
    // to its own CA, since a lookup by name alone could pick the wrong one.
    fs::copy_file(fs::path(other) / "intermediate-ca-full.crl", folder / "other.crl");
    std::ofstream(folder / "damaged.cer") << "not a certificate";
    std::ofstream(folder / "damaged.crl") << "not a CRL";
    int32_t code = -1;
    char text[VD_ERROR_TEXT_MIN];
    // Files that do not decode are passed over and do not turn the result into a failure.
    EXPECT_EQ(validate(folder.c_str(), &code, text), 1) << code << " " << utf8(text);
    // Nothing of the folder is deleted, not even what does not decode.
    for (const char* name : {"damaged.cer", "damaged.crl", "director.cer", "other.crl"}) {
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    }
    // A certificate whose issuer the library's storage lacks (after a re-read).
    fs::remove(session.storage() / "other-intermediate-ca.cer");
    EXPECT_EQ(session.fn<VdErrorOnlyFn>("VdRereadStorage")(&code, nullptr), 1);
    // Now other-accountant.cer and other.crl both lack their issuer. The text speaks of
    // certificates, so these are checked before the CRLs.
    EXPECT_EQ(validate(folder.c_str(), &code, text), 0);
    EXPECT_EQ(code, 51);
    EXPECT_EQ(utf8(text).rfind("Виникла помилка при перевірці сертифікатів зі сховища. ", 0), 0u);
    // With that certificate gone, other.crl is the one left without an issuer. The code stays 51
    // and only the text changes, so the text alone tells the two failures apart.
    fs::remove(folder / "other-accountant.cer");
    EXPECT_EQ(validate(folder.c_str(), &code, text), 0);
    EXPECT_EQ(code, 51);
    EXPECT_EQ(utf8(text).rfind("Виникла помилка при перевірці СВС зі сховища. ", 0), 0u);
    EXPECT_EQ(validate(nullptr, &code, text), 0);
    EXPECT_EQ(code, 2);
}

} // namespace
