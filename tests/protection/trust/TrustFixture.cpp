// See TrustFixture.h.
#include "TrustFixture.h"

#include "platform/SafeFile.h"
#include "protection/include/VdEngineKeys.h"
#include "protection/include/VdEngineRevocation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace trusttests {

namespace fs = std::filesystem;

namespace {

// The lambdas in kOps capture nothing, so they reach the running test's network through this
// pointer. SetUp points it at the fixture's member and TearDown clears it.
ScriptedNetwork* gNetwork = nullptr;

// Copies the scripted bytes into a malloc block that the release operation of kOps later frees.
// Without an answer it returns false and leaves the output blob as it was.
bool handOut(const std::optional<Bytes>& bytes, Blob* out) {
    if (!bytes || !gNetwork) {
        return false;
    }
    out->Length = static_cast<int32_t>(bytes->size());
    // An empty answer still gets one byte, because malloc(0) may return null and the release
    // operation counts only blobs that have data. The two counters would then differ in TearDown.
    out->Data = static_cast<uint8_t*>(std::malloc(bytes->empty() ? 1 : bytes->size()));
    std::memcpy(out->Data, bytes->data(), bytes->size());
    ++gNetwork->handedOut;
    return true;
}

// The connection library of both sides: the status services' network module and the
// connector lent to the dialogs library.
const ConnectorBindingOps kOps = {
    [](ConnectorBinding*) -> int32_t { return 1; },
    [](ConnectorBinding*) {},
    [](ConnectorBinding*, Blob* blob) {
        // Clearing the blob after the free makes a second release of the same blob a no-op,
        // neither freed nor counted twice.
        if (blob && blob->Data) {
            ++gNetwork->returned;
            std::free(blob->Data);
            *blob = Blob{};
        }
    },
    [](ConnectorBinding*, const Blob*, const char*, const char*, int32_t, Blob*) -> int32_t {
        return 0;
    },
    [](ConnectorBinding*, const Blob* request, const char*, const char*, int32_t kind, int32_t,
       const char*, const char*, char*, const char*, Blob* response) -> int32_t {
        // The test for an unset respond is needed because calling an empty std::function throws.
        // Requests of another kind get 0 as well.
        if (kind != VD_REQUEST_OCSP || !gNetwork->respond) {
            return 0;
        }
        return handOut(gNetwork->respond(Bytes(request->Data, request->Data + request->Length)),
                       response);
    },
    [](ConnectorBinding*, const char* address, int32_t, const char*, const char*, char*,
       const char*, Blob* result, int32_t) -> int32_t {
        // The address must match a key of files exactly; an address that was not scripted yields
        // 0.
        auto it = gNetwork->files.find(address);
        return it != gNetwork->files.end() && handOut(it->second, result);
    },
};

} // namespace

// Builds one set of stores and lends it to both sides: the status services through status.d, the
// dialogs library through context. The folder has no storage files and the status services are not
// opened until prepare runs.
void TrustTest::SetUp() {
    ASSERT_FALSE(pki::folder().empty()) << "testca did not make the test PKI";
    std::string error;
    ASSERT_TRUE(env.open(PROJECT_BIN_DIR, 19, error)) << error;
    e = env.engine();
    f = env.formats();
    entities = testca::readPki(env, pki::folder(), {"root-ca", "intermediate-ca", "ocsp", "tsp"},
                               pki::settings());
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a string literal pointer.
    char pattern[] = "/tmp/trust-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    gNetwork = &network;
    certificates = std::make_unique<veldan::storage::CertificateStore>(e, f);
    crls = std::make_unique<veldan::storage::CrlStore>(e, f, certificates.get());
    // The lambda reads clock.time on each call, so a test that moves the clock is followed without
    // attaching it again.
    certificates->setClock([this] { return clock.time; });
    crls->setClock([this] { return clock.time; });
    registry = std::make_unique<QvParametersRegistry>(platform::registry::Root::CurrentUser,
                                                      veldan::kDefaultRegistryPath);
    veldanNetwork.attach(&reader, nullptr);
    veldanNetwork.networkAllowed = true;
    veldanNetwork.connector = std::make_unique<veldan::Connector>(folder);
    veldanNetwork.connector->Ops = &kOps;
    veldan::StatusDependencies& d = status.d;
    d.engine = e;
    d.formats = f;
    d.certificates = certificates.get();
    d.crls = crls.get();
    d.parameters = &reader;
    d.network = &veldanNetwork;
    d.opened = &opened;
    d.clock = [this] { return clock.time; };
    // Read when asked for, so a test may set own after SetUp, as the table test does for each row.
    d.ownCertificate = [this] { return own; };
    connector.Ops = &kOps;
    context.Engine = e;
    context.Formats = f;
    context.Certificates = certificates.get();
    context.Crls = crls.get();
    context.Connector = &connector;
}

void TrustTest::TearDown() {
    for (OstObject* object : held) {
        object->ops->Release(object);
    }
    // The connector goes while gNetwork is still set, so a blob given back at this point still
    // goes through the counter and is included in the comparison below.
    veldanNetwork.connector.reset();
    EXPECT_EQ(network.handedOut, network.returned) << "a blob of the network was not given back";
    gNetwork = nullptr;
    // The CRL store was built with a pointer to the certificate store, so it is destroyed first.
    crls.reset();
    certificates.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// The order matters: parameters are written, the folder is rebuilt, the reader rereads the
// parameters, and only then are the storages opened over the new files. It can be called
// repeatedly within one test; each call discards what put and remove did to the folder.
void TrustTest::prepare(const Settings& s, const std::vector<std::string>& extra) {
    settings_ = s;
    Qv_FILE_STORAGE_PARAMETERS storage;
    storage.Certificates = folder;
    storage.CheckCRLsFlag = s.checkCrls;
    storage.UseOnlyOwnCACRLsFlag = s.onlyOwnCaCrls;
    storage.AutoDownloadCRLsFlag = false;
    storage.SaveCFromOCSPLDAPFlag = s.saveFromNetwork;
    storage.CheckedStateExpirationPeriod = "600";
    ASSERT_TRUE(registry->WriteSection(storage));
    Qv_OCSP_SERVER_PARAMETERS ocsp;
    ocsp.ProcessOCSPFlag = s.ocsp;
    ocsp.ProcessOCSPBeforeFSFlag = s.ocspFirst;
    // The address is only a formality: the request operation in kOps ignores it and asks the
    // scripted respond function.
    ocsp.server = {"127.0.0.1", "8080"};
    ASSERT_TRUE(registry->WriteSection(ocsp));
    // The sections a test does not vary are written too, so values left by an earlier write cannot
    // influence the check.
    ASSERT_TRUE(registry->WriteSection(Qv_PROXY_SERVER_PARAMETERS{}));
    ASSERT_TRUE(registry->WriteSection(Qv_TSP_SERVER_PARAMETERS{}));
    ASSERT_TRUE(registry->WriteSection(Qv_LDAP_SERVER_PARAMETERS{}));
    ASSERT_TRUE(registry->WriteSection(Qv_MODE_PARAMETERS{false}));
    // Undoes an earlier crlsUnlisted, which swaps this table and would otherwise last into the
    // next arrangement.
    crls->Ops = &veldan::storage::crlStorageOps();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    std::vector<std::string> names = {"root-ca.cer", "intermediate-ca.cer", "ocsp.cer",
                                      "root-ca-full.crl", "intermediate-ca-full.crl"};
    names.insert(names.end(), extra.begin(), extra.end());
    for (const std::string& name : names) {
        // Overwriting lets extra repeat a name of the base set; without it copy_file would throw
        // on the second copy.
        fs::copy_file(pki::folder() + "/" + name, folder + "/" + name,
                      fs::copy_options::overwrite_existing);
    }
    // The status services and the network module share this reader, so the new values must be read
    // before the storages open.
    ASSERT_EQ(reader.forceReread(), 0);
    ASSERT_EQ(status.open(), 0);
    context.StorageOpened = 1;
}

// Reopens the status services after the write so that the changed folder is taken up. Call it
// after prepare, which empties the folder.
void TrustTest::put(const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(platform::writeFileAtomic(folder + "/" + name, bytes.data(), bytes.size()));
    ASSERT_EQ(status.open(), 0);
}

void TrustTest::crlsUnlisted() {
    // Static because the store keeps a pointer to the table after this method returns. It is a
    // copy of the regular operations with First alone replaced, so lookups by other operations
    // still work.
    static const CrlStorageOps unlisted = [] {
        CrlStorageOps ops = veldan::storage::crlStorageOps();
        ops.First = [](CrlStorage*, StorageNode*) -> int32_t { return VD_STORAGE_NOT_OPEN; };
        return ops;
    }();
    crls->Ops = &unlisted;
}

void TrustTest::remove(const std::string& name) {
    fs::remove(folder + "/" + name);
    ASSERT_EQ(status.open(), 0);
}

// Uses EXPECT because gtest's ASSERT macros need a void function; a file that cannot be read fails
// the test and yields empty bytes.
Bytes TrustTest::pkiFile(const std::string& name) const {
    auto bytes = platform::readFile(pki::folder() + "/" + name);
    EXPECT_TRUE(bytes) << name;
    return bytes ? Bytes(bytes->begin(), bytes->end()) : Bytes{};
}

// The fixture keeps ownership: the object goes into held and TearDown releases it, so callers must
// not release the result. It is null when decoding fails.
OstObject* TrustTest::decode(const Bytes& der) {
    Blob blob = testca::view(der);
    OstObject* cert = nullptr;
    EXPECT_EQ(e->Ops->DecodeCertificate(e, f, &blob, &cert), 1);
    if (cert) {
        held.push_back(cert);
    }
    return cert;
}

std::string TrustTest::issuerOf(const std::string& name) {
    trust::Identity id;
    EXPECT_TRUE(trust::readIdentity(tables(), decode(entity(name).certificate), id));
    return id.issuer;
}

trust::Serial TrustTest::serialOf(const std::string& name) {
    trust::Serial serial{};
    testca::serialOf(env, entity(name), serial.data());
    return serial;
}

// The named issuer and the signing key are chosen separately, so a certificate can claim one CA
// and be signed by another entity. A null ca passes no CA certificate to the engine.
Bytes TrustTest::reissue(const std::string& name, const char* ca, const std::string& signer,
                         const PkiIssueOptions& options) {
    Blob der = testca::view(entity(name).certificate);
    OstObject* caCert = ca ? decode(entity(ca).certificate) : nullptr;
    Blob out{};
    EXPECT_EQ(PkiOps_ReissueCertificate(e)(e, f, &der, caCert,
                                           env.signer(*entity(signer).signatureKey), &options, &out),
              1);
    // The engine allocated the output, so it is copied before the engine's own FreeBlob takes it
    // back.
    Bytes bytes(out.Data, out.Data + out.Length);
    e->Ops->FreeBlob(e, &out);
    return bytes;
}

// Issuer and serial match the real certificate, so a lookup by those two cannot tell them apart;
// only the signature gives it away. The table test expects "good, chain bad signature" when an
// OCSP answer carries it.
Bytes TrustTest::lookAlikeOf(const std::string& name) {
    PkiIssueOptions same{};
    const trust::Serial serial = serialOf(name);
    std::copy(serial.begin(), serial.end(), same.serial);
    // The third field is the day of the week, left at 0; the validity runs from 1 January 2024 to
    // 31 December 2049.
    same.notBefore = SystemTime{2024, 1, 0, 1, 0, 0, 0, 0};
    same.notAfter = SystemTime{2049, 12, 0, 31, 0, 0, 0, 0};
    same.pathLength = -1;
    same.keyUsage = -1;
    return reissue(name, "intermediate-ca", "tsp", same);
}

Bytes TrustTest::crlOf(const std::string& ca, testca::CrlPlan plan) {
    // A zero year means the plan gave no times, and both are then filled in: from one hour before
    // the clock to one day after. Only thisUpdate is looked at, so a nextUpdate set alone is
    // overwritten.
    if (plan.thisUpdate.wYear == 0) {
        plan.thisUpdate = testca::plusSeconds(clock.time, -3600);
        plan.nextUpdate = testca::plusSeconds(clock.time, 86400);
    }
    return testca::makeCrl(env, entity(ca), plan);
}

Bytes TrustTest::answer(const Bytes& request, const Answer& plan) {
    testca::Ref asked;
    Blob der = testca::view(request);
    EXPECT_EQ(PkiOps_DecodeOcspRequest(e)(e, f, &der, &asked.object), 1);
    const testca::Entity& responder = entity(plan.signer);
    OstObject* responderCert = decode(responder.certificate);
    // The answer is dated age seconds before the clock and runs for one hour. With an age of
    // 172800, two days, its next update passed 47 hours ago, which the table test expects to be
    // "stale".
    const SystemTime time = testca::plusSeconds(clock.time, -plan.age);
    const SystemTime nextUpdate = testca::plusSeconds(time, 3600);
    const Bytes* carried = plan.carried.empty() ? nullptr : &plan.carried;
    Blob carriedBlob = carried ? testca::view(*carried) : Blob{};
    Blob out{};
    // The responder named and the key that signs can differ: an empty key falls back to the
    // signer's. The revocation time is passed only for status 1.
    EXPECT_EQ(PkiOps_CreateOcspResponse(e)(e, f, responderCert,
                                           env.signer(*entity(plan.key.empty() ? plan.signer : plan.key).signatureKey),
                                           carried ? &carriedBlob : nullptr, asked.object,
                                           plan.status, 2, 3,
                                           plan.status == 1 ? &plan.revokedAt : nullptr, &out,
                                           &time, &nextUpdate),
              1);
    Bytes bytes(out.Data, out.Data + out.Length);
    e->Ops->FreeBlob(e, &out);
    return bytes;
}

void TrustTest::answerBy(const Answer& plan, const std::string& subject, bool search) {
    if (!plan.replay) {
        // The plan is captured by value because the lambda outlives this call. Each answer is
        // built when the request arrives, from that request and the clock at that moment.
        network.respond = [this, plan](const Bytes& request) -> std::optional<Bytes> {
            return answer(request, plan);
        };
        return;
    }
    // The same question asked before: its answer, with the nonce of that request.
    trust::OcspRequest earlier;
    const std::string issuer = issuerOf(subject);
    const trust::Serial serial = serialOf(subject);
    // A search passes no certificate, so the earlier request identifies the subject by issuer and
    // serial alone, just as the later one does.
    ASSERT_EQ(trust::makeOcspRequest(tables(), search ? nullptr : decode(entity(subject).certificate),
                                     &issuer, &serial, checkTime(std::nullopt), earlier),
              trust::OcspFault::none);
    Answer fresh = plan;
    fresh.replay = false;
    // Made once, here, and returned for whatever is asked later. It therefore carries the earlier
    // request's nonce, which the later request does not match.
    const Bytes replayed = answer(earlier.der, fresh);
    network.respond = [replayed](const Bytes&) -> std::optional<Bytes> { return replayed; };
}

trust::Tables TrustTest::tables() const {
    return trust::Tables{e, f, certificates.get(), crls.get()};
}

trust::ChainSettings TrustTest::chainSettings() const {
    trust::ChainSettings s;
    s.checkCrls = settings_.checkCrls;
    s.onlyOwnCaCrls = settings_.onlyOwnCaCrls;
    // strnlen bounds the read to the array, and an empty OwnCaName gives an empty name.
    s.ownCaName.assign(context.OwnCaName, strnlen(context.OwnCaName, sizeof context.OwnCaName));
    return s;
}

trust::CheckTime TrustTest::checkTime(const std::optional<SystemTime>& time) const {
    return trust::CheckTime{clock.time, time};
}

int32_t TrustTest::veldanCheck(const std::string& subject, bool search,
                               const std::optional<SystemTime>& time) {
    certificates->Ops->SetCheckedStatePeriod(certificates.get(), 600); // no marks of another run
    const SystemTime* at = time ? &*time : nullptr;
    if (!search) {
        OstObject* given = decode(entity(subject).certificate);
        // The certificate passed in is already in held through decode, so it is not added again,
        // unlike one found by the search below.
        return status.checkStatus(nullptr, nullptr, &given, at);
    }
    const std::string issuer = issuerOf(subject);
    const trust::Serial serial = serialOf(subject);
    OstObject* found = nullptr;
    const int32_t code = status.checkStatus(issuer.c_str(), serial.data(), &found, at);
    if (found) {
        held.push_back(found);
    }
    return code;
}

// Runs the dialogs library's check over the same stores and clock as veldanCheck. The code and the
// offered flag are read only after CheckCertificate has run, since they describe its outcome.
bool TrustTest::qvdlgCheck(const std::string& subject, bool search,
                           const std::optional<SystemTime>& time, int32_t& code, bool& offered) {
    certificates->Ops->SetCheckedStatePeriod(certificates.get(), 600);
    qvdlg::check::CheckRequest request;
    if (search) {
        request.issuer = issuerOf(subject);
        request.serial = serialOf(subject);
    } else {
        request.certificate = decode(entity(subject).certificate);
    }
    request.checkTime = time;
    qvdlg::check::CertificateCheck check(context, *registry, clock, report);
    check.SetRequest(request);
    const bool passed = check.CheckCertificate();
    code = check.ResultCode();
    offered = report.okVisible();
    // Only a search brings a new object to take over. In the other case decode has already put the
    // certificate in held, and adding it again would release it twice.
    if (search && check.Certificate()) {
        held.push_back(check.TakeCertificate());
    }
    return passed;
}

} // namespace trusttests
