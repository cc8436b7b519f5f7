// Halvit.so through its interface against slapd loaded with the shared test PKI
// (tests/servers/slapd_test.py): the session rule (plain, StartTLS, LDAP over TLS, a
// password only over TLS) and the results of Connect; certificates found by serial and
// issuer exactly, even where the text holds filter characters; the CAs' full and delta CRLs
// and the codes for what is not there; the client's own bounds against a directory that
// never stops sending and one that never answers (tests/servers/ldap_flood_test.py); and
// the connection-free parts (escaping, names, serials) as tables.
#include "outside/halvit/Halvit.h"
#include "outside/halvit/Client.h"
#include "outside/halvit/Directory.h"

#include "tests/platform/TestConfigDir.h"
#include "tests/protection/PkiFolder.h"
#include "tests/servers/ServerProcess.h"

#include "platform/DynamicLibrary.h"
#include "platform/SafeFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testca::Bytes;

// Gives the decoded object back to the engine when the scope ends. That includes the early return
// a failed ASSERT makes, and a null object, as after a failed decode, is skipped.
struct Held {
    OstObject* object = nullptr;
    ~Held() {
        if (object) {
            object->ops->Release(object);
        }
    }
};

// One slapd and one configuration folder serve the whole suite through the static members, while
// each test gets its own environment, loaded library and initialised interface. A test that
// changes LDAPTLS_CACERT must put it back, because the variable belongs to the process and later
// tests connect with it.
class HalvitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        config_ = new TestConfigDir();
        folder_ = pki::folder();
        ASSERT_FALSE(folder_.empty()) << "testca did not make the test PKI";
        // Started once, since every test here only reads from the directory. Its port(0) takes
        // plain and StartTLS sessions and port(1) takes LDAP over TLS.
        server_ = new testservers::ServerProcess(
            {"/usr/bin/python3", PROJECT_SOURCE_DIR "/tests/servers/slapd_test.py", "--pki", folder_});
        ASSERT_TRUE(server_->ready()) << "slapd did not start";
        // The third word from the server is the path of the CA file that its TLS certificate is
        // checked against.
        setenv("LDAPTLS_CACERT", server_->words()[2].c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        delete config_; // the folder goes with it
        config_ = nullptr;
    }

    // A failed ASSERT here ends SetUp and gtest skips the test body, but TearDown still runs; that
    // is why h_ starts as null and is checked there.
    void SetUp() override {
        ASSERT_FALSE(folder_.empty());
        std::string error;
        ASSERT_TRUE(env_.open(PROJECT_BIN_DIR, 3, error)) << error;
        ASSERT_TRUE(library_.open(std::string(PROJECT_BIN_DIR) + "/Halvit.so"));
        auto get = reinterpret_cast<HalvitGetInterfaceFn>(library_.symbol("GetInterface"));
        ASSERT_NE(get, nullptr);
        h_ = get();
        ASSERT_NE(h_, nullptr);
        // The interface borrows the engine from env_, so env_ must stay open until Finalize.
        h_->ops->Initialize(h_, env_.engine());
    }
    // Runs before the fixture's members are destroyed, so Finalize is called while library_ and
    // env_ still exist. The CRL test has already called Finalize itself, so a second call must do
    // no harm.
    void TearDown() override {
        if (h_) {
            h_->ops->Finalize(h_);
        }
    }

    int32_t connect(const std::string& server, int port, const char* user = "",
                    const char* password = "") {
        // Only the low 16 bits are compared with the expected codes: a result of 0x0003000A would
        // count as 10. find and crl mask in the same way.
        return h_->ops->Connect(h_, server.c_str(), port, user, password) & 0xFFFF;
    }
    int32_t connectPlain() { return connect("127.0.0.1", server_->port(0)); }
    // A file that can't be read gives empty bytes and no failure of its own; the caller's
    // comparison or decoding has to show it.
    Bytes file(const std::string& name) {
        auto bytes = platform::readFile(folder_ + "/" + name);
        return bytes ? Bytes(bytes->begin(), bytes->end()) : Bytes{};
    }
    // The issuer text and serial (hexadecimal) of an entity's certificate.
    void issuerAndSerial(const std::string& name, std::string& issuer, std::string& serial) {
        PkiEngine* e = env_.engine();
        Bytes der = file(name + ".cer");
        Blob blob{static_cast<int32_t>(der.size()), der.data()};
        Held cert;
        // An ASSERT in a helper returns from the helper alone. The calling test goes on, with
        // issuer and serial holding whatever they held before.
        ASSERT_EQ(e->Ops->DecodeCertificate(e, env_.formats(), &blob, &cert.object), 1);
        char text[VD_ENGINE_NAME_SIZE];
        uint8_t number[20];
        ASSERT_EQ(e->Ops->GetIssuerAndSerial(e, env_.formats(), cert.object, text, number, nullptr), 1);
        char hex[VD_ENGINE_SERIAL_HEX_SIZE];
        e->Ops->SerialToHex(e, number, 0, hex);
        issuer = text;
        serial = hex;
    }
    // FindCertificate's code and, when found, the bytes.
    int32_t find(const std::string& serial, const std::string& issuer, Bytes* found = nullptr) {
        Blob out{};
        int32_t r = h_->ops->FindCertificate(h_, serial.c_str(), issuer.c_str(), &out) & 0xFFFF;
        // The bytes are copied out because FreeBlob below takes the buffer back. When nothing is
        // found, the caller's vector keeps its earlier content.
        if (out.Data && found) {
            *found = Bytes(out.Data, out.Data + out.Length);
        }
        // Called after failed searches too, so FreeBlob must accept an empty Blob; after a
        // successful one it must also clear the pointer, which the next line checks.
        h_->ops->FreeBlob(h_, &out);
        EXPECT_EQ(out.Data, nullptr);
        return r;
    }
    int32_t crl(const std::string& issuer, bool delta, Bytes* found = nullptr) {
        Blob out{};
        // Both operations have the same signature, so the flag merely picks the function pointer
        // and the rest of the path is shared.
        int32_t r = (delta ? h_->ops->GetDeltaCrl : h_->ops->GetFullCrl)(h_, issuer.c_str(), &out) & 0xFFFF;
        if (out.Data && found) {
            *found = Bytes(out.Data, out.Data + out.Length);
        }
        h_->ops->FreeBlob(h_, &out);
        return r;
    }

    static std::string folder_;
    static testservers::ServerProcess* server_;
    static TestConfigDir* config_;
    // Members are destroyed in reverse order, so the library goes before the environment whose
    // engine it was given.
    testca::Environment env_;
    platform::DynamicLibrary library_;
    HalvitInterface* h_ = nullptr;
};
std::string HalvitTest::folder_;
testservers::ServerProcess* HalvitTest::server_ = nullptr;
TestConfigDir* HalvitTest::config_ = nullptr;

// Each row is one Connect with its own address, credentials and trust. The rows expect 0 for a
// session, 2 for a wrong password and 10 when no session could be made; the second server below
// adds 3, for a directory that refuses anonymous users.
TEST_F(HalvitTest, SessionsFollowTheRuleAndConnectGivesItsCodes) {
    const int plain = server_->port(0);
    const int tls = server_->port(1);
    struct Case {
        const char* what;
        std::string server;
        int port;
        const char* user;
        const char* password;
        // False swaps the CA file for one that does not vouch for the server. The same name and
        // password that give 0 with trust then give 10: StartTLS fails, and the client must not
        // fall back to sending the password in plain.
        bool trusted;
        int32_t code;
    } cases[] = {
        {"plain, anonymous", "127.0.0.1", plain, "", "", true, 0},
        {"ldap:// asks for StartTLS", "ldap://127.0.0.1", plain, "", "", true, 0},
        {"LDAP over TLS", "ldaps://127.0.0.1/", tls, "", "", true, 0},
        {"a password goes over StartTLS", "127.0.0.1", plain, "cn=admin,dc=test", "secret", true, 0},
        {"a wrong password", "127.0.0.1", plain, "cn=admin,dc=test", "wrong", true, 2},
        {"nobody listens", "127.0.0.1", testservers::closedPort(), "", "", true, 10},
        {"StartTLS with an untrusted server", "ldap://127.0.0.1", plain, "", "", false, 10},
        {"TLS with an untrusted server", "ldaps://127.0.0.1", tls, "", "", false, 10},
        {"a password never in the clear", "127.0.0.1", plain, "cn=admin,dc=test", "secret", false,
         10},
        {"an address, not a host", "ldap://127.0.0.1/dc=test", plain, "", "", true, 10},
    };
    // Kept to restore the variable after each row and after the second server's turn.
    const std::string caFile = server_->words()[2];
    for (const Case& c : cases) {
        if (!c.trusted) {
            setenv("LDAPTLS_CACERT", (folder_ + "/root-ca.cer").c_str(), 1);
        }
        EXPECT_EQ(connect(c.server, c.port, c.user, c.password), c.code) << c.what;
        setenv("LDAPTLS_CACERT", caFile.c_str(), 1);
        // Every row ends with Disconnect, even one whose Connect failed, so no row can pass on the
        // session of the row before it.
        h_->ops->Disconnect(h_);
    }

    testservers::ServerProcess closed({"/usr/bin/python3", PROJECT_SOURCE_DIR "/tests/servers/slapd_test.py",
                                       "--pki", folder_, "--no-anonymous"});
    ASSERT_TRUE(closed.ready());
    // Anonymous sessions on this port are plain, so the CA file of the first server may still be
    // set here.
    EXPECT_EQ(connect("127.0.0.1", closed.port(0)), 3) << "anonymous refused: authentication needed";
    // The password goes over StartTLS, and this server is checked against its own CA file, so the
    // variable must change before the next Connect.
    setenv("LDAPTLS_CACERT", closed.words()[2].c_str(), 1);
    EXPECT_EQ(connect("127.0.0.1", closed.port(0), "cn=admin,dc=test", "secret"), 0);
    setenv("LDAPTLS_CACERT", caFile.c_str(), 1);
    std::string issuer;
    std::string serial;
    issuerAndSerial("director", issuer, serial);
    // The CA variable already points back to the first server; the session made above must still
    // answer a search.
    EXPECT_EQ(find(serial, issuer), 0);
}

TEST_F(HalvitTest, CertificatesAreFoundByTheirExactSerialAndIssuer) {
    std::string issuer;
    std::string serial;
    issuerAndSerial("director", issuer, serial);
    // Without a session the certificate search gives 10, whereas the CRL search gives 9 for the
    // same state.
    EXPECT_EQ(find(serial, issuer), 10) << "not connected";
    ASSERT_EQ(connectPlain(), 0);
    // End-entity and CA certificates are both looked up, as the search has to cover
    // userCertificate and cACertificate alike.
    for (const char* name : {"director", "intermediate-ca", "tsp", "root-ca"}) {
        issuerAndSerial(name, issuer, serial);
        Bytes found;
        EXPECT_EQ(find(serial, issuer, &found), 0) << name;
        EXPECT_EQ(found, file(std::string(name) + ".cer")) << name;
    }
    // The loop left the values of root-ca in these strings, so those of director are read again.
    issuerAndSerial("director", issuer, serial);
    std::string otherSerial = serial;
    // Changes just the last digit, and always to a different one: a serial ending in 7E becomes
    // 70, one ending in 70 becomes 71. It stays a well-formed number of the same length.
    otherSerial.back() = otherSerial.back() == '0' ? '1' : '0';
    std::string rootIssuer;
    std::string rootSerial;
    issuerAndSerial("root-ca", rootIssuer, rootSerial);
    struct Case {
        const char* what;
        std::string serial;
        std::string issuer;
    } cases[] = {
        {"another serial", otherSerial, issuer},
        {"another issuer", serial, rootIssuer},
        {"the issuer with filter characters", serial, issuer + "*)(cn=*"},
        {"a text that is no name", serial, "*"},
        {"a serial that is no number", "XYZ", issuer},
    };
    // A malformed name or serial gives the same code as a certificate that is not there. The row
    // with "*)(cn=*" would find director's certificate if those characters reached the filter
    // unescaped and widened it.
    for (const Case& c : cases) {
        EXPECT_EQ(find(c.serial, c.issuer), 4) << c.what;
    }
    // The session stays usable.
    EXPECT_EQ(find(serial, issuer), 0);
}

TEST_F(HalvitTest, TheCasCrlsAreGivenAndWhatIsMissingHasItsCode) {
    std::string intermediate;
    std::string root;
    std::string ignored;
    // The issuer of director is the intermediate CA and the issuer of the intermediate CA is the
    // root, so two end results give the names of both CAs.
    issuerAndSerial("director", intermediate, ignored);
    issuerAndSerial("intermediate-ca", root, ignored);
    EXPECT_EQ(crl(intermediate, false), 9) << "not connected";
    ASSERT_EQ(connectPlain(), 0);
    Bytes found;
    EXPECT_EQ(crl(intermediate, false, &found), 0);
    EXPECT_EQ(found, file("intermediate-ca-full.crl"));
    EXPECT_EQ(crl(intermediate, true, &found), 0);
    EXPECT_EQ(found, file("intermediate-ca-delta.crl"));
    EXPECT_EQ(crl(root, false, &found), 0);
    EXPECT_EQ(found, file("root-ca-full.crl"));
    // Code 5 means the CA was found but has no such list; the 7 in the next checks means no entry
    // matched the CA itself.
    EXPECT_EQ(crl(root, true), 5) << "the root has no delta CRL";
    EXPECT_EQ(crl("CN=Nobody, O=Tarneya Test PKI, C=UA", false), 7);
    EXPECT_EQ(crl("O=Tarneya Test PKI, C=UA", false), 7) << "no common name to look for";
    // The common name alone would match the intermediate CA, so this passes only if the rest of
    // the name is compared too.
    EXPECT_EQ(crl("CN=Test Intermediate CA, O=Other, C=UA", false), 7)
        << "the same common name, another CA";

    // A Blob that Halvit did not make is left alone.
    uint8_t byte = 0;
    // Points at a stack variable, which would break the heap if it were freed; the unchanged
    // pointer shows that FreeBlob did not take it for its own.
    Blob foreign{1, &byte};
    h_->ops->FreeBlob(h_, &foreign);
    EXPECT_EQ(foreign.Data, &byte);
    h_->ops->Finalize(h_);
    EXPECT_EQ(crl(intermediate, false), 8) << "not initialised";
}

// The client's bounds against directories that never stop sending or never answer
// (tests/servers/ldap_flood_test.py): entries are read one at a time and counted by the
// client itself, a search ends at our size limit and the look-up at its byte cap whatever
// the server does, and one deadline ends a whole look-up over every naming context.
class HalvitBounds : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(env_.open(PROJECT_BIN_DIR, 3, error)) << error;
        // This fixture uses the Client class directly rather than the interface of Halvit.so,
        // because limits and read counters are needed; its codes are therefore compared whole,
        // without a mask.
        client_.initialize(env_.engine());
    }
    static std::unique_ptr<testservers::ServerProcess> serve(const char* mode, int contexts,
                                                             int entryBytes = 64) {
        return std::make_unique<testservers::ServerProcess>(std::vector<std::string>{
            "/usr/bin/python3", PROJECT_SOURCE_DIR "/tests/servers/ldap_flood_test.py", "--mode",
            mode, "--contexts", std::to_string(contexts), "--entry-bytes",
            std::to_string(entryBytes)});
    }
    // No entry these servers send is a match, so besides the code each look-up must leave the Blob
    // empty.
    int32_t find() {
        Blob out{};
        const int32_t r = client_.findCertificate("0A", kIssuer, &out);
        EXPECT_EQ(out.Data, nullptr);
        return r;
    }
    int32_t crl() {
        Blob out{};
        const int32_t r = client_.getCrl(kIssuer, false, &out);
        EXPECT_EQ(out.Data, nullptr);
        return r;
    }

    static constexpr const char* kIssuer = "CN=Test CA, O=Tarneya Test PKI, C=UA";
    testca::Environment env_;
    // Declared after env_ and so destroyed first, while the engine it was given still exists.
    halvit::Client client_;
};

TEST_F(HalvitBounds, EndlessEntriesStopAtOurSizeLimitsAndTheByteCap) {
    // Two naming contexts; the exact search takes 3 entries of each, the scan 7.
    halvit::Limits limits;
    limits.exactEntries = 3;
    limits.scanEntries = 7;
    limits.lookupTime = std::chrono::seconds(60); // never what ends these look-ups
    const uint64_t rootEntry = 1;                 // the root DSE with the naming contexts
    // 1 + 2 * 3 + 2 * 7 = 21 entries: the exact search finds nothing in either context, so the
    // scan reads both as well.
    const uint64_t allOfFind = rootEntry + 2 * 3 + 2 * 7;
    // 1 + 2 * 3 = 7 entries, as the CRL look-up has no scan to fall back on.
    const uint64_t allOfCrl = rootEntry + 2 * 3;
    struct Case {
        const char* what;
        int entryBytes;
        // With small entries, 21 of 64 bytes come nowhere near 64 MiB. With large ones, 1 MiB
        // holds at most four of 256 KiB, fewer than the 7 or 21 entries the size limits would
        // allow.
        size_t byteCap;
        bool capped; // the byte cap, not the size limits, ends the reading
    } cases[] = {
        {"small entries: our size limits", 64, 64 * 1024 * 1024, false},
        {"large entries: the byte cap", 256 * 1024, 1024 * 1024, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto server = serve("endless", 2, c.entryBytes);
        ASSERT_TRUE(server->ready());
        limits.maxLookupBytes = c.byteCap;
        client_.setLimits(limits);
        ASSERT_EQ(client_.connect("127.0.0.1", server->port(), "", ""), halvit::kConnected);
        struct LookUp {
            const char* what;
            std::function<int32_t()> run;
            int32_t code;
            uint64_t all;
        } lookUps[] = {
            {"certificate", [&] { return find(); }, halvit::kNoCertificate, allOfFind},
            {"CRL", [&] { return crl(); }, halvit::kNoCaEntry, allOfCrl},
        };
        for (const LookUp& l : lookUps) {
            SCOPED_TRACE(l.what);
            EXPECT_EQ(l.run(), l.code);
            // The counters cover one look-up only. The CRL look-up runs second on the same session
            // and still has to show 7, not 21 + 7.
            const halvit::ReadCounters read = client_.lastLookup();
            EXPECT_LE(read.bytes, c.byteCap);
            if (c.capped) {
                EXPECT_LT(read.entries, l.all);
                // Reading must go on until one more entry would pass the cap: with these numbers,
                // more than 1048576 - 262144 = 786432 bytes. Without this check, a client that
                // stopped far too early would pass.
                EXPECT_GT(read.bytes + static_cast<uint64_t>(c.entryBytes), c.byteCap);
            } else {
                EXPECT_EQ(read.entries, l.all);
            }
        }
        client_.disconnect();
    }
}

TEST_F(HalvitBounds, ASilentDirectoryEndsEachLookUpAtItsOneDeadline) {
    halvit::Limits limits;
    // Short enough to keep the test quick, yet it has to leave time for the root DSE to arrive.
    // Were it applied to each context separately, eight silent contexts would take 5.6 seconds.
    limits.lookupTime = std::chrono::milliseconds(700);
    client_.setLimits(limits);
    // It names eight naming contexts and then answers no search.
    auto silent = serve("silent", 8);
    ASSERT_TRUE(silent->ready());
    ASSERT_EQ(client_.connect("127.0.0.1", silent->port(), "", ""), halvit::kConnected);
    EXPECT_EQ(find(), halvit::kSearchError);
    // The contexts were learnt from the root DSE, then the searches brought no entry before the
    // deadline.
    EXPECT_EQ(client_.lastLookup().entries, 1u) << "the root DSE alone";
    EXPECT_EQ(crl(), halvit::kSearchError);
    client_.disconnect();
    // It takes the connection and answers nothing, not even the bind.
    auto mute = serve("mute", 1);
    ASSERT_TRUE(mute->ready());
    // The TCP connection succeeds, so only a time bound on the bind can bring Connect back.
    EXPECT_EQ(client_.connect("127.0.0.1", mute->port(), "", ""), halvit::kSearchError);
}

TEST(HalvitDirectory, FiltersNamesAndSerialsAreWrittenSafely) {
    EXPECT_EQ(halvit::escapeFilter("a*b(c)d\\e"), "a\\2ab\\28c\\29d\\5ce");
    // The length is given because a plain C string would end at the zero byte, and the case would
    // then test just "x".
    EXPECT_EQ(halvit::escapeFilter(std::string("x\0y", 3)), "x\\00y");
    struct Name {
        // The order of the parts is reversed, but parts joined by + stay together in their own
        // order. An escaped comma belongs to the value, and high one-byte characters come out as
        // UTF-8. Empty text, an empty last part, a bare quote and a trailing backslash give no
        // name at all.
        std::string text;
        std::optional<std::string> dn;
    } names[] = {
        {"CN=Test CA, O=Tarneya Test PKI, C=UA", "C=UA,O=Tarneya Test PKI,CN=Test CA"},
        {"CN=A\\, B, O=X", "O=X,CN=A\\, B"},
        {"CN=A + SN=B, C=UA", "C=UA,CN=A+SN=B"},
        {"CN=\xcf\xe5\xf2\xf0\xe5\xed\xea\xee", "CN=\xd0\x9f\xd0\xb5\xd1\x82\xd1\x80\xd0\xb5\xd0\xbd\xd0\xba\xd0\xbe"},
        {"", std::nullopt},
        {"CN=A, ", std::nullopt},
        {"no name", std::nullopt},
        {"CN=A\"B", std::nullopt},
        {"CN=A\\", std::nullopt},
    };
    for (const Name& n : names) {
        EXPECT_EQ(halvit::issuerToDn(n.text), n.dn) << n.text;
    }
    // Eight bytes with a value above the 32-bit range, so every digit must carry through the
    // conversion.
    EXPECT_EQ(halvit::hexToDecimal("5FA330550218F97E"), "6891404996472535422");
    EXPECT_EQ(halvit::hexToDecimal("00"), "0");
    // Blanks between bytes are skipped: 0x0102 is 1 * 256 + 2 = 258. The x of a 0x prefix is no
    // hexadecimal digit and makes the whole text invalid.
    EXPECT_EQ(halvit::hexToDecimal("01 02"), "258");
    EXPECT_EQ(halvit::hexToDecimal("0x12"), std::nullopt);
    EXPECT_EQ(halvit::hexToDecimal(""), std::nullopt);
    // Serial 0A becomes 10. In the issuer the quote is doubled, as the quoted name requires, and
    // then the filter characters are replaced: the backslash by \5c and (*) by \28\2a\29. In the
    // opposite order the result would depend on the filter step leaving quotes alone.
    EXPECT_EQ(halvit::exactCertificateFilter("0A", "CN=A\\\"(*)"),
              "(|(userCertificate={ serialNumber 10, issuer rdnSequence:\"CN=A\\5c\"\"\\28\\2a\\29\" })"
              "(cACertificate={ serialNumber 10, issuer rdnSequence:\"CN=A\\5c\"\"\\28\\2a\\29\" }))")
        << "escaped once for the name, once for the filter";
}

} // namespace
