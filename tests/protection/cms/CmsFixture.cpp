// See CmsFixture.h.
#include "CmsFixture.h"

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace cms {

// Builds the key and certificate owners that the CMS tests share, and wraps the engine's calls so
// that a test can sign, envelope, verify or decrypt in one line. SetUpTestSuite fills the static
// env, owners and pkiFolder once, and later suites find env set and reuse it. SetUp then copies
// the engine and format pointers into the test object, which the non-static helpers need before
// they can run. Owners of the vectors are loaded up front, while those of the test PKI are opened
// by owner() on first request and kept until TearDownWorld.
testca::Environment* CmsTest::env = nullptr;
std::map<std::string, std::unique_ptr<Owner>>* CmsTest::owners = nullptr;
std::string* CmsTest::pkiFolder = nullptr;

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    // The streambuf iterators copy raw bytes, whitespace included, which formatted istream
    // iterators would skip. An empty file gives empty Bytes; only one that cannot be opened
    // throws.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes readVector(const std::string& name) {
    return readFile(std::string(PROJECT_SOURCE_DIR) + "/tests/vectors/cms/" + name);
}

// The result is an offset from the start: needle {4, 44} in {48, 4, 44} gives 1. An empty needle
// matches at 0, except in an empty haystack, where begin equals end and the answer is kNowhere.
size_t find(const Bytes& haystack, const Bytes& needle) {
    auto at = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return at == haystack.end() ? kNowhere : static_cast<size_t>(at - haystack.begin());
}

using testca::need;

namespace {

// The caller owns the returned reference; both callers put it straight into an Owner's Held.
OstObject* decodeCertificate(PkiEngine* e, OstrelInterface* f, const Bytes& der) {
    Blob blob = view(der);
    OstObject* cert = nullptr;
    need(e->Ops->DecodeCertificate(e, f, &blob, &cert) == 1, "certificate does not decode");
    return cert;
}

// d (little-endian) from a vector key file: the privateKey OCTET STRING of a PKCS#8
// PrivateKeyInfo.
void vectorPrivateKey(const Bytes& file, uint8_t d[OST_KEY_SIZE]) {
    // d2i moves the pointer it is given past what it parsed, so it works on a copy.
    const unsigned char* p = file.data();
    PKCS8_PRIV_KEY_INFO* info =
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(file.size()));
    const unsigned char* key = nullptr;
    int length = 0;
    need(info && PKCS8_pkey_get0(nullptr, &key, &length, nullptr, info) && length > 0 &&
             length <= OST_KEY_SIZE,
         "vector key file");
    // Since d is little-endian, a key shorter than OST_KEY_SIZE is padded with zeros at the end,
    // the high bytes, and keeps its value. The length check above keeps the copy inside d.
    std::memset(d, 0, OST_KEY_SIZE);
    std::memcpy(d, key, static_cast<size_t>(length));
    // key points into info, so info may be freed only after the copy.
    PKCS8_PRIV_KEY_INFO_free(info);
}

// The vector owner's key as a private key object: d from the key file, the curve and the
// public key from the certificate.
std::unique_ptr<Owner> vectorOwner(PkiEngine* e, OstrelInterface* f, const std::string& name) {
    auto owner = std::make_unique<Owner>();
    owner->certDer = readVector(name + "-257.cert.der");
    owner->cert.object = (decodeCertificate(e, f, owner->certDer));
    const auto* certOps = reinterpret_cast<const OstCertificateOps*>(owner->cert.object->ops);
    OstKeyPart part{};
    part.present = 1;
    // Goes in as the room in part.publicKey; the call gets its address and can replace it with the
    // real length.
    part.publicKeyLength = OST_KEY_SIZE;
    Held parameters;
    need(certOps->PublicKey(owner->cert.object, part.publicKey, &part.publicKeyLength,
                            &parameters.object) == 0,
         "vector public key");
    const auto* parameterOps = reinterpret_cast<const OstKeyParametersOps*>(parameters.object->ops);
    need(parameterOps->Curve(parameters.object, &part.curve) == 0, "vector curve");
    vectorPrivateKey(readVector(name + "-257.key.der"), part.privateKey);
    OstObject* key = nullptr;
    need(f->ops->CreateObject(f, OST_CLASS_PRIVATE_KEY, OST_IID_PRIVATE_KEY, &key) == 0,
         "private key object");
    // Handed to the owner before SetPart is checked, so the object has an owner whatever the check
    // does.
    owner->key.object = key;
    need(reinterpret_cast<const OstPrivateKeyOps*>(key->ops)->SetPart(key, 0, &part) == 0,
         "private key part");
    // part held the private key in the clear. Unlike a plain memset before the end of a scope,
    // OPENSSL_cleanse is not optimised away.
    OPENSSL_cleanse(&part, sizeof part);
    return owner;
}

} // namespace

namespace {

// The environment and the owners are made once for the whole program, whichever suite
// comes first.
class World : public ::testing::Environment {
public:
    // GoogleTest owns the registered environment and calls this after the last test of the
    // program, not after one suite.
    void TearDown() override { CmsTest::TearDownWorld(); }
};
::testing::Environment* const kWorld = ::testing::AddGlobalTestEnvironment(new World);

} // namespace

void CmsTest::SetUpTestSuite() {
    if (env) {
        return;
    }
    env = new testca::Environment();
    std::string error;
    if (!env->open(PROJECT_BIN_DIR, 19, error)) {
        throw std::runtime_error(error);
    }
    PkiEngine* e = env->engine();
    OstrelInterface* f = env->formats();
    need(env->provider()->ops->SeedRng(env->provider(), nullptr, nullptr, nullptr) == VD_CP_OK,
         "the provider's generator");
    owners = new std::map<std::string, std::unique_ptr<Owner>>();
    pkiFolder = new std::string(pki::folder());
    need(!pkiFolder->empty(), "testca did not make the test PKI");
    // These three names are in the map from the start, so owner() never looks for them in the PKI
    // folder.
    for (const char* name : {"signer", "sender", "recipient"}) {
        (*owners)[name] = vectorOwner(e, f, name);
    }
}

void CmsTest::TearDownWorld() {
    // The owners hold references to objects made through env's engine and formats, so they go
    // before env does.
    delete owners;
    owners = nullptr;
    delete pkiFolder;
    pkiFolder = nullptr;
    delete env;
    env = nullptr;
}

void CmsTest::SetUp() {
    ASSERT_NE(env, nullptr);
    e = env->engine();
    f = env->formats();
}

// Owners of the test PKI are opened from their containers when first asked for.
Owner& CmsTest::owner(const std::string& name) {
    auto known = owners->find(name);
    if (known != owners->end()) {
        return *known->second;
    }
    PkiEngine* e = env->engine();
    OstrelInterface* f = env->formats();
    auto owner = std::make_unique<Owner>();
    owner->certDer = readFile(*pkiFolder + "/" + name + ".cer");
    owner->cert.object = (decodeCertificate(e, f, owner->certDer));
    const Bytes containerBytes = readFile(*pkiFolder + "/" + name + ".key");
    Blob container = view(containerBytes);
    const std::string password = name + "-password";
    need(PkiOps_OpenKeyContainer(e)(e, f, &container, password.c_str(), &owner->key.object) == 1,
         "container of " + name);
    // Stored last, so a file that cannot be read leaves no half-filled entry behind for the next
    // lookup.
    return *((*owners)[name] = std::move(owner));
}

Bytes CmsTest::take(Blob& blob) { return testca::take(e, blob); }

OstObject* CmsTest::createSigned(const Bytes& content, Owner& signer, bool detached,
                                 OstObject* cert) {
    Blob data = view(content);
    OstObject* signedData = nullptr;
    // EXPECT rather than ASSERT, because ASSERT's bare return does not compile in a function that
    // returns a value. The caller owns the result; sign() wraps it in a Held at once.
    EXPECT_EQ(PkiOps_CreateSignedContent(e)(e, f, &data, detached, signer.key.object,
                                            cert ? cert : signer.cert.object, &signedData),
              1);
    return signedData;
}

Bytes CmsTest::sign(const Bytes& content, Owner& signer, bool detached, const Blob* token,
                    const SystemTime* at) {
    Held signedData(createSigned(content, signer, detached));
    if (!signedData.object) {
        return {};
    }
    // The token is attached to the object before encoding, so that it is there when the message is
    // written out.
    if (token) {
        EXPECT_EQ(
            PkiOps_AttachTimeStampToken(e)(e, f, signer.cert.object, signedData.object, token), 1);
    }
    Blob out{};
    if (at) {
        EXPECT_EQ(PkiOps_SignAndEncodeAt(e)(e, f, signedData.object, signer.key.object,
                                            signer.cert.object, at, 0, &out),
                  1);
    } else {
        EXPECT_EQ(PkiOps_SignAndEncodeSignedData(e)(e, f, signedData.object, signer.key.object,
                                                    signer.cert.object, &out),
                  1);
    }
    return take(out);
}

Bytes CmsTest::envelope(const Bytes& content, Owner& sender,
                        std::initializer_list<Owner*> recipients, bool innerSigned) {
    Blob data = view(content);
    Held enveloped;
    EXPECT_EQ(PkiOps_CreateEnvelopedData(e)(e, f, &data, innerSigned, sender.key.object,
                                            sender.cert.object, &enveloped.object),
              1);
    if (!enveloped.object) {
        return {};
    }
    // Recipients must be added before encoding. With an empty list the encoder refuses and the
    // check below fails, so the test of that case calls the engine directly.
    for (Owner* recipient : recipients) {
        EXPECT_EQ(PkiOps_AddRecipient(e)(e, f, enveloped.object, recipient->cert.object), 1);
    }
    Blob out{};
    EXPECT_EQ(PkiOps_EncodeEnvelopedData(e)(e, f, enveloped.object, &out), 1);
    return take(out);
}

// Returns -1 when the message does not decode, and otherwise the engine's verdict. content is
// written only for a valid, attached message and is left as it was in other cases.
int32_t CmsTest::verify(const Bytes& message, Owner& signer, Bytes* content, const Bytes* detached,
                        const SystemTime* now) {
    Blob der = view(message);
    auto info = std::make_unique<PkiSignedMessageInfo>();
    if (PkiOps_DecodeSignedMessage(e)(e, f, &der, info.get()) != 1) {
        return -1;
    }
    Held signedData(info->signedData);
    Blob external = detached ? view(*detached) : Blob{};
    // Without now, a fixed moment is used, so the verdict does not depend on the machine's clock.
    const SystemTime current = now ? *now : SystemTime{2031, 1, 0, 1, 0, 0, 0, 0};
    int32_t verdict = -1;
    PkiOps_VerifySignerAt(e)(e, f, signedData.object, detached ? &external : nullptr,
                             signer.cert.object, &current, &verdict);
    if (verdict == PKI_CMS_VALID && content && !info->detached) {
        Blob out{};
        EXPECT_EQ(PkiOps_GetSignedContent(e)(e, f, signedData.object, &out), 1);
        *content = take(out);
    }
    return verdict;
}

// A message that does not decode gives -1, while one that decodes returns the engine's own result.
// A test expecting 0 for a changed wrapped key thus also shows that the envelope still parsed.
// content and innerSigned change only on success.
int32_t CmsTest::decrypt(const Bytes& message, Owner& recipient, Owner& sender, Bytes& content,
                         int32_t* innerSigned) {
    Blob der = view(message);
    Held enveloped;
    if (PkiOps_DecodeEnvelopedData(e)(e, f, &der, &enveloped.object) != 1) {
        return -1;
    }
    Blob out{};
    int32_t inner = -1;
    const int32_t r =
        PkiOps_DecryptEnvelopedData(e)(e, f, enveloped.object, recipient.key.object,
                                       recipient.cert.object, sender.cert.object, &out, &inner);
    if (r == 1) {
        content = take(out);
        if (innerSigned) {
            *innerSigned = inner;
        }
    }
    return r;
}

} // namespace cms
