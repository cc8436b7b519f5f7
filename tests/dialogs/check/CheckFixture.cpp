// See CheckFixture.h.
#include "CheckFixture.h"

#include "platform/FileRead.h"
#include "platform/SafeFile.h"
#include "protection/include/VdEngineKeys.h"
#include "protection/include/VdEngineRevocation.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace checktests {

namespace fs = std::filesystem;

namespace {

// Gives the check tests a real certificate check whose network side is faked. SetUp opens the
// engine, copies CA files into a fresh folder and points the shared context at the stores and
// fakes; configure writes the work parameters, and check builds a CertificateCheck over all of it.
// Calls to the connector and LDAP client land in the two operation tables below, which cast the
// interface pointer back to the fake, record the arguments and give the scripted result. Blobs
// handed out and returned are counted on both sides, and TearDown compares the counts. Without a
// prior configure the storage parameters cannot be read and the check fails.
FakeConnector& connectorOf(ConnectorBinding* self) { return *static_cast<FakeConnector*>(self); }
FakeLdap& ldapOf(HalvitInterface* self) { return *static_cast<FakeLdap*>(self); }

// A blob of malloc'ed bytes, as the outside libraries hand them out.
void handOut(const Bytes& bytes, Blob* out) {
    out->Length = static_cast<int32_t>(bytes.size());
    // malloc(0) may return null, so an empty answer still gets one byte. The return functions
    // count a blob by its non-null Data, and a null here would leave handedOut one ahead of
    // returned.
    out->Data = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    std::memcpy(out->Data, bytes.data(), bytes.size());
}

// Pairs with the malloc in handOut. Clearing Data makes a second return of the same blob do
// nothing, so it is neither freed nor counted twice.
void giveBack(Blob* blob) {
    std::free(blob->Data);
    blob->Data = nullptr;
    blob->Length = 0;
}

// Entries fill the table by position, so their order must follow the declaration of
// ConnectorBindingOps. Lambdas stored as plain function pointers cannot capture, which is why
// state is reached through self.
const ConnectorBindingOps kConnectorOps = {
    [](ConnectorBinding*) -> int32_t { return 1; },
    [](ConnectorBinding*) {},
    [](ConnectorBinding* self, Blob* blob) {
        // A blob that was not filled, as after a failed request, has no Data and is left out of
        // the count.
        if (blob && blob->Data) {
            ++connectorOf(self).returned;
            giveBack(blob);
        }
    },
    [](ConnectorBinding*, const Blob*, const char*, const char*, int32_t, Blob*) -> int32_t {
        // Fails without touching the output blob or the counters.
        return 0;
    },
    [](ConnectorBinding* self, const Blob* request, const char* server, const char* port,
       int32_t kind, int32_t, const char*, const char*, char* proxyUser, const char*,
       Blob* response) -> int32_t {
        FakeConnector& c = connectorOf(self);
        // Counted before the outcome is known, so failed exchanges show up in transmits too.
        ++c.transmits;
        c.server = server;
        c.port = port;
        // Copied before the buffer may be emptied below, so the test sees the name that was sent
        // and not the cleared one.
        c.proxyUser = proxyUser;
        std::optional<Bytes> answer;
        // Another request kind, an unset callback or a refused proxy leaves the answer empty,
        // which ends as a failure. With the proxy refused the callback is not run at all.
        if (kind == VD_REQUEST_OCSP && c.ocsp && !c.refuseProxy) {
            answer = c.ocsp(Bytes(request->Data, request->Data + request->Length));
        }
        if (!answer) {
            if (c.refuseProxy) {
                // Written into the caller's own buffer: the emptied name is how the caller can
                // tell a refused proxy from other failures, which leave the name alone.
                proxyUser[0] = '\0';
            }
            return 0;
        }
        ++c.handedOut;
        handOut(*answer, response);
        return 1;
    },
    [](ConnectorBinding* self, const char* address, int32_t, const char*, const char*,
       char* proxyUser, const char*, Blob* result, int32_t) -> int32_t {
        FakeConnector& c = connectorOf(self);
        // Recorded before the lookup, so a test can also see addresses whose download failed.
        c.downloads.emplace_back(address);
        auto it = c.files.find(address);
        // An address that is missing and one that holds nullopt fail alike, but an entry with
        // empty Bytes succeeds and hands out a blob of length 0.
        if (c.refuseProxy || it == c.files.end() || !it->second) {
            if (c.refuseProxy) {
                proxyUser[0] = '\0';
            }
            return 0;
        }
        ++c.handedOut;
        handOut(*it->second, result);
        return 1;
    },
};

// Filled by position like the connector's table. Here 0 means success, the reverse of the
// connector, where 1 does.
const HalvitInterfaceOps kLdapOps = {
    [](HalvitInterface*, PkiEngine*) -> int32_t { return 0; },
    [](HalvitInterface* self, const char* server, int32_t port, const char* user,
       const char* password) -> int32_t {
        FakeLdap& l = ldapOf(self);
        // The call and its parameters are recorded whatever connectResult says, so a refused
        // connection can be examined as well.
        ++l.connects;
        l.server = server;
        l.port = port;
        l.user = user;
        l.password = password;
        return l.connectResult;
    },
    [](HalvitInterface* self) -> int32_t {
        ++ldapOf(self).disconnects;
        return 0;
    },
    [](HalvitInterface* self, const char* serialHex, const char* issuer, Blob* out) -> int32_t {
        FakeLdap& l = ldapOf(self);
        ++l.finds;
        l.serialHex = serialHex;
        l.issuer = issuer;
        // A blob goes out on success alone. With findResult 5, for example, finds rises by one
        // while handedOut and the output blob stay as they were.
        if (l.findResult == 0) {
            ++l.handedOut;
            handOut(l.der, out);
        }
        return l.findResult;
    },
    [](HalvitInterface*, const char*, Blob*) -> int32_t { return 5; },
    [](HalvitInterface*, const char*, Blob*) -> int32_t { return 5; },
    [](HalvitInterface* self, Blob* blob) -> int32_t {
        if (blob && blob->Data) {
            ++ldapOf(self).returned;
            giveBack(blob);
        }
        return 0;
    },
    [](HalvitInterface*) -> int32_t { return 0; },
};

// Releases its object on leaving the scope, whichever way that happens. Engine calls write
// straight into the object field; a Ref must not be copied, since both copies would release the
// same object.
struct Ref {
    OstObject* object = nullptr;
    ~Ref() {
        if (object) {
            object->ops->Release(object);
        }
    }
};

} // namespace

// Borrows the bytes without copying: the vector must outlive the blob and stay unchanged, and the
// blob must not go to FreeBlob. The cast is there because Blob has no const form.
Blob view(const Bytes& bytes) {
    Blob blob{};
    blob.Length = static_cast<int32_t>(bytes.size());
    blob.Data = const_cast<uint8_t*>(bytes.data());
    return blob;
}

std::string utf8(const QString& text) { return text.toStdString(); }

FakeConnector::FakeConnector() : ConnectorBinding{&kConnectorOps, nullptr, nullptr, nullptr, nullptr, nullptr} {}
FakeLdap::FakeLdap() : HalvitInterface{&kLdapOps} {}

// Takes one scripted answer per question, from the front. An empty queue plays the operator who
// cancels: false comes back, user and password keep their values, and the question is still
// counted.
bool ScriptedEnvironment::askProxyCredentials(QString& user, QString& password) {
    ++proxyAsked;
    if (proxyAnswers.empty()) {
        return false;
    }
    user = proxyAnswers.front().first;
    password = proxyAnswers.front().second;
    proxyAnswers.pop_front();
    return true;
}

void CheckTest::SetUp() {
    ASSERT_FALSE(pki::folder().empty()) << "testca did not make the test PKI";
    std::string error;
    ASSERT_TRUE(env.open(PROJECT_BIN_DIR, 13, error)) << error;
    // Both pointers come from env, so they can be taken once open has succeeded and not before.
    e = env.engine();
    f = env.formats();
    entities = testca::readPki(env, pki::folder(), {"ocsp", "tsp", "intermediate-ca"}, pki::settings());
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/check-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    certificates = std::make_unique<veldan::storage::CertificateStore>(e, f);
    // The CRL store is given a pointer to the certificate store, so it is created second and
    // destroyed first.
    crls = std::make_unique<veldan::storage::CrlStore>(e, f, certificates.get());
    // The clock is read at each call and not copied, so a test that changes environment.clock
    // moves both stores at once.
    certificates->setClock([this] { return environment.clock; });
    crls->setClock([this] { return environment.clock; });
    registry = std::make_unique<QvParametersRegistry>(platform::registry::Root::CurrentUser,
                                                      QV_DEFAULT_REGISTRY_PATH);
    // The context holds plain pointers to members of the fixture and owns none of them.
    context.Engine = e;
    context.Formats = f;
    context.Certificates = certificates.get();
    context.Crls = crls.get();
    context.Connector = &connector;
    context.Ldap = &ldap;
    // By default the responder answers as testca's does, carrying the certificate asked about.
    connector.ocsp = [this](const Bytes& request) -> std::optional<Bytes> {
        return testca::answerOcsp(env, entities, request, environment.clock, true);
    };
    // Just the CAs, the OCSP responder and the two full CRLs. Certificates of users are not stored
    // until a test copies them in, so a search for one starts out finding nothing in the files.
    copyIn({"root-ca.cer", "intermediate-ca.cer", "ocsp.cer", "root-ca-full.crl",
            "intermediate-ca-full.crl"});
}

void CheckTest::TearDown() {
    // The check goes first, while the context, stores and engine it works with are still there;
    // blobs it gives back on the way out are then counted before the comparison below.
    current.reset();
    for (OstObject* object : held) {
        object->ops->Release(object);
    }
    EXPECT_EQ(connector.handedOut, connector.returned) << "a connector blob was not given back";
    EXPECT_EQ(ldap.handedOut, ldap.returned) << "an LDAP blob was not given back";
    EXPECT_EQ(environment.open, 0) << "a process-state window stayed";
    crls.reset();
    certificates.reset();
    std::error_code ignored;
    // The error_code form does not throw on a file system error, so a failed cleanup cannot spoil
    // the result of the test.
    fs::remove_all(folder, ignored);
}

// Rewrites every section on each call, so a field left at its default undoes what an earlier call
// set. A failed ASSERT leaves this function but not the test that called it.
void CheckTest::configure(const Parameters& p) {
    Qv_FILE_STORAGE_PARAMETERS storage;
    storage.Certificates = folder;
    storage.CheckCRLsFlag = p.checkCrls;
    storage.UseOnlyOwnCACRLsFlag = p.useOnlyOwnCaCrls;
    storage.CheckFullAndDeltaValidCRLsFlag = p.fullAndDelta;
    storage.AutoDownloadCRLsFlag = p.autoDownload;
    storage.SaveCFromOCSPLDAPFlag = p.saveFromNetwork;
    storage.CheckedStateExpirationPeriod = p.period;
    ASSERT_TRUE(registry->WriteSection(storage));
    Qv_PROXY_SERVER_PARAMETERS proxy;
    proxy.ProxyUsingFlag = p.proxy;
    proxy.ProxyNameOrIPAddress = "127.0.0.1";
    proxy.ProxyPort = p.proxyPort;
    proxy.ProxyUserLogin = "user";
    ASSERT_TRUE(registry->WriteSection(proxy));
    Qv_OCSP_SERVER_PARAMETERS ocsp;
    ocsp.ProcessOCSPFlag = p.ocsp;
    ocsp.ProcessOCSPBeforeFSFlag = p.ocspFirst;
    ocsp.server = {"http://127.0.0.1/ocsp", p.ocspPort};
    // The OCSP section carries its own copy of the proxy settings, so both places get the same
    // values.
    ocsp.proxy = proxy;
    ASSERT_TRUE(registry->WriteSection(ocsp));
    Qv_LDAP_SERVER_PARAMETERS ldapParameters;
    ldapParameters.UseLDAPServerFlag = p.ldap;
    ldapParameters.LDAPServerName = "ldap.test";
    ldapParameters.LDAPServerTCPPort = p.ldapPort;
    ldapParameters.LDAPServerAnonimousAccessFlag = p.ldapAnonymous;
    // User and password are written even with anonymous access on, so a test can tell whether they
    // were used from what FakeLdap recorded.
    ldapParameters.LDAPServerUser = "cn=reader";
    ldapParameters.LDAPServerPassword = "secret";
    ldapParameters.LookupCertificateInLDAPFlag = p.ldapLookup;
    ASSERT_TRUE(registry->WriteSection(ldapParameters));
    ASSERT_TRUE(registry->WriteSection(Qv_MODE_PARAMETERS{p.offline}));
    context.StorageOpened = 0; // opened again with these parameters
}

// Overwrites, so a file changed by put can be restored. Files copied in after the storages were
// opened call for another configure, which makes the next check open them again.
void CheckTest::copyIn(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        fs::copy_file(pki::folder() + "/" + name, folder + "/" + name,
                      fs::copy_options::overwrite_existing);
    }
}

void CheckTest::put(const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(platform::writeFileAtomic(folder + "/" + name, bytes.data(), bytes.size()));
}

bool CheckTest::stored(const std::string& name) const { return fs::exists(folder + "/" + name); }

int CheckTest::files(const std::string& extension) const {
    int count = 0;
    for (const auto& item : fs::directory_iterator(folder)) {
        // The extension is compared with its dot: files(".crl") counts, files("crl") gives 0.
        // Subfolders are not entered.
        count += item.path().extension() == extension ? 1 : 0;
    }
    return count;
}

const testca::Entity& CheckTest::entity(const std::string& name) {
    return testca::entityNamed(entities, name);
}

// The fixture keeps the object in held and releases it in TearDown, so callers must not release
// it. On failure the test is marked failed but goes on, and null comes back.
OstObject* CheckTest::decode(const Bytes& der) {
    Blob blob = view(der);
    OstObject* cert = nullptr;
    EXPECT_EQ(e->Ops->DecodeCertificate(e, f, &blob, &cert), 1);
    if (cert) {
        held.push_back(cert);
    }
    return cert;
}

std::string CheckTest::issuerOf(const std::string& name) {
    OstObject* cert = decode(entity(name).certificate);
    char issuer[VD_ENGINE_NAME_SIZE] = {};
    EXPECT_EQ(e->Ops->GetIssuerAndSerial(e, f, cert, issuer, nullptr, nullptr), 1);
    return issuer;
}

std::array<uint8_t, 20> CheckTest::serialOf(const std::string& name) {
    std::array<uint8_t, 20> serial{};
    testca::serialOf(env, entity(name), serial.data());
    return serial;
}

Bytes CheckTest::crl(const std::string& name) const {
    Bytes bytes;
    const platform::ReadOutcome read = platform::readWholeFile(pki::folder() + "/" + name, 1 << 20, bytes);
    EXPECT_TRUE(read) << read.message;
    return bytes;
}

PkiIssueOptions CheckTest::options(uint8_t serialByte, bool isCa) {
    PkiIssueOptions o{};
    // The first 17 bytes stay zero and the last is the caller's, so copies made with different
    // serialByte values get different serials: 7 ends in 5E 51 07.
    o.serial[17] = 0x5E;
    o.serial[18] = 0x51;
    o.serial[19] = serialByte;
    o.notBefore = SystemTime{2024, 1, 0, 1, 0, 0, 0, 0};
    o.notAfter = SystemTime{2049, 12, 0, 31, 0, 0, 0, 0};
    o.isCa = isCa ? 1 : 0;
    o.pathLength = -1;
    // Key usage bits are numbered as in X.509, so a CA gets 32 + 64 = 96.
    o.keyUsage = isCa ? (1 << 5) | (1 << 6) : -1; // keyCertSign, cRLSign
    return o;
}

Bytes CheckTest::reissue(const std::string& name, const char* ca, const std::string& signer,
                         const PkiIssueOptions& o) {
    return reissueFrom(entity(name).certificate, ca ? &entity(ca).certificate : nullptr, signer, o);
}

// ca sets the issuer and signer picks the key, independently, so a test can make a certificate
// whose signature does not match its named issuer. A null ca is passed on as null.
Bytes CheckTest::reissueFrom(const Bytes& subject, const Bytes* ca, const std::string& signer,
                             const PkiIssueOptions& o) {
    Blob der = view(subject);
    OstObject* caCert = ca ? decode(*ca) : nullptr;
    Blob out{};
    EXPECT_EQ(PkiOps_ReissueCertificate(e)(e, f, &der, caCert,
                                           env.signer(*entity(signer).signatureKey), &o, &out),
              1);
    // Copied before FreeBlob, because the memory belongs to the engine.
    Bytes bytes(out.Data, out.Data + out.Length);
    e->Ops->FreeBlob(e, &out);
    return bytes;
}

Bytes CheckTest::answer(const Bytes& requestDer, const Answer& plan) {
    Ref request;
    Blob der = view(requestDer);
    EXPECT_EQ(PkiOps_DecodeOcspRequest(e)(e, f, &der, &request.object), 1);
    if (plan.otherNonce) {
        // The same question asked again: another nonce.
        OstOcspRequestFields fields{};
        auto* ops = reinterpret_cast<const OstOcspRequestOps*>(request.object->ops);
        // The fields are read from the first request, which stays alive until Build has used
        // certId.
        EXPECT_EQ(ops->Fields(request.object, &fields), 0);
        Ref again;
        EXPECT_EQ(f->ops->CreateObject(f, OST_CLASS_OCSP_REQUEST, OST_IID_OCSP_REQUEST, &again.object), 0);
        EXPECT_EQ(reinterpret_cast<const OstOcspRequestOps*>(again.object->ops)
                      ->Build(again.object, &fields.certId, nullptr),
                  0);
        // After the swap the rebuilt request is used below, and the first one is released by again
        // at the end of this block.
        std::swap(request.object, again.object);
    }
    const testca::Entity& responder = entity(plan.signer);
    Ref responderCert;
    Blob responderDer = view(responder.certificate);
    EXPECT_EQ(e->Ops->DecodeCertificate(e, f, &responderDer, &responderCert.object), 1);
    const SystemTime time = plan.time.value_or(environment.clock);
    // The answer is in force for an hour from its own time: one made at 10:00 runs to 11:00, so
    // moving plan.time moves both ends.
    const SystemTime nextUpdate = testca::plusSeconds(time, 3600);
    Blob carried = plan.carried ? view(*plan.carried) : Blob{};
    Blob out{};
    EXPECT_EQ(PkiOps_CreateOcspResponse(e)(e, f, responderCert.object,
                                           env.signer(*responder.signatureKey),
                                           plan.carried ? &carried : nullptr, request.object,
                                           plan.status, plan.type, plan.kind,
                                           plan.status == 1 ? &plan.revocationTime : nullptr, &out,
                                           &time, &nextUpdate),
              1);
    Bytes bytes(out.Data, out.Data + out.Length);
    e->Ops->FreeBlob(e, &out);
    return bytes;
}

// Destroys the previous check, so references from an earlier call become invalid. The report is
// the fixture's own and is shared by successive checks.
CertificateCheck& CheckTest::check() {
    current = std::make_unique<CertificateCheck>(context, *registry, environment, report);
    return *current;
}

CheckRequest CheckTest::given(const std::string& name) {
    CheckRequest request;
    request.certificate = decode(entity(name).certificate);
    return request;
}

bool CheckTest::checkGiven(const std::string& name, std::optional<SystemTime> time, bool strict) {
    CheckRequest request;
    request.certificate = decode(entity(name).certificate);
    request.checkTime = time;
    request.strict = strict;
    check().SetRequest(request);
    return current->CheckCertificate();
}

// The request carries no certificate, just the issuer and serial, so the check has to find it in
// the storage or on the network.
bool CheckTest::searchIssuerSerial(const std::string& name, std::optional<SystemTime> time) {
    CheckRequest request;
    request.issuer = issuerOf(name);
    request.serial = serialOf(name);
    request.checkTime = time;
    check().SetRequest(request);
    return current->CheckCertificate();
}

std::vector<std::string> CheckTest::steps() const {
    std::vector<std::string> lines;
    for (const ReportLine& line : report.steps()) {
        lines.push_back(utf8(line.title) + ": " + utf8(line.text));
    }
    return lines;
}

std::string CheckTest::lastStep() const {
    // back() on an empty vector is undefined, so a report without steps gives an empty string.
    return report.steps().empty() ? std::string() : steps().back();
}

} // namespace checktests
