// The CMS tests' world: the engine of the test PKI (seeded provider, Ostrel.so), made once
// for the program over the shared test PKI (tests/protection/PkiFolder.h), the private keys and
// certificates of its owners and of the messages in tests/vectors/cms that an independent
// implementation made, and small helpers around Blobs and objects.
#pragma once

#include "TestPki.h"
#include "tests/protection/DerPieces.h"
#include "tests/protection/PkiFolder.h"

#include "protection/include/VdEngineCms.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace cms {

using testca::Bytes;

using testca::view;
using Held = testca::Ref; // a reference released at scope end
Bytes readFile(const std::string& path);
Bytes readVector(const std::string& name); // tests/vectors/cms/<name>
// DER pieces for messages written by hand: one element, and elements one after another.
using derpieces::join;
using derpieces::tlv;
inline constexpr size_t kNowhere = static_cast<size_t>(-1);
// Where needle first starts in haystack; kNowhere when nowhere.
size_t find(const Bytes& haystack, const Bytes& needle);


// A private key object with its certificate object and DER.
struct Owner {
    Held key;
    Held cert;
    Bytes certDer;
};

class CmsTest : public ::testing::Test {
public:
    static void TearDownWorld();

protected:
    static void SetUpTestSuite();
    void SetUp() override;

    // An owner of the test PKI ("director", "gateway-norva", ...) or of the vectors
    // ("signer", "sender", "recipient").
    static Owner& owner(const std::string& name);

    // A new SignedData of the content, to be signed by the key for the certificate (the
    // owner's own unless another is given); nullptr (and a failed check) when refused.
    OstObject* createSigned(const Bytes& content, Owner& signer, bool detached = false,
                            OstObject* cert = nullptr);
    // Signs content as the owner (attached unless detached); the ContentInfo.
    Bytes sign(const Bytes& content, Owner& signer, bool detached = false,
               const Blob* token = nullptr, const SystemTime* at = nullptr);
    // Envelopes content (inner type id-signedData when innerSigned) from sender to the
    // recipients; the ContentInfo.
    Bytes envelope(const Bytes& content, Owner& sender, std::initializer_list<Owner*> recipients,
                   bool innerSigned = false);
    // Decodes a signed message and checks its one signer with the certificate (detached:
    // with content); the verdict, and the content when attached.
    int32_t verify(const Bytes& message, Owner& signer, Bytes* content = nullptr,
                   const Bytes* detached = nullptr, const SystemTime* now = nullptr);
    // Decrypts for the recipient from the sender; 1 and the content on success.
    int32_t decrypt(const Bytes& message, Owner& recipient, Owner& sender, Bytes& content,
                    int32_t* innerSigned = nullptr);
    Bytes take(Blob& blob);

    static testca::Environment* env;
    static std::map<std::string, std::unique_ptr<Owner>>* owners;
    static std::string* pkiFolder; // the test PKI's files (testca's layout)
    PkiEngine* e = nullptr;
    OstrelInterface* f = nullptr;
};

} // namespace cms
