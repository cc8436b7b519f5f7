// See CaNetworkFixture.h.
#include "CaNetworkFixture.h"

#include "dialogs/QvParametersRegistry.h"
#include "protection/core/WorkParameters.h"

#include "platform/SafeFile.h"

#include <cstring>
#include <filesystem>

namespace canetwork {

namespace fs = std::filesystem;

namespace {

// Builds a new storage folder, stores, network module and status services for each test, while the
// server processes live in these globals and are shared by later tests. SetUp wires the parts
// together by pointer, but the storages are opened only by configure, which writes the registry
// sections, rereads them and then opens. A test that needs the network opens that module itself
// after configure. Certificates that break a rule come from reissue, which sets issuer name and
// signing key separately.
std::unique_ptr<testservers::ServerProcess> gServe;
std::unique_ptr<testservers::ServerProcess> gProxy;
std::unique_ptr<testservers::ServerProcess> gSlapd;

} // namespace

// The blob borrows the vector's memory: the vector must outlive it and stay unchanged in size, and
// the blob must not go to FreeBlob or take.
Blob view(const Bytes& bytes) {
    Blob blob{};
    blob.Length = static_cast<int32_t>(bytes.size());
    blob.Data = const_cast<uint8_t*>(bytes.data());
    return blob;
}

// An empty queue acts as a cancelled prompt and returns 12, yet still counts in asked. strncpy
// pads with zeros, so the caller's buffers must hold at least 255 and 63 bytes.
int32_t ScriptedPrompts::proxyPrompt(char* user, char* password) {
    ++asked;
    if (answers.empty()) {
        return 12;
    }
    std::strncpy(user, answers.front().first.c_str(), 255);
    std::strncpy(password, answers.front().second.c_str(), 63);
    answers.pop_front();
    return 0;
}

// Text and picture are joined into one string, such as "... #4", so a test can compare both at
// once. The returned pointer is just a non-null handle, which hideState ignores.
void* ScriptedPrompts::showState(const char* text, int32_t picture) {
    shown.push_back(std::string(text) + " #" + std::to_string(picture));
    return this;
}

testservers::ServerProcess& CaNetworkTest::serve() {
    if (!gServe) {
        // The server gets a fixed date instead of the machine's, in step with the pinned clock of
        // the tests. Callers take the actual port from port().
        gServe = std::make_unique<testservers::ServerProcess>(std::vector<std::string>{
            std::string(PROJECT_BIN_DIR) + "/testca", "serve", "--port", "0", "--pki", pki::folder(),
            "--now", "2026-06-01"});
    }
    return *gServe;
}

testservers::ServerProcess& CaNetworkTest::proxy() {
    if (!gProxy) {
        gProxy = std::make_unique<testservers::ServerProcess>(std::vector<std::string>{
            "/usr/bin/python3", PROJECT_SOURCE_DIR "/tests/servers/http_test.py", "--proxy",
            "user:pass"});
    }
    return *gProxy;
}

// Unlike the other two servers this one needs a live fixture, since the look-alike is made with
// the test's own engine and entities; SetUp must have run.
testservers::ServerProcess& CaNetworkTest::slapd() {
    if (!gSlapd) {
        // The look-alike: the root's name and key, issued by itself, signed by another key.
        // (Made with this test's engine: a second one would take over Ostrel's provider.)
        const std::string path =
            fs::temp_directory_path() / ("look-alike-" + std::to_string(getpid()) + ".cer");
        // The serial ends in 0x77, and a test finds this entry by building the same serial with
        // options(0x77, true).
        const Bytes lookAlike = reissue("root-ca", nullptr, "director", options(0x77, true));
        EXPECT_TRUE(platform::writeFileAtomic(path, lookAlike.data(), lookAlike.size()));
        gSlapd = std::make_unique<testservers::ServerProcess>(std::vector<std::string>{
            "/usr/bin/python3", PROJECT_SOURCE_DIR "/tests/servers/slapd_test.py", "--pki",
            pki::folder(), "--extra", "look-alike=" + path});
        // The file goes as soon as the constructor returns, so the server must have read it by
        // then.
        fs::remove(path);
    }
    return *gSlapd;
}

// Tests compare two readings, expecting exactly one more after one request, so this query must not
// count itself. A reply that is not a number reads as 0.
int CaNetworkTest::served() {
    return std::atoi(testservers::httpGet(serve().port(), "/requests").c_str());
}

// Serials differ in the last byte only: 0x77 gives seventeen zero bytes, then 5E 51 77. Validity
// runs from 1 January 2024 to 31 December 2049, which is why tests use 2051 as an expired time. A
// path length of -1 means none is set.
PkiIssueOptions CaNetworkTest::options(uint8_t serialByte, bool isCa) {
    PkiIssueOptions o{};
    o.serial[17] = 0x5E;
    o.serial[18] = 0x51;
    o.serial[19] = serialByte;
    o.notBefore = SystemTime{2024, 1, 0, 1, 0, 0, 0, 0};
    o.notAfter = SystemTime{2049, 12, 0, 31, 0, 0, 0, 0};
    o.isCa = isCa ? 1 : 0;
    o.pathLength = -1;
    o.keyUsage = -1;
    return o;
}

void CaNetworkTest::SetUp() {
    ASSERT_FALSE(pki::folder().empty()) << "testca did not make the test PKI";
    std::string error;
    ASSERT_TRUE(env.open(PROJECT_BIN_DIR, 11, error)) << error;
    e = env.engine();
    f = env.formats();
    entities = testca::readPki(env, pki::folder(), {"root-ca", "intermediate-ca", "director"},
                               pki::settings());
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/ca-network-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    certificates = std::make_unique<veldan::storage::CertificateStore>(e, f);
    // The CRL store keeps using the certificate store, so it is made second and released first in
    // TearDown.
    crls = std::make_unique<veldan::storage::CrlStore>(e, f, certificates.get());
    // The clocks read the member at each call, so a test moves time for the stores and the status
    // services by assigning to now.
    certificates->setClock([this] { return now; });
    crls->setClock([this] { return now; });
    network.folder = PROJECT_BIN_DIR;
    network.attach(&reader, &prompts);
    ASSERT_TRUE(halvitLibrary.open(std::string(PROJECT_BIN_DIR) + "/Halvit.so"));
    ldap = reinterpret_cast<HalvitGetInterfaceFn>(halvitLibrary.symbol("GetInterface"))();
    ASSERT_NE(ldap, nullptr);
    ldap->ops->Initialize(ldap, e);
    veldan::StatusDependencies& d = status.d;
    d.engine = e;
    d.formats = f;
    d.certificates = certificates.get();
    d.crls = crls.get();
    d.parameters = &reader;
    d.network = &network;
    d.ldap = ldap;
    d.opened = &opened;
    d.clock = [this] { return now; };
    stamps.d.engine = e;
    stamps.d.formats = f;
    stamps.d.parameters = &reader;
    stamps.d.network = &network;
    // The certificate is cleared first so that checkStatus looks the signer up by issuer and
    // serial instead of checking one already in hand.
    stamps.d.checkServer = [this](const char* issuer, const uint8_t serial[20], OstObject** cert) {
        *cert = nullptr;
        return status.checkStatus(issuer, serial, cert, nullptr);
    };
    // These four files are enough for the director's chain to pass once its own certificate is
    // added. They are read when configure opens the storages.
    copyIn({"root-ca.cer", "intermediate-ca.cer", "root-ca-full.crl", "intermediate-ca-full.crl"});
}

void CaNetworkTest::TearDown() {
    // The LDAP interface was initialized with the engine, so it is finalized while the engine
    // still exists.
    ldap->ops->Finalize(ldap);
    crls.reset();
    certificates.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// May be called several times in a test; every section is written again, so nothing carries over
// from the earlier parameters. Servers start only when the parameters need them.
void CaNetworkTest::configure(const Parameters& p) {
    QvParametersRegistry registry(platform::registry::Root::CurrentUser, veldan::kDefaultRegistryPath);
    Qv_FILE_STORAGE_PARAMETERS storage;
    storage.Certificates = folder;
    storage.CheckCRLsFlag = p.checkCrls;
    storage.UseOnlyOwnCACRLsFlag = p.useOnlyOwnCaCrls;
    storage.CheckFullAndDeltaValidCRLsFlag = p.fullAndDelta;
    storage.AutoDownloadCRLsFlag = p.autoDownload;
    storage.SaveCFromOCSPLDAPFlag = p.saveFromNetwork;
    storage.CheckedStateExpirationPeriod = p.period;
    ASSERT_TRUE(registry.WriteSection(storage));
    Qv_PROXY_SERVER_PARAMETERS proxyParameters;
    proxyParameters.ProxyUsingFlag = p.proxy;
    proxyParameters.ProxyNameOrIPAddress = "127.0.0.1";
    proxyParameters.ProxyPort = p.proxy ? std::to_string(proxy().port()) : "3128";
    proxyParameters.ProxyAnonymousAccessFlag = p.proxyAnonymous;
    proxyParameters.ProxyUserLogin = p.proxyUser;
    proxyParameters.ProxySavePasswordFlag = p.savePassword;
    proxyParameters.ProxyPassword = p.proxyPassword;
    ASSERT_TRUE(registry.WriteSection(proxyParameters));
    const bool network = p.timeStamps || p.ocsp;
    // Time stamps are on by default, so tests that need no server switch them off to avoid
    // starting one here.
    const std::string servePort = network ? std::to_string(serve().port()) : "1";
    Qv_TSP_SERVER_PARAMETERS tsp;
    tsp.GetTSFlag = p.timeStamps;
    tsp.server = {"http://127.0.0.1" + p.tspPath, servePort};
    ASSERT_TRUE(registry.WriteSection(tsp));
    Qv_OCSP_SERVER_PARAMETERS ocsp;
    ocsp.ProcessOCSPFlag = p.ocsp;
    ocsp.ProcessOCSPBeforeFSFlag = p.ocspFirst;
    // A nonzero ocspPort replaces the shared server's port, for instance with a closed one to make
    // OCSP unreachable.
    ocsp.server = {"http://127.0.0.1" + p.ocspPath,
                   p.ocspPort ? std::to_string(p.ocspPort) : servePort};
    ASSERT_TRUE(registry.WriteSection(ocsp));
    Qv_LDAP_SERVER_PARAMETERS ldapParameters;
    ldapParameters.UseLDAPServerFlag = p.ldap;
    ldapParameters.LDAPServerName = "127.0.0.1";
    ldapParameters.LDAPServerTCPPort = p.ldap ? std::to_string(slapd().port()) : "389";
    ldapParameters.LDAPServerAnonimousAccessFlag = true;
    ldapParameters.LookupCertificateInLDAPFlag = p.ldapLookup;
    ASSERT_TRUE(registry.WriteSection(ldapParameters));
    ASSERT_TRUE(registry.WriteSection(Qv_MODE_PARAMETERS{p.offline}));
    ASSERT_EQ(reader.forceReread(), 0);
    // Credentials from an earlier configuration would hide the new ones: after a successful login,
    // a wrong saved password would never be tried. The local flag above shadows the member, hence
    // this->.
    this->network.forgetProxyCredentials();
    // Opening comes last, after the reread, and takes in the folder as it is now. A test that
    // later adds or removes files must call status.open() again.
    ASSERT_EQ(status.open(), 0);
}

void CaNetworkTest::copyIn(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        fs::copy_file(pki::folder() + "/" + name, folder + "/" + name,
                      fs::copy_options::overwrite_existing);
    }
}

void CaNetworkTest::put(const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(platform::writeFileAtomic(folder + "/" + name, bytes.data(), bytes.size()));
}

bool CaNetworkTest::stored(const std::string& name) const { return fs::exists(folder + "/" + name); }

// The caller owns the object and usually puts it in a Held. A failed decode is recorded, but the
// test goes on with a null pointer.
OstObject* CaNetworkTest::decode(const Bytes& der) {
    Blob blob = view(der);
    OstObject* cert = nullptr;
    EXPECT_EQ(e->Ops->DecodeCertificate(e, f, &blob, &cert), 1);
    return cert;
}

OstObject* CaNetworkTest::certificate(const std::string& name) {
    return decode(entity(name).certificate);
}

// Issuer name and signing key are independent, which is how forgeries are made: "director" with ca
// "intermediate-ca" and signer "director" names the right CA but carries the wrong signature.
Bytes CaNetworkTest::reissue(const std::string& name, const char* ca, const std::string& signer,
                             const PkiIssueOptions& o) {
    Blob der = view(entity(name).certificate);
    Held caCert(ca ? certificate(ca) : nullptr);
    Blob out{};
    EXPECT_EQ(PkiOps_ReissueCertificate(e)(e, f, &der, caCert.object,
                                           env.signer(*entity(signer).signatureKey), &o, &out),
              1);
    return take(out);
}

void CaNetworkTest::issuerAndSerial(OstObject* cert, std::string& issuer, uint8_t serial[20]) {
    char name[VD_ENGINE_NAME_SIZE];
    // A failed assertion leaves only this helper; the caller carries on with issuer unchanged.
    ASSERT_EQ(e->Ops->GetIssuerAndSerial(e, f, cert, name, serial, nullptr), 1);
    issuer = name;
}

// Copies before freeing, since the bytes belong to the engine; pass only blobs the engine has
// filled.
Bytes CaNetworkTest::take(Blob& blob) {
    Bytes out(blob.Data, blob.Data + blob.Length);
    e->Ops->FreeBlob(e, &blob);
    return out;
}

} // namespace canetwork
