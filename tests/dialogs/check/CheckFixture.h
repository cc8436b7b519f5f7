// The certificate check without its window, over the shared test PKI (the storages on a
// fresh folder, the work parameters in a private registry) and fakes of the network: a
// connector whose OCSP answers and CRL files the test gives (by default testca's own
// answers, made on the spot for each request) and an LDAP client with scripted results.
// The clock is pinned to the PKI's now.
#pragma once

#include "tests/platform/TestConfigDir.h"
#include "tests/protection/PkiFolder.h"

#include "dialogs/QvParametersRegistry.h"
#include "dialogs/check/CertificateCheck.h"
#include "outside/halvit/Halvit.h"
#include "protection/include/VdConnector.h"
#include "protection/storage/CertificateStore.h"
#include "protection/storage/CrlStore.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace checktests {

using testca::Bytes;
using namespace qvdlg::check;

Blob view(const Bytes& bytes);

// The CA connection: OCSP requests go to ocsp, downloads to files (an address that is not
// there, or holds nullopt, fails). Every blob handed out must come back.
struct FakeConnector : ConnectorBinding {
    FakeConnector();
    std::function<std::optional<Bytes>(const Bytes& request)> ocsp;
    std::map<std::string, std::optional<Bytes>> files;
    bool refuseProxy = false; // a failure empties the proxy user, as after a 407
    int transmits = 0;
    std::vector<std::string> downloads;
    std::string server, port, proxyUser;
    int handedOut = 0;
    int returned = 0;
};

// The LDAP client: Connect answers connectResult, FindCertificate findResult with der.
struct FakeLdap : HalvitInterface {
    FakeLdap();
    int32_t connectResult = 0;
    int32_t findResult = 0;
    Bytes der;
    std::string server, user, password, serialHex, issuer;
    int32_t port = 0;
    int connects = 0, finds = 0, disconnects = 0;
    int handedOut = 0, returned = 0;
};

class ScriptedEnvironment : public CheckEnvironment {
public:
    SystemTime clock = pki::now();
    std::vector<QString> states;
    std::vector<QString> warnings;
    std::vector<QString> errors;
    std::deque<std::pair<QString, QString>> proxyAnswers;
    int proxyAsked = 0;
    int open = 0; // state windows shown and not hidden

    SystemTime now() override { return clock; }
    void* showState(const QString& text, int) override {
        states.push_back(text);
        ++open;
        return this;
    }
    void hideState(void*) override { --open; }
    bool askProxyCredentials(QString& user, QString& password) override;
    void warn(const QString& text) override { warnings.push_back(text); }
    void error(const QString& text) override { errors.push_back(text); }
};

// What a test sets in the work parameters.
struct Parameters {
    bool checkCrls = true;
    bool useOnlyOwnCaCrls = false;
    bool fullAndDelta = false;
    bool autoDownload = true;
    bool saveFromNetwork = true;
    std::string period = "600";
    bool proxy = false;
    std::string proxyPort = "3128";
    bool ocsp = false;
    bool ocspFirst = false;
    std::string ocspPort = "8080";
    bool ldap = false;
    bool ldapLookup = true;
    bool ldapAnonymous = true;
    std::string ldapPort = "389";
    bool offline = false;
};

// How an OCSP answer is made.
struct Answer {
    int32_t status = 0;              // 0 good, 1 revoked, 2 unknown
    SystemTime revocationTime{};
    int32_t type = 2, kind = 3;      // keyCompromise
    std::string signer = "ocsp";     // whose certificate and key sign it
    std::optional<Bytes> carried;    // the certificate carried (none by default)
    std::optional<SystemTime> time;  // thisUpdate and producedAt (the clock by default)
    bool otherNonce = false;         // the answer to another request of the same certificate

    static Answer signedBy(const std::string& name) { Answer a; a.signer = name; return a; }
    static Answer withStatus(int32_t status, SystemTime time = {}) {
        Answer a;
        a.status = status;
        a.revocationTime = time;
        return a;
    }
    static Answer madeAt(SystemTime time) { Answer a; a.time = time; return a; }
    static Answer carrying(Bytes der) { Answer a; a.carried = std::move(der); return a; }
    static Answer replayed() { Answer a; a.otherNonce = true; return a; }
};

class CheckTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    void configure(const Parameters& p);
    void copyIn(const std::vector<std::string>& names);
    void put(const std::string& name, const Bytes& bytes);
    bool stored(const std::string& name) const;
    int files(const std::string& extension) const;
    const testca::Entity& entity(const std::string& name);
    OstObject* decode(const Bytes& der);
    std::string issuerOf(const std::string& name);
    std::array<uint8_t, 20> serialOf(const std::string& name);
    Bytes crl(const std::string& name) const; // a CRL file of the PKI folder
    // A copy of the entity's certificate signed by signer, named as issued by ca.
    Bytes reissue(const std::string& name, const char* ca, const std::string& signer,
                  const PkiIssueOptions& options);
    Bytes reissueFrom(const Bytes& subject, const Bytes* ca, const std::string& signer,
                      const PkiIssueOptions& options);
    static PkiIssueOptions options(uint8_t serialByte, bool isCa = false);
    // The answer to an OCSP request as the plan says.
    Bytes answer(const Bytes& request, const Answer& plan);

    // The check over the context, the registry and the fakes; each call starts a new one.
    CertificateCheck& check();
    // A request for the entity's certificate as it stands.
    CheckRequest given(const std::string& name);
    // Checks the entity's certificate (given) or searches it by issuer and serial.
    bool checkGiven(const std::string& name, std::optional<SystemTime> time = std::nullopt,
                    bool strict = false);
    bool searchIssuerSerial(const std::string& name, std::optional<SystemTime> time = std::nullopt);
    // The report's steps as "title: text" lines.
    std::vector<std::string> steps() const;
    std::string lastStep() const;

    TestConfigDir config_;
    testca::Environment env;
    PkiEngine* e = nullptr;
    OstrelInterface* f = nullptr;
    std::vector<testca::Entity> entities;
    std::string folder;
    std::unique_ptr<veldan::storage::CertificateStore> certificates;
    std::unique_ptr<veldan::storage::CrlStore> crls;
    std::unique_ptr<QvParametersRegistry> registry;
    FakeConnector connector;
    FakeLdap ldap;
    ScriptedEnvironment environment;
    DialogsContext context{};
    CheckReport report;
    std::unique_ptr<CertificateCheck> current;
    std::vector<OstObject*> held; // released at the end of the test
};

std::string utf8(const QString& text);

} // namespace checktests
