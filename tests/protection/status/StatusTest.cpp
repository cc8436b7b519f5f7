// The status services over the storages and the CA network: OCSP good, revoked and unknown
// (refused), a replayed answer refused, OCSP unreachable with a good chain still usable; certificates
// unknown to the storage and LDAP, a self-signed look-alike from LDAP neither stored nor
// trusted, a genuine one stored once its chain checked; the chain's rules (an end user as
// issuer, a loop of cross-issued certificates, a forged look-alike of a marked certificate);
// the checked mark and its expiry on the pinned clock; the CRL download of a certificate;
// another folder's certificates and CRLs issued as the rules allow by CAs of the storage;
// files that do not decode are kept; the interactive path asks the window.
#include "CaNetworkFixture.h"

#include <filesystem>
#include <fstream>

namespace canetwork {
namespace {

namespace fs = std::filesystem;

using StatusTest = CaNetworkTest;

// A serial the intermediate CA never issued.
const uint8_t stranger[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42};

// The files of the storage folder.
size_t fileCount(const std::string& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
        ++n;
    }
    return n;
}

TEST_F(StatusTest, OcspAnswersGoodRevokedAndUnknownAndReplaysAreRefused) {
    ASSERT_TRUE(serve().ready());
    copyIn({"director.cer", "revoked.cer", "ocsp.cer"});
    Parameters p;
    p.ocsp = true;
    configure(p);
    ASSERT_EQ(network.open(false), 0);
    struct Case {
        const char* name;
        int32_t code;
    } cases[] = {{"director", 0}, {"revoked", 83}};
    for (const Case& c : cases) {
        Held cert(certificate(c.name));
        OstObject* given = cert.object;
        EXPECT_EQ(status.checkOcsp(nullptr, nullptr, &given, nullptr), c.code) << c.name;
        EXPECT_EQ(given, cert.object);
    }
    // A serial the CA never issued: "unknown" refuses it, as the check window does (83).
    Held director(certificate("director"));
    std::string issuer;
    uint8_t serial[20];
    issuerAndSerial(director.object, issuer, serial);
    OstObject* none = nullptr;
    EXPECT_EQ(status.checkOcsp(issuer.c_str(), stranger, &none, nullptr), 83);
    EXPECT_EQ(none, nullptr);
    // A certificate the storage lacks: the answer carries it, its chain checks, it is kept.
    Held accountant(certificate("accountant"));
    std::string accountantIssuer;
    uint8_t accountantSerial[20];
    issuerAndSerial(accountant.object, accountantIssuer, accountantSerial);
    OstObject* fetched = nullptr;
    EXPECT_EQ(status.checkStatus(accountantIssuer.c_str(), accountantSerial, &fetched, nullptr), 0);
    Held owned(fetched);
    ASSERT_NE(fetched, nullptr);
    StorageNode node = nullptr;
    EXPECT_EQ(certificates->Ops->FindByIssuerAndSerial(certificates.get(), accountantIssuer.c_str(),
                                                       accountantSerial, &node),
              0);
    // An answer to an earlier request is refused, however good it says the status is.
    p.ocspPath = "/ocsp/replay";
    configure(p);
    OstObject* given = director.object;
    EXPECT_EQ(status.checkOcsp(nullptr, nullptr, &given, nullptr), 82);
    // And a stale one: the clock a day on.
    p.ocspPath = "/ocsp";
    configure(p);
    now = testca::plusSeconds(now, 86400);
    EXPECT_EQ(status.checkOcsp(nullptr, nullptr, &given, nullptr), 82);
}

TEST_F(StatusTest, AnUnreachableOcspServerIsNotFinal) {
    copyIn({"director.cer"});
    Parameters p;
    p.ocsp = true;
    p.ocspFirst = true;
    p.ocspPort = testservers::closedPort();
    configure(p);
    ASSERT_EQ(network.open(false), 0);
    Held director(certificate("director"));
    OstObject* given = director.object;
    EXPECT_EQ(status.checkStatus(nullptr, nullptr, &given, nullptr), 0)
        << "the chain and its CRLs are fine";
    // With the chain failing (its CA's CRL gone), the unreachable server decides: 81.
    fs::remove(folder + "/intermediate-ca-full.crl");
    ASSERT_EQ(status.open(), 0);
    EXPECT_EQ(status.checkStatus(nullptr, nullptr, &given, nullptr), 81);
    p.ocsp = false;
    configure(p);
    EXPECT_EQ(status.checkStatus(nullptr, nullptr, &given, nullptr), 55);
}

TEST_F(StatusTest, LdapGivesOnlyCertificatesWhoseChainChecks) {
    ASSERT_TRUE(slapd().ready());
    Parameters p;
    p.ldap = true;
    p.timeStamps = false;
    configure(p);
    const size_t files = fileCount(folder);

    // Unknown to the storage and to the directory: 51.
    Held director(certificate("director"));
    std::string issuer;
    uint8_t serial[20];
    issuerAndSerial(director.object, issuer, serial);
    OstObject* found = nullptr;
    EXPECT_EQ(status.checkStatus(issuer.c_str(), stranger, &found, nullptr), 51);

    // The directory's self-signed look-alike of the root: neither stored nor trusted.
    Held root(certificate("root-ca"));
    std::string rootName;
    uint8_t rootSerial[20];
    issuerAndSerial(root.object, rootName, rootSerial);
    uint8_t lookAlike[20] = {};
    std::memcpy(lookAlike, options(0x77, true).serial, 20);
    EXPECT_EQ(status.checkStatus(rootName.c_str(), lookAlike, &found, nullptr), 50);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(fileCount(folder), files);

    // A genuine certificate: stored, checked and given.
    EXPECT_EQ(status.checkStatus(issuer.c_str(), serial, &found, nullptr), 0);
    ASSERT_NE(found, nullptr);
    Held owned(found);
    EXPECT_EQ(fileCount(folder), files + 1);
    // Without LDAP look-ups the unknown one is 51 at once.
    p.ldapLookup = false;
    configure(p);
    found = nullptr;
    EXPECT_EQ(status.checkStatus(issuer.c_str(), stranger, &found, nullptr), 51);
}

TEST_F(StatusTest, ChainsNeedCasAndEndWithoutLoops) {
    Parameters p;
    p.checkCrls = false;
    p.timeStamps = false;
    copyIn({"director.cer"});
    // A certificate whose issuer is an end user: 50.
    put("by-user.cer", reissue("accountant", "director", "director", options(0x01)));
    // The intermediate CA again without a path length, and a certificate of the root's name
    // and key issued by it: with the root itself gone, the chain runs in a circle.
    PkiIssueOptions free = options(0x04, true);
    fs::remove(folder + "/intermediate-ca.cer");
    put("intermediate-free.cer", reissue("intermediate-ca", "root-ca", "root-ca", free));
    put("root-by-intermediate.cer", reissue("root-ca", "intermediate-ca", "intermediate-ca",
                                            options(0x02, true)));
    fs::remove(folder + "/root-ca.cer");
    configure(p);
    Held byUser(decode(reissue("accountant", "director", "director", options(0x01))));
    EXPECT_EQ(status.checkChain(byUser.object, nullptr), 50);
    Held director(certificate("director"));
    EXPECT_EQ(status.checkChain(director.object, nullptr), 50) << "a loop";

    // With the root back, the chain ends there; the time decides validity.
    copyIn({"root-ca.cer"});
    fs::remove(folder + "/root-by-intermediate.cer");
    ASSERT_EQ(status.open(), 0);
    EXPECT_EQ(status.checkChain(director.object, nullptr), 0);
    const SystemTime later{2051, 1, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(status.checkChain(director.object, &later), 52);
    // A root that is not the one placed (same name, signed by another key): 50.
    Held lookAlike(decode(reissue("root-ca", nullptr, "director", options(0x03, true))));
    EXPECT_NE(status.checkChain(lookAlike.object, nullptr), 0);
}

TEST_F(StatusTest, TheCheckedMarkStopsASecondCheckUntilItExpires) {
    ASSERT_TRUE(serve().ready());
    copyIn({"director.cer", "ocsp.cer"});
    Parameters p;
    p.ocsp = true;
    p.ocspFirst = true;
    p.period = "60";
    configure(p);
    ASSERT_EQ(network.open(false), 0);
    Held director(certificate("director"));
    OstObject* given = director.object;
    const int before = served();
    ASSERT_EQ(status.checkStatus(nullptr, nullptr, &given, nullptr), 0);
    EXPECT_EQ(served(), before + 1);
    EXPECT_EQ(status.checkStatus(nullptr, nullptr, &given, nullptr), 0);
    EXPECT_EQ(served(), before + 1) << "marked: no second request";
    // The mark is for this certificate only: a forged one of the same issuer and serial,
    // signed by another key, is refused while the genuine one is marked.
    PkiIssueOptions same = options(0);
    std::string issuer;
    issuerAndSerial(director.object, issuer, same.serial);
    Held forged(decode(reissue("director", "intermediate-ca", "director", same)));
    OstObject* forgedGiven = forged.object;
    EXPECT_NE(status.checkStatus(nullptr, nullptr, &forgedGiven, nullptr), 0);
    // The mark never stands for validity.
    const SystemTime later{2051, 1, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(status.checkStatus(nullptr, nullptr, &given, &later), 52);
    // After the period, it is checked again.
    const int marked = served();
    now = testca::plusSeconds(now, 61);
    EXPECT_EQ(status.checkStatus(nullptr, nullptr, &given, nullptr), 0);
    EXPECT_GT(served(), marked);
}

TEST_F(StatusTest, MissingCrlsAreDownloadedCheckedAndKept) {
    ASSERT_TRUE(serve().ready());
    fs::remove(folder + "/intermediate-ca-full.crl");
    Parameters p;
    p.autoDownload = true;
    p.timeStamps = false;
    configure(p);
    ASSERT_EQ(network.open(false), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(serve().port()) + "/crl/";
    auto withPoint = [&](const std::string& file, uint8_t serialByte) {
        PkiIssueOptions o = options(serialByte);
        const std::string list = base + file + std::string(1, '\0');
        o.crlPoints = list.c_str();
        return decode(reissue("director", "intermediate-ca", "intermediate-ca", o));
    };
    // A point that serves another CA's CRL: nothing is kept, no valid CRL.
    Held wrong(withPoint("root-ca-full.crl", 0x11));
    const size_t files = fileCount(folder);
    EXPECT_EQ(status.checkChain(wrong.object, nullptr), 55);
    EXPECT_EQ(fileCount(folder), files);
    // The right one: downloaded, checked, kept under its name, and the chain passes.
    Held right(withPoint("intermediate-ca-full.crl", 0x12));
    EXPECT_EQ(status.checkChain(right.object, nullptr), 0);
    EXPECT_TRUE(stored("intermediate-ca-full.crl"));
    // Without automatic download: 55.
    fs::remove(folder + "/intermediate-ca-full.crl");
    p.autoDownload = false;
    configure(p);
    EXPECT_EQ(status.checkChain(right.object, nullptr), 55);
}

TEST_F(StatusTest, AnotherFoldersFilesMustBeIssuedAsTheRulesAllowByCasOfTheStorage) {
    Parameters p;
    p.timeStamps = false;
    copyIn({"director.cer"}); // an end user's certificate, whose own chain checks
    configure(p);
    testca::CrlPlan byUser;
    byUser.thisUpdate = testca::plusSeconds(now, -3600);
    byUser.nextUpdate = testca::plusSeconds(now, 86400);
    PkiIssueOptions stranger = options(0x22);
    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"a certificate of the storage's CA", "a.cer", entity("director").certificate, 0},
        {"a certificate an end user issued", "a.cer",
         reissue("accountant", "director", "director", options(0x21)), 50},
        {"a certificate of a CA the storage lacks", "a.cer",
         reissue("accountant", "tsp", "director", stranger), 51},
        {"a CRL of the storage's CA", "a.crl", testca::makeCrl(env, entity("intermediate-ca"), byUser),
         0},
        {"a CRL an end user signed", "a.crl", testca::makeCrl(env, entity("director"), byUser), 54},
    };
    const std::string other = folder + "-other";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(other);
        fs::create_directories(other);
        std::ofstream(other + "/" + c.file, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
        veldan::storage::CertificateStore otherCertificates(e, f);
        veldan::storage::CrlStore otherCrls(e, f, &otherCertificates);
        ASSERT_EQ(otherCertificates.Ops->Open(&otherCertificates, other.c_str(), 0, 0), 0);
        ASSERT_EQ(otherCrls.Ops->Open(&otherCrls, other.c_str(), 0, 0), 0);
        const bool certificate = fs::path(c.file).extension() == ".cer";
        EXPECT_EQ(certificate ? status.checkIssued(&otherCertificates) : status.checkIssued(&otherCrls),
                  c.code);
        EXPECT_EQ(certificate ? status.checkIssued(&otherCrls) : status.checkIssued(&otherCertificates),
                  0)
            << "the other kind: none";
    }
    fs::remove_all(other);
}

TEST_F(StatusTest, UnreadableFilesAreKeptAndTheWindowDecidesWhenInteractive) {
    put("damaged.cer", Bytes{0x30, 0x03, 0x01, 0x02});
    Parameters p;
    p.timeStamps = false;
    configure(p);
    EXPECT_TRUE(stored("damaged.cer")) << "the storage never deletes what it cannot read";
    Held director(certificate("director"));
    OstObject* given = director.object;
    EXPECT_EQ(status.checkStatus(nullptr, nullptr, &given, nullptr), 51) << "not in the storage";

    int asked = 0;
    status.d.checkWindow = [&](OstObject* certificate, const char*, const uint8_t*,
                               const SystemTime*, OstObject** found) {
        ++asked;
        EXPECT_EQ(certificate, director.object);
        *found = nullptr;
        return 12;
    };
    EXPECT_EQ(status.checkStatus(nullptr, nullptr, &given, nullptr), 12);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(given, director.object);
}

} // namespace
} // namespace canetwork
