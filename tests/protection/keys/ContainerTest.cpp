// Key containers: a container opens with its password only and gives the key and its
// identifiers back; changed or malformed bytes never open; re-protecting moves the key
// under a new password; a certificate of another key is refused at the identifiers,
// before the crypto provider is asked.
#include "KeysFixture.h"

#include <cstring>

namespace keys {
namespace {

TEST_F(KeysTest, ContainerOpensOnlyWithItsPasswordAndGivesTheKeyIds) {
    Owner owner;
    makeOwner("container", true, "secret one", owner);
    Blob container = view(owner.container);
    for (const char* wrong : {"", "secret on", "secret one ", "SECRET ONE", "secret two"}) {
        OstObject* key = reinterpret_cast<OstObject*>(1);
        EXPECT_EQ(PkiOps_OpenKeyContainer(e)(e, f, &container, wrong, &key), 0) << wrong;
        EXPECT_EQ(key, nullptr) << wrong;
    }
    Held key;
    ASSERT_EQ(PkiOps_OpenKeyContainer(e)(e, f, &container, "secret one", &key.object), 1);
    uint8_t signatureId[32];
    uint8_t agreementId[32];
    ASSERT_EQ(PkiOps_GetPrivateKeyIds(e)(e, key.object, nullptr, nullptr, signatureId, agreementId), 1);
    uint8_t expected[32];
    ASSERT_TRUE(veldan::engine::keyIdOf(env.provider(), owner.signature.publicKey, 33, expected));
    EXPECT_EQ(std::memcmp(signatureId, expected, 32), 0);
    ASSERT_TRUE(veldan::engine::keyIdOf(env.provider(), owner.agreement.publicKey, 33, expected));
    EXPECT_EQ(std::memcmp(agreementId, expected, 32), 0);
}

TEST_F(KeysTest, ChangedOrMalformedContainersNeverOpen) {
    Owner owner;
    makeOwner("changed", false, "pw", owner);
    const Bytes& good = owner.container;
    // Bytes in the salt, the iteration count, the vector, the ciphertext and the MAC.
    const size_t n = good.size();
    for (size_t position : {size_t(30), size_t(40), n / 2, n - 20, n - 7, n - 1}) {
        Bytes changed = good;
        changed[position] ^= 0x40;
        Blob blob = view(changed);
        OstObject* key = reinterpret_cast<OstObject*>(1);
        EXPECT_EQ(PkiOps_OpenKeyContainer(e)(e, f, &blob, "pw", &key), 0) << position;
        EXPECT_EQ(key, nullptr);
    }
    Bytes trailing = good;
    trailing.push_back(0);
    // The iteration count (10000 = 27 10) lowered to 9999: refused before any derivation.
    Bytes lowCount = good;
    for (size_t i = 0; i + 3 < lowCount.size(); ++i) {
        if (lowCount[i] == 0x02 && lowCount[i + 1] == 0x02 && lowCount[i + 2] == 0x27 &&
            lowCount[i + 3] == 0x10) {
            lowCount[i + 3] = 0x0F;
            break;
        }
    }
    ASSERT_NE(lowCount, good);
    const Bytes cases[] = {
        {},
        {0x30, 0x00},
        {0x30, 0x80, 0x00, 0x00},
        Bytes(good.begin(), good.end() - 1),
        Bytes(good.begin(), good.begin() + 20),
        trailing,
        lowCount,
        Bytes(200, 0xFF),
    };
    for (const Bytes& bad : cases) {
        Blob blob = view(bad);
        OstObject* key = reinterpret_cast<OstObject*>(1);
        EXPECT_EQ(PkiOps_OpenKeyContainer(e)(e, f, &blob, "pw", &key), 0) << bad.size();
        EXPECT_EQ(key, nullptr);
    }
}

TEST_F(KeysTest, ReprotectingMovesTheKeyUnderTheNewPassword) {
    Owner owner;
    makeOwner("reprotect", true, "old", owner);
    Blob container = view(owner.container);
    Held key;
    ASSERT_EQ(PkiOps_OpenKeyContainer(e)(e, f, &container, "old", &key.object), 1);
    Blob renewed{};
    ASSERT_EQ(PkiOps_ProtectKeyContainer(e)(e, f, key.object, "new", &renewed), 1);
    Bytes bytes = take(renewed);
    EXPECT_NE(bytes, owner.container);
    Blob blob = view(bytes);
    Held again;
    EXPECT_EQ(PkiOps_OpenKeyContainer(e)(e, f, &blob, "old", &again.object), 0);
    ASSERT_EQ(PkiOps_OpenKeyContainer(e)(e, f, &blob, "new", &again.object), 1);
    uint8_t a[2][32];
    uint8_t b[2][32];
    ASSERT_EQ(PkiOps_GetPrivateKeyIds(e)(e, key.object, nullptr, nullptr, a[0], a[1]), 1);
    ASSERT_EQ(PkiOps_GetPrivateKeyIds(e)(e, again.object, nullptr, nullptr, b[0], b[1]), 1);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
}

// A provider view that counts the key-pair checks and hands everything to the real one.
VdCryptoProvider* g_real = nullptr;
int g_checks = 0;

int32_t countingComplete(VdCryptoProvider*, VdCurveParameters* parameters) {
    return g_real->ops->CompleteParameters(g_real, parameters);
}

int32_t countingCheck(VdCryptoProvider*, const VdCurveParameters* parameters,
                      const uint8_t* privateKey, const uint8_t* publicKey) {
    ++g_checks;
    return g_real->ops->CheckKeyPair(g_real, parameters, privateKey, publicKey);
}

TEST_F(KeysTest, CertificateOfAnotherKeyIsRefusedBeforeTheProviderIsAsked) {
    Owner mine;
    Owner theirs;
    makeOwner("mine", true, "pw", mine);
    makeOwner("theirs", true, "pw", theirs);
    Held myCert(decodeCertificate(issue(request(mine, "CN=Mine", 4, 0), nullptr, mine.signature,
                                        options())));
    Held theirCert(decodeCertificate(issue(request(theirs, "CN=Theirs", 4, 0), nullptr,
                                           theirs.signature, options())));
    ASSERT_NE(myCert.object, nullptr);
    ASSERT_NE(theirCert.object, nullptr);
    Blob container = view(mine.container);
    Held key;
    ASSERT_EQ(PkiOps_OpenKeyContainer(e)(e, f, &container, "pw", &key.object), 1);

    g_real = env.provider();
    VdCryptoProviderOps ops = *g_real->ops;
    ops.CompleteParameters = countingComplete;
    ops.CheckKeyPair = countingCheck;
    VdCryptoProvider counting{&ops, g_real->store};
    g_checks = 0;
    EXPECT_EQ(PkiOps_CertificateMatchesPrivateKey(e)(e, &counting, theirCert.object, key.object), 0);
    EXPECT_EQ(g_checks, 0);
    EXPECT_EQ(PkiOps_CertificateMatchesPrivateKey(e)(e, &counting, myCert.object, key.object), 1);
    EXPECT_EQ(g_checks, 2); // the signature key and the key-agreement key
    EXPECT_EQ(PkiOps_CertificateMatchesPrivateKey(e)(e, nullptr, myCert.object, key.object), 0);
}

} // namespace
} // namespace keys

namespace keys {
namespace {

// Veldan's own signer: the private key of an opened container signs in software through
// the provider once its generator is seeded with the key's parameters.
TEST_F(KeysTest, KeySignerSignsWithTheOpenedKeyAfterTheParametersAreSet) {
    Owner owner;
    makeOwner("software", true, "pw", owner);
    Blob container = view(owner.container);
    Held key;
    ASSERT_EQ(PkiOps_OpenKeyContainer(e)(e, f, &container, "pw", &key.object), 1);
    EXPECT_EQ(PkiOps_SetProviderParameters(e)(e, nullptr, nullptr, key.object), 0);
    ASSERT_EQ(PkiOps_SetProviderParameters(e)(e, env.provider(), nullptr, key.object), 1);
    veldan::engine::KeySigner signer(env.provider(), key.object);
    Blob out{};
    ASSERT_EQ(PkiOps_CreateKeyRequest(e)(e, f, key.object, &signer, &out), 1);
    Bytes first = take(out);
    ASSERT_EQ(PkiOps_CreateKeyRequest(e)(e, f, key.object, &signer, &out), 1);
    Bytes second = take(out);
    EXPECT_NE(first, second); // a fresh nonce each time
    for (const Bytes& der : {first, second}) {
        Held request(decodeRequest(der));
        EXPECT_EQ(PkiOps_VerifyRequest(e)(e, f, request.object), 1);
    }
    // A signer over no private key object signs nothing.
    veldan::engine::KeySigner none(env.provider(), nullptr);
    EXPECT_EQ(PkiOps_CreateKeyRequest(e)(e, f, key.object, &none, &out), 0);
}

} // namespace
} // namespace keys
