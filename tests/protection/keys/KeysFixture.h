// The engine with a seeded provider and the few steps the key, request and issuing tests
// share: key pairs, containers, key requests, certificate requests and certificates.
#pragma once

#include "TestPki.h"

#include <gtest/gtest.h>

#include <string>

namespace keys {

using testca::Bytes;

using testca::view;

// A reference released at scope end.
using Held = testca::Ref;

class KeysTest : public ::testing::Test {
protected:
    void SetUp() override;

    // A key pair (with a key-agreement pair when asked) and its container.
    struct Owner {
        testca::KeyPair signature;
        testca::KeyPair agreement;
        bool withAgreement = false;
        Bytes container;
        Bytes keyRequest;
    };
    void makeOwner(const std::string& label, bool withAgreement, const char* password,
                   Owner& owner);
    // The owner's certificate request with these usages, codes and URLs.
    Bytes request(Owner& owner, const char* subject, int32_t type, int32_t subtype,
                  const char* eku1 = "", const char* eku2 = "", const char* edrpou = "",
                  const char* urls = "", OstObject* caCert = nullptr);
    // A certificate issued from the request by the CA (self-signed without a CA).
    Bytes issue(const Bytes& request, OstObject* caCert, const testca::KeyPair& caKey,
                PkiIssueOptions options);
    static PkiIssueOptions options(bool isCa = false);
    OstObject* decodeCertificate(const Bytes& der);
    OstObject* decodeRequest(const Bytes& der);
    Bytes take(Blob& blob);

    testca::Environment env;
    PkiEngine* e = nullptr;
    OstrelInterface* f = nullptr;
};

} // namespace keys
