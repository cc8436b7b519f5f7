// The CA network as the library sees it, over real servers on 127.0.0.1 started for the
// test: testca serve (OCSP, time stamps, CRLs of the shared test PKI), the HTTP proxy of
// tests/servers/http_test.py (Basic credentials user:pass, 407 otherwise) and slapd loaded
// with the PKI and a self-signed look-alike. The library's parts are made here as the start
// makes them: the storages on a fresh folder, the work parameters in a private registry,
// the network module over the build's Quindar.so with scripted prompts, Halvit.so, the
// status services and the time-stamp module, all on a clock pinned to the PKI's now.
#pragma once

#include "tests/platform/TestConfigDir.h"
#include "tests/protection/PkiFolder.h"
#include "tests/servers/ServerProcess.h"

#include "protection/network/NetworkModule.h"
#include "protection/network/TimeStampModule.h"
#include "protection/status/StatusServices.h"
#include "protection/storage/CrlStore.h"

#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace canetwork {

using testca::Bytes;

Blob view(const Bytes& bytes);

using Held = veldan::engine::ObjectRef;

// What a test sets in the work parameters.
struct Parameters {
    bool checkCrls = true;
    bool useOnlyOwnCaCrls = false;
    bool fullAndDelta = false;
    bool autoDownload = false;
    bool saveFromNetwork = true;
    std::string period = "600";
    bool proxy = false;
    bool proxyAnonymous = false;
    bool savePassword = false;
    std::string proxyUser = "user";
    std::string proxyPassword;
    bool timeStamps = true;
    std::string tspPath = "/tsp";      // on testca serve
    bool ocsp = false;
    bool ocspFirst = false;
    std::string ocspPath = "/ocsp";
    int ocspPort = 0;                  // 0: testca serve's
    bool ldap = false;
    bool ldapLookup = true;
    bool offline = false;
};

// The prompts of the network module, answered from a queue.
class ScriptedPrompts : public veldan::NetworkPrompts {
public:
    std::deque<std::pair<std::string, std::string>> answers; // user, password
    int asked = 0;
    std::vector<std::string> shown;
    int32_t proxyPrompt(char* user, char* password) override;
    void* showState(const char* text, int32_t picture) override;
    void hideState(void*) override {}
};

class CaNetworkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The servers, started on first use (once per test program).
    static testservers::ServerProcess& serve();
    static testservers::ServerProcess& proxy();
    testservers::ServerProcess& slapd();
    // Requests testca serve answered so far.
    static int served();

    // Writes the parameters, reads them and opens the storages.
    void configure(const Parameters& p);
    // Copies files of the PKI folder into the storage folder.
    void copyIn(const std::vector<std::string>& names);
    void put(const std::string& name, const Bytes& bytes);
    bool stored(const std::string& name) const;
    const testca::Entity& entity(const std::string& name) {
        return testca::entityNamed(entities, name);
    }
    OstObject* certificate(const std::string& name);
    OstObject* decode(const Bytes& der);
    // Issue options of the PKI's long validity with a serial ending in serialByte.
    static PkiIssueOptions options(uint8_t serialByte, bool isCa = false);
    // A certificate of the entity's fields signed again by signer's key, named as issued by
    // ca (nullptr: by itself).
    Bytes reissue(const std::string& name, const char* ca, const std::string& signer,
                  const PkiIssueOptions& options);
    void issuerAndSerial(OstObject* cert, std::string& issuer, uint8_t serial[20]);
    Bytes take(Blob& blob);

    TestConfigDir config_;
    testca::Environment env;
    PkiEngine* e = nullptr;
    OstrelInterface* f = nullptr;
    std::vector<testca::Entity> entities;
    std::string folder;
    SystemTime now = pki::now();
    std::unique_ptr<veldan::storage::CertificateStore> certificates;
    std::unique_ptr<veldan::storage::CrlStore> crls;
    veldan::WorkParametersReader reader;
    ScriptedPrompts prompts;
    veldan::NetworkModule network;
    platform::DynamicLibrary halvitLibrary;
    HalvitInterface* ldap = nullptr;
    bool opened = false;
    veldan::StatusServices status;
    veldan::TimeStampModule stamps;
};

} // namespace canetwork
