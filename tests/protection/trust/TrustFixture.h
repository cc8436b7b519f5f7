// The trust rules and both libraries that call them, over one storage folder of the shared
// test PKI: the rules themselves (trust::), the protection library's status services in
// silent mode and the dialogs library's check without its window. Both libraries read the
// same work parameters (a private registry) and reach the same scripted network: a
// connection library whose OCSP answers are made by a plan and whose CRL files are given by
// address. The clock is pinned to the PKI's now.
#pragma once

#include "tests/platform/TestConfigDir.h"
#include "tests/protection/PkiFolder.h"

#include "dialogs/QvParametersRegistry.h"
#include "dialogs/check/CertificateCheck.h"
#include "protection/network/NetworkModule.h"
#include "protection/status/StatusServices.h"
#include "protection/storage/CrlStore.h"
#include "protection/trust/include/TrustNetwork.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trusttests {

using testca::Bytes;

// What a test sets in the work parameters both libraries read.
struct Settings {
    bool checkCrls = true;
    bool onlyOwnCaCrls = false;
    bool ocsp = false;
    bool ocspFirst = false;
    bool saveFromNetwork = true;
};

// How the OCSP server answers.
struct Answer {
    int32_t status = 0;              // 0 good, 1 revoked, 2 unknown
    SystemTime revokedAt{};          // revoked: since when
    std::string signer = "ocsp";     // whose certificate names the responder
    std::string key;                 // whose key signs it ("": the signer's)
    int64_t age = 0;                 // seconds before the clock it was made
    Bytes carried;                   // the certificate it carries (none when empty)
    bool replay = false;             // an answer made earlier for the same question
};

// The connection library both libraries are lent: OCSP requests are answered by respond,
// downloads from files; every blob handed out must come back.
struct ScriptedNetwork {
    std::function<std::optional<Bytes>(const Bytes& request)> respond;
    std::map<std::string, Bytes> files;
    int handedOut = 0;
    int returned = 0;
};

class Clock : public qvdlg::check::CheckEnvironment {
public:
    SystemTime time = pki::now();
    SystemTime now() override { return time; }
    void* showState(const QString&, int) override { return this; }
    void hideState(void*) override {}
    bool askProxyCredentials(QString&, QString&) override { return false; }
    void warn(const QString&) override {}
    void error(const QString&) override {}
};

class TrustTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Writes the parameters, makes the folder hold the base set (root and intermediate CA,
    // the responder, their full CRLs) and the named extra files of the PKI, and opens the
    // storages afresh (no marks, nothing from an earlier run).
    void prepare(const Settings& settings, const std::vector<std::string>& extra = {});
    void put(const std::string& name, const Bytes& bytes);
    // From now until the next prepare, the CRL storage answers as before but lists no CRLs.
    void crlsUnlisted();
    void remove(const std::string& name);
    Bytes pkiFile(const std::string& name) const;
    const testca::Entity& entity(const std::string& name) {
        return testca::entityNamed(entities, name);
    }
    OstObject* decode(const Bytes& der);
    std::string issuerOf(const std::string& name);
    trust::Serial serialOf(const std::string& name);
    // The entity's certificate signed again by signer, named as issued by ca.
    Bytes reissue(const std::string& name, const char* ca, const std::string& signer,
                  const PkiIssueOptions& options);
    // A look-alike of the entity's certificate: its issuer and serial, named as issued by its
    // CA, signed by the time-stamp server's key.
    Bytes lookAlikeOf(const std::string& name);
    // A CRL of the CA with the plan's entries, current around the clock unless said.
    Bytes crlOf(const std::string& ca, testca::CrlPlan plan);
    // The answer to an OCSP request as the plan says.
    Bytes answer(const Bytes& request, const Answer& plan);
    // Answers every request by the plan from now on (a replay: by an answer made now for the
    // same question, about the entity's certificate or its issuer and serial).
    void answerBy(const Answer& plan, const std::string& subject, bool search);

    trust::Tables tables() const;
    trust::ChainSettings chainSettings() const;
    trust::CheckTime checkTime(const std::optional<SystemTime>& time) const;

    // The protection library's silent check: of the stored certificate, or a search by
    // issuer and serial (the certificate found is released).
    int32_t veldanCheck(const std::string& subject, bool search, const std::optional<SystemTime>& time);
    // The dialogs library's check, not strict: whether it passed, and its code.
    bool qvdlgCheck(const std::string& subject, bool search, const std::optional<SystemTime>& time,
                    int32_t& code, bool& offered);

    Settings settings_;
    TestConfigDir config_;
    testca::Environment env;
    PkiEngine* e = nullptr;
    OstrelInterface* f = nullptr;
    std::vector<testca::Entity> entities;
    std::string folder;
    Clock clock;
    ScriptedNetwork network;
    std::unique_ptr<veldan::storage::CertificateStore> certificates;
    std::unique_ptr<veldan::storage::CrlStore> crls;
    std::unique_ptr<QvParametersRegistry> registry;
    // The protection library's side.
    veldan::WorkParametersReader reader;
    veldan::NetworkModule veldanNetwork;
    bool opened = false;
    OstObject* own = nullptr; // the user's own certificate the status services are told of
    veldan::StatusServices status;
    // The dialogs library's side.
    ConnectorBinding connector{};
    DialogsContext context{};
    qvdlg::check::CheckReport report;
    std::vector<OstObject*> held; // released at the end of the test
};

} // namespace trusttests
