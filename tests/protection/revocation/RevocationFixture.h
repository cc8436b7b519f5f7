// The engine over the shared test PKI: its entities (the CAs' and the responder's keys
// opened), decoding helpers and the temporary folder a test may write into.
#pragma once

#include "tests/protection/PkiFolder.h"

#include "protection/include/VdEngineRevocation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace revocation {

using testca::Bytes;

using testca::view;

// A reference released at scope end.
using Held = testca::Ref;

class RevocationTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const testca::Entity& entity(const std::string& name) {
        return testca::entityNamed(entities, name);
    }
    Bytes file(const std::string& name);
    OstObject* certificate(const std::string& name);
    OstObject* decodeCrl(const Bytes& der);
    Bytes take(Blob& blob);
    // Writes bytes to a file of the test's temporary folder; its path.
    std::string temporaryFile(const std::string& name, const Bytes& bytes);
    // The exit code of a shell command.
    static int run(const std::string& command);

    testca::Environment env;
    PkiEngine* e = nullptr;
    OstrelInterface* f = nullptr;
    std::string folder;
    std::string scratch;
    std::vector<testca::Entity> entities;
};

} // namespace revocation
