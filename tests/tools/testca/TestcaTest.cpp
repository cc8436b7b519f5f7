// testca as a program: it writes the whole PKI into a fresh folder, the same bytes from
// the same seed; every certificate verifies against its issuer through the engine and no
// longer once a byte changes; the openssl command reads each one; the certificate-type
// byte, key usage and owner kind fit each owner; every container opens only with its
// password and matches only its own certificate.
#include "TestPki.h"

#include "platform/SafeFile.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using testca::Bytes;

// mkdtemp writes the final name over the X characters, so the pattern must be a writable array and
// not a pointer to a literal. An empty string means that no folder was made; the caller removes
// the folder.
std::string freshFolder() {
    char pattern[] = "/tmp/testca-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "";
}

// The exit status of testca writing the PKI of the seed into out/pki (-1: it did not end).
int testcaStatus(uint64_t seed, const std::string& out, const std::string& options = "") {
    // The fixed --now date keeps validity times the same from run to run, which the byte
    // comparisons rely on. The options are pasted into a shell command as they stand, so they need
    // a leading space and their own quoting.
    std::string command = std::string(PROJECT_BIN_DIR) + "/testca --seed " +
                          std::to_string(seed) + " --out " + out +
                          "/pki --now 2026-06-01 --crl-url http://127.0.0.1:18080/crl/" + options +
                          " 2>/dev/null";
    // std::system returns a wait status, not an exit code. WEXITSTATUS has a meaning only after a
    // normal exit, so a run ended by a signal gives -1 and cannot be mistaken for a refusal with
    // status 2.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool runTestca(uint64_t seed, const std::string& out, const std::string& options = "") {
    return testcaStatus(seed, out, options) == 0;
}

// A file that cannot be read gives the same empty result as an empty file, so a test that needs
// the file has to check for emptiness itself.
Bytes readAll(const std::string& path) {
    auto bytes = platform::readFile(path);
    return bytes ? Bytes(bytes->begin(), bytes->end()) : Bytes{};
}

// The Blob only points into the vector, so the vector must outlive it and must not be resized
// meanwhile. The cast is there because Data is a pointer to non-const bytes.
Blob view(const Bytes& bytes) {
    Blob blob{};
    blob.Length = static_cast<int32_t>(bytes.size());
    blob.Data = const_cast<uint8_t*>(bytes.data());
    return blob;
}

// The issuer is a key into the same map, so a chain is followed by looking it up there. The root
// CA names itself.
struct Owner {
    std::string issuer;
    std::string password;
    Bytes cert;
    Bytes container;
    Bytes request;
};

class Testca : public ::testing::Test {
protected:
    // One run with seed 7 serves the whole suite; the other tests compare their own runs with it.
    // The folder is checked first, because an empty name would send testca to /pki.
    static void SetUpTestSuite() {
        root_ = freshFolder();
        ASSERT_FALSE(root_.empty());
        ASSERT_TRUE(runTestca(7, root_));
        folder_ = root_ + "/pki";
        std::ifstream index(folder_ + "/index.txt");
        std::string line;
        while (std::getline(index, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            // An index line starts with the owner's name and its issuer's name. The first gives
            // the names of the three files, so the index alone decides which owners the tests go
            // through.
            std::istringstream fields(line);
            std::string name;
            Owner owner;
            fields >> name >> owner.issuer;
            owner.cert = readAll(folder_ + "/" + name + ".cer");
            owner.container = readAll(folder_ + "/" + name + ".key");
            owner.request = readAll(folder_ + "/" + name + ".req");
            owners_[name] = owner;
        }
        // The passwords are read after the index, because the loop above stores whole Owner values
        // and would overwrite a password set earlier.
        std::ifstream passwords(folder_ + "/passwords.txt");
        while (std::getline(passwords, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            std::istringstream fields(line);
            std::string file;
            std::string password;
            fields >> file >> password;
            // Cuts the four characters of the extension from the container's file name:
            // director.key has 12 characters, and the first 8 give the key director.
            owners_[file.substr(0, file.size() - 4)].password = password;
        }
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }

    // Each test opens its own environment. The engine and formats pointers are taken from env_, so
    // they are good only as long as it lives.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(env_.open(PROJECT_BIN_DIR, 1, error)) << error;
        e_ = env_.engine();
        f_ = env_.formats();
    }

    // The caller owns the object returned and must release it, which the tests do by putting it
    // straight into a Held. A null result means the bytes did not decode.
    OstObject* decode(const Bytes& der) {
        Blob blob = view(der);
        OstObject* cert = nullptr;
        return e_->Ops->DecodeCertificate(e_, f_, &blob, &cert) ? cert : nullptr;
    }
    // The EDRPOU code of a certificate's subject ("?" when it does not decode).
    std::string edrpouOf(const Bytes& der);

    // The map is shared by the tests of the suite and is not const, so indexing it with an unknown
    // name adds an empty owner that later loops would visit.
    static std::string root_;
    static std::string folder_;
    static std::map<std::string, Owner> owners_;
    testca::Environment env_;
    PkiEngine* e_ = nullptr;
    OstrelInterface* f_ = nullptr;
};

std::string Testca::root_;
std::string Testca::folder_;
std::map<std::string, Owner> Testca::owners_;

// Releases the object at the end of the scope and accepts null. It must not be copied, since both
// copies would release the same object. As a local of a test it goes before env_, while the engine
// is still open.
struct Held {
    OstObject* object;
    ~Held() {
        if (object) {
            object->ops->Release(object);
        }
    }
};

// The question mark keeps a failed decoding apart from a certificate that carries no code: the CAs
// and servers are expected to give an empty string. The method is defined here because it needs
// Held, which follows the class.
std::string Testca::edrpouOf(const Bytes& der) {
    Held cert{decode(der)};
    char edrpou[VD_ENGINE_CODE_SIZE] = "?";
    if (!cert.object || e_->Ops->GetSubjectInfo(e_, f_, cert.object, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr, nullptr,
                                                edrpou, nullptr, nullptr, nullptr) != 1) {
        return "?";
    }
    return edrpou;
}

TEST_F(Testca, WritesTheWholePkiAndTheSameBytesFromTheSameSeed) {
    for (const char* name : {"root-ca", "intermediate-ca", "gateway-norva", "gateway-tavir",
                             "gateway-dks", "director", "accountant", "enterprise-seal", "tsp",
                             "ocsp", "ra", "dvcs", "expired", "not-yet-valid", "revoked",
                             "held", "no-reason", "other-enterprise"}) {
        // The count is checked before indexing, since operator[] would quietly create the missing
        // owner and hide which name was absent.
        ASSERT_EQ(owners_.count(name), 1u) << name;
        EXPECT_FALSE(owners_[name].cert.empty()) << name;
        EXPECT_FALSE(owners_[name].container.empty()) << name;
        EXPECT_FALSE(owners_[name].password.empty()) << name;
    }
    std::string again = freshFolder();
    std::string other = freshFolder();
    ASSERT_TRUE(runTestca(7, again));
    ASSERT_TRUE(runTestca(8, other));
    size_t files = 0;
    // Walks the folder of the suite's own run and expects equal bytes under the same names in the
    // second run with seed 7. Only the certificates are required to differ under seed 8.
    for (const auto& entry : fs::directory_iterator(folder_)) {
        const std::string name = entry.path().filename();
        EXPECT_EQ(readAll(entry.path()), readAll(again + "/pki/" + name)) << name;
        if (name.ends_with(".cer")) {
            EXPECT_NE(readAll(entry.path()), readAll(other + "/pki/" + name)) << name;
        }
        ++files;
    }
    // Eighteen owners with a certificate, a container and a request each make 54, the index and
    // password list make 56, three CRLs 59 and two folders 61. A new owner or output file has to
    // be added here too.
    EXPECT_EQ(files, 18u * 3 + 2 + 3 + 2); // and three CRLs and the ocsp and tsp folders
    fs::remove_all(again);
    fs::remove_all(other);
}

// A client whose parameters name other gateway codes gets a PKI whose gateways carry them;
// nothing else of the PKI changes. Codes that are not three of eight digits are refused.
TEST_F(Testca, GatewayCodesOfTheClientsParameters) {
    const std::string shipped = freshFolder();
    ASSERT_TRUE(runTestca(7, shipped, " --gateway-codes 99000001,99000002,99000003"));
    const std::pair<const char*, const char*> gateways[] = {
        {"gateway-norva", "99000001"}, {"gateway-tavir", "99000002"}, {"gateway-dks", "99000003"}};
    for (const auto& [name, code] : gateways) {
        EXPECT_EQ(edrpouOf(readAll(shipped + "/pki/" + name + ".cer")), code) << name;
        // The same seed must give the same container bytes, so the changed codes may show in the
        // gateways' certificates but not in their keys.
        EXPECT_EQ(readAll(shipped + "/pki/" + name + ".key"), owners_[name].container) << name;
    }
    for (const char* name : {"director", "enterprise-seal", "intermediate-ca"}) {
        EXPECT_EQ(readAll(shipped + "/pki/" + name + ".cer"), owners_[name].cert) << name;
    }
    fs::remove_all(shipped);

    // The lists have, in turn, two codes, four codes, a code of seven digits, one of nine, one
    // with a letter, an empty one in the middle, and nothing at all.
    for (const char* codes : {"99000001,99000002", "99000001,99000002,99000003,99000004",
                              "9900001,99000002,99000003", "99000001,99000002,990000031",
                              "99000001,9900000x,99000003", "99000001,,99000003", ""}) {
        const std::string folder = freshFolder();
        // The single quotes let the empty list reach testca as an argument of its own; without
        // them the shell would drop it. Status 2 is expected exactly, so a run that fails for some
        // other reason does not pass for a refusal.
        EXPECT_EQ(testcaStatus(7, folder, std::string(" --gateway-codes '") + codes + "'"), 2)
            << codes;
        // The codes have to be checked before anything is written, so a refused run leaves no pki
        // folder behind.
        EXPECT_FALSE(fs::exists(folder + "/pki")) << codes;
        fs::remove_all(folder);
    }
}

TEST_F(Testca, EveryCertificateVerifiesAgainstItsIssuerAndNoChangedByteDoes) {
    for (const auto& [name, owner] : owners_) {
        Held cert{decode(owner.cert)};
        Held issuer{decode(owners_[owner.issuer].cert)};
        ASSERT_NE(cert.object, nullptr) << name;
        ASSERT_NE(issuer.object, nullptr) << name;
        EXPECT_EQ(e_->Ops->VerifyCertificate(e_, cert.object, issuer.object), 1) << name;
        // The root is left out because it is its own issuer. The director has signed none of these
        // certificates, its own included, so its key must fail for each of them.
        if (name != owner.issuer) {
            // Not by another CA's key.
            Held wrong{decode(owners_["director"].cert)};
            EXPECT_EQ(e_->Ops->VerifyCertificate(e_, cert.object, wrong.object), 0) << name;
        }
    }
    // Every single byte of one certificate, changed, breaks it (or its decoding).
    const Owner& director = owners_["director"];
    Held issuer{decode(owners_["intermediate-ca"].cert)};
    // Flips the lowest bit of one byte at a time, starting from a fresh copy. Some changes break
    // the encoding and give no object, which is accepted; whatever still decodes must fail against
    // the true issuer.
    for (size_t i = 0; i < director.cert.size(); ++i) {
        Bytes changed = director.cert;
        changed[i] ^= 0x01;
        Held cert{decode(changed)};
        if (cert.object) {
            EXPECT_EQ(e_->Ops->VerifyCertificate(e_, cert.object, issuer.object), 0) << i;
        }
    }
}

TEST_F(Testca, OpensslReadsEveryCertificate) {
    for (const auto& [name, owner] : owners_) {
        // Only the exit status counts, so the printed text is thrown away. The test needs the
        // openssl command on the path.
        std::string command = "openssl x509 -inform der -text -noout -in " + folder_ + "/" +
                              name + ".cer >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << name;
    }
}

TEST_F(Testca, CertificateTypeKeyUsageAndKindPerOwner) {
    struct Case {
        const char* name;
        int type;
        int32_t keyUsage;
        int32_t kind, subtype;
        const char* edrpou;
    };
    const Case cases[] = {
        {"root-ca", 113, 0x60, 1, 0, ""},         {"intermediate-ca", 113, 0x60, 1, 0, ""},
        {"gateway-norva", 19, 0x13, 4, 0, "20000001"}, {"gateway-tavir", 19, 0x13, 4, 0, "20000002"},
        {"gateway-dks", 19, 0x13, 4, 0, "20000003"},   {"director", 19, 0x13, 4, 0, "30000001"},
        {"accountant", 19, 0x13, 4, 0, "30000001"}, {"enterprise-seal", 19, 0x13, 4, 0, "30000001"},
        {"tsp", 17, 0x03, 2, 2, ""},               {"ocsp", 17, 0x03, 2, 3, ""},
        {"dvcs", 17, 0x03, 2, 4, ""},              {"ra", 17, 0x03, 3, 0, ""},
        {"other-enterprise", 19, 0x13, 4, 0, "30000002"},
    };
    for (const Case& c : cases) {
        const Bytes& der = owners_[c.name].cert;
        // The type byte is read from the DER bytes directly, while the other properties below are
        // asked of the engine through the decoded object.
        EXPECT_EQ(testca::certificateTypeByte(der), c.type) << c.name;
        Held cert{decode(der)};
        ASSERT_NE(cert.object, nullptr) << c.name;
        // Starting at -1 makes sure that a call which reports success without setting the flags
        // cannot match an expected value.
        int32_t flags = -1;
        EXPECT_EQ(e_->Ops->GetKeyUsage(e_, cert.object, &flags), 1) << c.name;
        EXPECT_EQ(flags, c.keyUsage) << c.name;
        EXPECT_EQ(e_->Ops->IsCertificateOfKind(e_, c.kind, c.subtype, cert.object), 1) << c.name;
        EXPECT_EQ(edrpouOf(der), c.edrpou) << c.name;
        char oid[VD_ENGINE_TEXT_SIZE];
        // Only the gateways and the enterprise seal may carry the usage compared below. The check
        // works both ways: for the director seal is false, so the test fails if that usage turns
        // up there.
        const bool seal = std::string(c.name).find("gateway") == 0 ||
                          std::string(c.name) == "enterprise-seal";
        // The buffer is not initialised, so it is read only after the call has returned 1; the
        // order of the two conditions matters.
        EXPECT_EQ(e_->Ops->GetExtKeyUsage(e_, cert.object, 0, oid) == 1 &&
                      std::string(oid) == "1.2.804.2.1.1.1.3.9",
                  seal)
            << c.name;
    }
    // The expired and the not-yet-valid certificate, seen now.
    for (const char* name : {"expired", "not-yet-valid"}) {
        Held cert{decode(owners_[name].cert)};
        SystemTime from{};
        SystemTime to{};
        ASSERT_EQ(e_->Ops->GetValidity(e_, cert.object, &from, &to, nullptr, nullptr, nullptr), 1);
        // The same day as the --now given to testca, so the answer does not depend on the clock of
        // the machine.
        SystemTime now{};
        now.wYear = 2026;
        now.wMonth = 6;
        now.wDay = 1;
        int32_t expired = -1;
        ASSERT_EQ(e_->Ops->IsExpiredAt(e_, f_, cert.object, &now, &expired), 1) << name;
        // The engine answers 1 on both sides of the validity period, so the certificate that is
        // not yet valid counts as expired here too.
        EXPECT_EQ(expired, 1) << name;
    }
}

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// d2i_X509 moves the pointer it is given, hence the local copy. Bytes that do not parse give a
// null pointer, which callers can check before use.
X509Ptr x509Of(const Bytes& der) {
    const unsigned char* p = der.data();
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
}

// Collects the URI names of the distribution points in the order they stand. A certificate without
// the extension gives a null list and so an empty result.
std::vector<std::string> crlPoints(X509* cert) {
    std::vector<std::string> urls;
    auto* points = static_cast<CRL_DIST_POINTS*>(
        X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr));
    for (int i = 0; points && i < sk_DIST_POINT_num(points); ++i) {
        const DIST_POINT* point = sk_DIST_POINT_value(points, i);
        GENERAL_NAMES* names = point->distpoint ? point->distpoint->name.fullname : nullptr;
        for (int j = 0; names && j < sk_GENERAL_NAME_num(names); ++j) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
            if (name->type == GEN_URI) {
                const ASN1_STRING* uri = name->d.uniformResourceIdentifier;
                // An ASN.1 string carries its length and need not end in a zero byte, so the
                // length is passed along. The copy also lets the result outlive the certificate,
                // which callers pass as a temporary.
                urls.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                                  static_cast<size_t>(ASN1_STRING_length(uri)));
            }
        }
    }
    CRL_DIST_POINTS_free(points);
    return urls;
}

// Days from a to b (whole certificate times).
double daysBetween(const ASN1_TIME* a, const ASN1_TIME* b) {
    // OpenSSL gives the difference as whole days plus remaining seconds, both with the same sign.
    // A result of 30 days and 43200 seconds becomes 30.5, and the value is negative when b is
    // earlier than a.
    int days = 0;
    int seconds = 0;
    EXPECT_EQ(ASN1_TIME_diff(&days, &seconds, a, b), 1);
    return days + seconds / 86400.0;
}

TEST_F(Testca, ServerAndCaCertificatesAreWrittenAsTheirRolesNeed) {
    // The time-stamping server: time stamping as its only extended key usage, critical.
    X509Ptr tsp = x509Of(owners_["tsp"].cert);
    ASSERT_TRUE(tsp);
    // The search starts from -1, before the first extension, and returns -1 when there is none, so
    // the index is checked before it is used.
    const int ekuIndex = X509_get_ext_by_NID(tsp.get(), NID_ext_key_usage, -1);
    ASSERT_GE(ekuIndex, 0);
    EXPECT_EQ(X509_EXTENSION_get_critical(X509_get_ext(tsp.get(), ekuIndex)), 1);
    auto* usages = static_cast<EXTENDED_KEY_USAGE*>(
        X509_get_ext_d2i(tsp.get(), NID_ext_key_usage, nullptr, nullptr));
    ASSERT_NE(usages, nullptr);
    ASSERT_EQ(sk_ASN1_OBJECT_num(usages), 1);
    EXPECT_EQ(OBJ_obj2nid(sk_ASN1_OBJECT_value(usages, 0)), NID_time_stamp);
    EXTENDED_KEY_USAGE_free(usages);
    // Other servers keep a plain extended key usage.
    X509Ptr dvcs = x509Of(owners_["dvcs"].cert);
    EXPECT_EQ(X509_EXTENSION_get_critical(
                  X509_get_ext(dvcs.get(), X509_get_ext_by_NID(dvcs.get(), NID_ext_key_usage, -1))),
              0);

    // The OCSP responder: id-pkix-ocsp-nocheck and a validity of about a month around now.
    X509Ptr ocsp = x509Of(owners_["ocsp"].cert);
    ASSERT_TRUE(ocsp);
    EXPECT_GE(X509_get_ext_by_NID(ocsp.get(), NID_id_pkix_OCSP_noCheck, -1), 0);
    EXPECT_LT(X509_get_ext_by_NID(x509Of(owners_["director"].cert).get(), NID_id_pkix_OCSP_noCheck, -1), 0);
    ASN1_TIME* now = ASN1_TIME_new();
    // Midnight of the day given to testca as --now; the checks below place the validity of the
    // responder around this moment.
    ASSERT_EQ(ASN1_TIME_set_string_X509(now, "20260601000000Z"), 1);
    // Together the four checks mean that the validity began within the last day, lasts no more
    // than 31 days in all and has not ended yet.
    EXPECT_LE(daysBetween(X509_get0_notBefore(ocsp.get()), now), 1.0);
    EXPECT_GT(daysBetween(X509_get0_notBefore(ocsp.get()), now), 0.0);
    EXPECT_LE(daysBetween(X509_get0_notBefore(ocsp.get()), X509_get0_notAfter(ocsp.get())), 31.0);
    EXPECT_GT(daysBetween(now, X509_get0_notAfter(ocsp.get())), 0.0);
    ASN1_TIME_free(now);

    // CRL distribution points from --crl-url: the intermediate CA names the root's CRL,
    // the owners below it the intermediate's; the root names none.
    EXPECT_TRUE(crlPoints(x509Of(owners_["root-ca"].cert).get()).empty());
    // The address is the --crl-url base followed by the issuer's name and -full.crl, so each
    // certificate points to the list of the CA that signed it.
    EXPECT_EQ(crlPoints(x509Of(owners_["intermediate-ca"].cert).get()),
              std::vector<std::string>{"http://127.0.0.1:18080/crl/root-ca-full.crl"});
    EXPECT_EQ(crlPoints(x509Of(owners_["director"].cert).get()),
              std::vector<std::string>{"http://127.0.0.1:18080/crl/intermediate-ca-full.crl"});

    // The expired certificate lies inside its CA's validity.
    X509Ptr expired = x509Of(owners_["expired"].cert);
    X509Ptr ca = x509Of(owners_["intermediate-ca"].cert);
    // Both differences run from the outer bound to the inner one: the CA starts no later than the
    // certificate and ends no earlier. A negative value would mean the certificate reaches outside
    // its CA's period.
    EXPECT_GE(daysBetween(X509_get0_notBefore(ca.get()), X509_get0_notBefore(expired.get())), 0.0);
    EXPECT_GE(daysBetween(X509_get0_notAfter(expired.get()), X509_get0_notAfter(ca.get())), 0.0);
}

TEST_F(Testca, ContainersOpenOnlyWithTheirPasswordAndMatchOnlyTheirCertificate) {
    for (const auto& [name, owner] : owners_) {
        Blob container = view(owner.container);
        // The pointer starts as a made-up non-null value, so finding null after the failed call
        // proves that the call cleared it. It must not be used or released before then.
        OstObject* key = reinterpret_cast<OstObject*>(1);
        EXPECT_EQ(PkiOps_OpenKeyContainer(e_)(e_, f_, &container, "wrong password", &key), 0)
            << name;
        EXPECT_EQ(key, nullptr);
        const std::string otherPassword = owners_["director"].password;
        // The director is left out because this is its own password and would rightly open the
        // container.
        if (name != "director") {
            EXPECT_EQ(PkiOps_OpenKeyContainer(e_)(e_, f_, &container, otherPassword.c_str(), &key), 0);
        }
        ASSERT_EQ(PkiOps_OpenKeyContainer(e_)(e_, f_, &container, owner.password.c_str(), &key), 1)
            << name;
        // Takes over the opened key, so it is released at the end of each turn of the loop even
        // when a later ASSERT leaves the test.
        Held held{key};
        // Each key is tried against the certificates of all owners. The director and the
        // accountant share one EDRPOU code, so this also shows that a match depends on the key and
        // not on the enterprise.
        for (const auto& [otherName, other] : owners_) {
            Held cert{decode(other.cert)};
            EXPECT_EQ(PkiOps_CertificateMatchesPrivateKey(e_)(e_, env_.provider(), cert.object, key),
                      otherName == name ? 1 : 0)
                << name << " / " << otherName;
        }
        // Its request checks and belongs to its certificate.
        Blob der = view(owner.request);
        // Held starts empty and the decoder writes into its member, so the request is released
        // whichever check ends the test.
        Held request{nullptr};
        ASSERT_EQ(PkiOps_DecodeRequest(e_)(e_, f_, &der, &request.object), 1) << name;
        EXPECT_EQ(PkiOps_VerifyRequest(e_)(e_, f_, request.object), 1) << name;
        Held cert{decode(owner.cert)};
        EXPECT_EQ(PkiOps_CertificateMatchesRequest(e_)(e_, cert.object, request.object), 1) << name;
    }
}

} // namespace

namespace {

// The containers and the password list are owner-only from creation whatever the umask;
// the certificates, requests and index follow the umask.
TEST(TestcaFiles, SecretsAreOwnerOnlyUnderAnyUmask) {
    // writePki is called directly with a single entity. The contents do not matter here, since
    // only the permissions of the files are looked at.
    std::vector<testca::Entity> entities(1);
    entities[0].name = "owner";
    entities[0].password = "secret";
    entities[0].certificate = {0x30, 0x00};
    entities[0].request = {0x30, 0x00};
    entities[0].container = {0x30, 0x00};
    entities[0].issuer = "owner";
    // Under 022 an ordinary new file would be readable by everyone, so only there does 0600 show
    // that the secrets are restricted on purpose. Under 077 both kinds of file end up at 0600.
    for (mode_t mask : {mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mask);
        const std::string root = freshFolder();
        // The umask belongs to the whole process. It is put back before the first ASSERT, so that
        // a failure cannot leave it changed for the tests that follow.
        const mode_t old = ::umask(mask);
        std::string error;
        const bool written = testca::writePki(entities, root + "/pki", error);
        ::umask(old);
        ASSERT_TRUE(written) << error;
        // Masking with 0777 leaves only the permission bits, without the file type that st_mode
        // also holds.
        const auto modeOf = [&](const char* name) {
            struct stat st {};
            EXPECT_EQ(::stat((root + "/pki/" + name).c_str(), &st), 0) << name;
            return st.st_mode & 0777;
        };
        EXPECT_EQ(modeOf("owner.key"), 0600u);
        EXPECT_EQ(modeOf("passwords.txt"), 0600u);
        for (const char* name : {"owner.cer", "owner.req", "index.txt"}) {
            // With the umask 022 this is 0666 & ~022 = 0644, and with 077 it is 0600, so the
            // public files get exactly what the umask allows.
            EXPECT_EQ(modeOf(name), 0666u & ~mask) << name;
        }
        fs::remove_all(root);
    }
}

} // namespace
