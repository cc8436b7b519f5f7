// Both storages over a fresh folder per test, filled from the shared test PKI, with the
// clock pinned to the PKI's now and the engine of the build's own libraries.
#pragma once

#include "tests/protection/PkiFolder.h"

#include "protection/include/VdEngineRevocation.h"
#include "protection/storage/CrlStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace storage {

using testca::Bytes;

using testca::view;

// A reference released at scope end.
using Held = testca::Ref;

class StorageTest : public ::testing::Test {
public: // the watcher tests reach the storages through a table of lambdas

    void SetUp() override;
    void TearDown() override;

    const testca::Entity& entity(const std::string& name) {
        return testca::entityNamed(entities, name);
    }
    // Copies files of the PKI folder into the storage folder (under the same names).
    void copyIn(const std::vector<std::string>& names);
    void put(const std::string& name, const Bytes& bytes);
    bool exists(const std::string& name) const;
    std::vector<std::string> filesEnding(const std::string& extension) const;
    Bytes read(const std::string& name) const;
    // The issuer text and serial of an entity's certificate.
    std::string issuerOf(const Bytes& certificate);
    std::string subjectOf(const Bytes& certificate);
    void serialOf(const Bytes& certificate, uint8_t serial[20]);
    // A certificate of the entity signed again by a CA with other options.
    Bytes reissue(const std::string& name, const std::string& ca, PkiIssueOptions options);
    static PkiIssueOptions optionsFrom(const SystemTime& from, const SystemTime& to, uint8_t serialByte);
    Bytes take(Blob& blob);

    // The storages' C tables, as callers see them.
    CertificateStorage* certs() { return certificates.get(); }
    CrlStorage* crlStore() { return crls.get(); }

    testca::Environment env;
    PkiEngine* e = nullptr;
    OstrelInterface* f = nullptr;
    std::string pkiFolder;
    std::string folder;
    std::vector<testca::Entity> entities;
    std::unique_ptr<veldan::storage::CertificateStore> certificates;
    std::unique_ptr<veldan::storage::CrlStore> crls;
    SystemTime now = pki::now();
};

} // namespace storage
