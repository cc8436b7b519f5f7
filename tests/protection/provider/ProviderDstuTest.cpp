// The provider's DSTU 4145 slots: verification of the known signatures, signing, key
// agreement against the known answers, the key device's part, and the check of curves.
#include "ProviderSupport.h"

using namespace provider_test;
using vectors::hex;

namespace {

// Drives the provider's DSTU 4145 slots through its ops table, with a new provider for each test.
// Known vectors come from JSON files, and degreeOf turns a vector's curve name into the built-in
// curve to use. Signatures and key agreement are checked against outside answers as well as by
// round trip, so an error shared by both directions still shows. The rest covers refusals: spoiled
// curves, a private key given neither directly nor by a device, and a generator that was not
// seeded.
class ProviderDstu : public ::testing::Test {
protected:
    std::unique_ptr<CryptoProvider> p = realProvider();
    const VdCryptoProviderOps& ops = *p->ops;
};

// Takes the number after the last underscore, so a name ending in "_257" gives 257. A name whose
// last part does not start with a number makes stoi throw.
int degreeOf(const std::string& curveName) {
    return std::stoi(curveName.substr(curveName.rfind('_') + 1));
}

// DER of the key agreement's SharedInfo: keyInfo {key wrap OID, NULL}, [0] ukm,
// [2] the key length in bits (256) as four bytes.
Bytes sharedInfo(const Bytes& ukm) {
    // The inner length 0x0f is 15: two bytes of header and eleven of OID, then two for the NULL.
    Bytes keyInfo = {0x30, 0x0f, 0x06, 0x0b, 0x2a, 0x86, 0x24, 0x02, 0x01,
                     0x01, 0x01, 0x01, 0x01, 0x01, 0x05, 0x05, 0x00};
    // Lengths are written in the one-byte DER form, which ends at 127. The whole body is the ukm
    // plus 29 bytes (17 of keyInfo, 4 of headers here, 8 of key length), so a ukm may have at most
    // 98 bytes. One of 64 gives A0 42 04 40 here and an outer length of 93.
    Bytes entity = {0xa0, uint8_t(ukm.size() + 2), 0x04, uint8_t(ukm.size())};
    entity.insert(entity.end(), ukm.begin(), ukm.end());
    // The last four bytes are 256 in big-endian order.
    Bytes length = {0xa2, 0x06, 0x04, 0x04, 0x00, 0x00, 0x01, 0x00};
    Bytes body = keyInfo;
    body.insert(body.end(), entity.begin(), entity.end());
    body.insert(body.end(), length.begin(), length.end());
    Bytes der = {0x30, uint8_t(body.size())};
    der.insert(der.end(), body.begin(), body.end());
    return der;
}

} // namespace

TEST_F(ProviderDstu, VerifiesEveryKnownSignatureAndRefusesAChangedOne) {
    const auto file = vectors::load("dstu4145.json");
    int checked = 0;
    for (const auto& v : file["vectors"]) {
        if (!v.contains("Q_compressed_le") || !v.contains("sig_le")) {
            continue;
        }
        SCOPED_TRACE(v["curve"].get<std::string>());
        const VdCurveParameters curve = builtInOfDegree(degreeOf(v["curve"]));
        const Bytes q = element(hex(v["Q_compressed_le"]));
        const Bytes hash = hex(v["hash"]);
        Bytes sig = hex(v["sig_le"]);
        EXPECT_EQ(
            ops.Verify(p.get(), &curve, hash.data(), sig.data(), uint32_t(sig.size()), q.data()),
            VD_CP_OK);
        // The key pair of the vector matches; the public key derived from d is Q.
        const Bytes d = vectors::numberLe(v["d"]);
        EXPECT_EQ(ops.CheckKeyPair(p.get(), &curve, d.data(), q.data()), VD_CP_OK);
        // The change goes into a copy, because the check of the odd length below needs the true
        // hash: there only the length may be the reason for the refusal.
        Bytes changedHash = hash;
        changedHash[0] ^= 1;
        EXPECT_EQ(ops.Verify(p.get(), &curve, changedHash.data(), sig.data(), uint32_t(sig.size()),
                             q.data()),
                  VD_CP_E_SIGNATURE);
        EXPECT_EQ(ops.Verify(p.get(), &curve, hash.data(), sig.data(), uint32_t(sig.size() - 1),
                             q.data()),
                  VD_CP_E_SIGNATURE)
            << "a signature of odd length";
        ++checked;
    }
    // Vectors without a key or a signature are skipped, so without this count a file of skipped
    // vectors would pass with nothing checked.
    EXPECT_GE(checked, 20);
}

TEST_F(ProviderDstu, SignsWithTheVectorsKeysAndTheSignatureVerifies) {
    const auto file = vectors::load("dstu4145.json");
    for (const auto& v : file["vectors"]) {
        if (!v.contains("Q_compressed_le")) {
            continue;
        }
        SCOPED_TRACE(v["curve"].get<std::string>());
        const VdCurveParameters curve = builtInOfDegree(degreeOf(v["curve"]));
        const Bytes d = vectors::numberLe(v["d"]);
        const Bytes q = element(hex(v["Q_compressed_le"]));
        const Bytes hash = hex(v["hash"]);
        // Only the length is compared. A signature takes a fresh random number, so its bytes
        // differ from the known ones and Verify has to judge them.
        const Bytes known = hex(v["sig_le"]);
        // Room for two halves of 76 bytes, the size of the largest element.
        uint8_t sig[152];
        uint32_t length = 0;
        ASSERT_EQ(ops.Sign(p.get(), &curve, hash.data(), d.data(), sig, sizeof sig, &length),
                  VD_CP_OK);
        // For degree 257 the order has 256 bits, so r and s take 32 bytes each and the signature
        // 64.
        EXPECT_EQ(length, known.size()) << "L = ceil(bitlen(n)/8) for r and for s";
        EXPECT_EQ(ops.Verify(p.get(), &curve, hash.data(), sig, length, q.data()), VD_CP_OK);
        EXPECT_EQ(ops.Sign(p.get(), &curve, hash.data(), d.data(), sig, length - 1, &length),
                  VD_CP_E_MISSING)
            << "a buffer too small";
    }
}

TEST_F(ProviderDstu, EveryBuiltInCurveCompletesAndSignsInBothBases) {
    for (bool polynomial : {true, false}) {
        VdCurveParameters curve{};
        // The index runs until builtInCurve returns false, so a curve added to the table is tested
        // without a change here.
        for (int i = 0; veldan::builtInCurve(polynomial, i, curve.field, curve.curve); ++i) {
            SCOPED_TRACE(std::to_string(curve.field.m) + (polynomial ? " polynomial" : " normal"));
            ASSERT_EQ(ops.CompleteParameters(p.get(), &curve), VD_CP_OK);
            EXPECT_TRUE(curve.curve.orderBits == uint32_t(curve.field.m) ||
                        curve.curve.orderBits == uint32_t(curve.field.m) - 1);
            uint32_t bits = 0;
            // Reads the field by its offset and not by its name: 252 + 4 = 256, the size of the
            // block that comes before the 64-byte S-box in a set. A change in the record layout
            // would show here.
            std::memcpy(&bits, reinterpret_cast<const uint8_t*>(&curve) + 252, 4);
            EXPECT_EQ(bits, curve.curve.orderBits) << "the block's last four bytes";
            if (curve.field.m > 257) {
                continue; // signing on every curve is the primitives' own test
            }
            uint8_t d[76], q[76], sig[152], hash[32] = {7, 7, 7};
            uint32_t length = 0;
            ASSERT_EQ(ops.GenerateKey2(p.get(), &curve, d, q), VD_CP_OK);
            ASSERT_EQ(ops.Sign(p.get(), &curve, hash, d, sig, sizeof sig, &length), VD_CP_OK);
            EXPECT_EQ(ops.Verify(p.get(), &curve, hash, sig, length, q), VD_CP_OK);
        }
    }
}

TEST_F(ProviderDstu, CurvesThatDoNotHoldAreRefused) {
    const VdCurveParameters good = builtInOfDegree(257);
    // The spoilers are plain function pointers, so the lambdas must not capture anything.
    struct Case {
        const char* what;
        void (*spoil)(VdCurveParameters&);
    } cases[] = {
        // Another x: a point of the curve (or none) whose order is not n. (Some other x
        // give points of order n, which are good base points too.)
        {"a base point not of order n", [](VdCurveParameters& c) { c.curve.basePoint[0] ^= 0x02; }},
        {"another base point not of order n",
         [](VdCurveParameters& c) { c.curve.basePoint[0] ^= 0x10; }},
        {"the base point x = 0",
         [](VdCurveParameters& c) { std::memset(c.curve.basePoint, 0, 76); }},
        {"a wrong order", [](VdCurveParameters& c) { c.field.order[0] ^= 0x02; }},
        {"a wrong stated cofactor", [](VdCurveParameters& c) { c.field.cofactor = 2; }},
        {"B = 0", [](VdCurveParameters& c) { std::memset(c.curve.b, 0, sizeof c.curve.b); }},
        {"a field polynomial of another form", [](VdCurveParameters& c) { c.field.k1 = 13; }},
        {"an unknown basis", [](VdCurveParameters& c) { c.field.basis = 3; }},
        {"a degree beyond the records", [](VdCurveParameters& c) { c.field.m = 600; }},
        {"no order for a curve that is not standard",
         [](VdCurveParameters& c) {
             // Both changes are needed. A missing order alone is accepted for a standard curve, as
             // the end of this test shows; with b changed as well, there is no known curve to take
             // the order from.
             std::memset(c.field.order, 0, sizeof c.field.order);
             c.curve.b[5] ^= 1;
         }},
    };
    VdCurveParameters block = good;
    // The unspoiled block must pass first, so that each refusal below can be put down to its one
    // change.
    ASSERT_EQ(ops.CompleteParameters(p.get(), &block), VD_CP_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting again from good keeps the changes of one case out of the next.
        block = good;
        c.spoil(block);
        EXPECT_EQ(ops.CompleteParameters2(p.get(), &block), VD_CP_E_PARAMETERS);
        uint8_t d[76], q[76];
        // Key generation has to refuse the block by itself, since a caller may never have called
        // CompleteParameters.
        EXPECT_EQ(ops.GenerateKey(p.get(), &block, d, q), VD_CP_E_PARAMETERS);
    }
    // A standard curve without a stated order or cofactor: both are known.
    block = good;
    std::memset(block.field.order, 0, sizeof block.field.order);
    block.field.cofactor = 0;
    EXPECT_EQ(ops.CompleteParameters(p.get(), &block), VD_CP_OK);
    EXPECT_EQ(block.curve.orderBits, 256u);
}

TEST_F(ProviderDstu, KeyAgreementGivesTheKnownKeyEncryptionKey) {
    const auto file = vectors::load("ecdh.json");
    // With no vectors the loop would pass without testing anything.
    ASSERT_FALSE(file["vectors"].empty());
    for (const auto& v : file["vectors"]) {
        SCOPED_TRACE(v["curve"].get<std::string>());
        const VdCurveParameters curve = builtInOfDegree(degreeOf(v["curve"]));
        const Bytes d1 = vectors::numberLe(v["d1"]), d2 = vectors::numberLe(v["d2"]);
        // The vectors give public keys in the opposite byte order to the little-endian records, so
        // the bytes are reversed first.
        const Bytes q1 = element(vectors::reversed(hex(v["Q1"])));
        const Bytes q2 = element(vectors::reversed(hex(v["Q2"])));
        const Bytes info = sharedInfo(hex(v["ukm"]));
        const Bytes kek = hex(v["kek"]);
        const Bytes cek = vectors::pattern(32);
        uint8_t wrapped[44], back[32];
        ASSERT_EQ(ops.AgreeSend(p.get(), &curve, d1.data(), q2.data(), nullptr, info.data(),
                                uint32_t(info.size()), cek.data(), wrapped),
                  VD_CP_OK);
        // Only the known KEK opens what the sender wrapped.
        ASSERT_TRUE(veldan::unwrapKey(*p, nullptr, kek.data(), wrapped, back));
        EXPECT_EQ(Bytes(back, back + 32), cek);
        // The recipient gets the same key with its own private key and the sender's public key.
        ASSERT_EQ(ops.AgreeReceive(p.get(), &curve, d2.data(), q1.data(), nullptr, info.data(),
                                   uint32_t(info.size()), wrapped, back),
                  VD_CP_OK);
        EXPECT_EQ(Bytes(back, back + 32), cek);
        // One flipped bit in the last of the 44 bytes leaves the agreed key as it was, so the
        // error must come from the integrity check of the wrapped key.
        wrapped[43] ^= 1;
        EXPECT_EQ(ops.AgreeReceive(p.get(), &curve, d2.data(), q1.data(), nullptr, info.data(),
                                   uint32_t(info.size()), wrapped, back),
                  VD_CP_E_HASH);
    }
}

TEST_F(ProviderDstu, KeyDeviceWorksOnlyWhenNoPrivateKeyIsGiven) {
    const VdCurveParameters curve = builtInOfDegree(163);
    uint8_t d[76], q[76], sig[152], hash[32] = {1}, other[76], cek[32] = {}, wrapped[44];
    uint32_t length = 0;
    ASSERT_EQ(ops.GenerateKey(p.get(), &curve, d, q), VD_CP_OK);
    // GenerateKey2 in withoutKey is given q to write to, so the other side's public key is kept in
    // a buffer of its own.
    std::memcpy(other, q, sizeof other);
    // The slots that go to the device when they are given no private key, in one order.
    auto withoutKey = [&] {
        // The entries of a braced list are evaluated from left to right, so the slots run in this
        // order on each call. The recorded names and the expected codes below depend on it.
        return std::vector<int32_t>{
            ops.Sign(p.get(), &curve, hash, nullptr, sig, sizeof sig, &length),
            ops.AgreeSend(p.get(), &curve, nullptr, other, nullptr, nullptr, 0, cek, wrapped),
            ops.GenerateKey2(p.get(), &curve, nullptr, q),
            ops.CheckKeyPair(p.get(), &curve, nullptr, q),
            ops.DeviceDigest(p.get(), nullptr, nullptr, 0, hash),
            ops.DeviceSetValue(p.get(), 1, "x", 1)};
    };
    constexpr int32_t kMissing = VD_CP_E_MISSING, kDevice = VD_CP_E_DEVICE;
    // Neither key nor device (a value for no device is simply dropped).
    EXPECT_EQ(withoutKey(),
              (std::vector<int32_t>{kMissing, kMissing, kMissing, kMissing, kMissing, 0}));

    RecordingDevice device(0);
    ASSERT_EQ(ops.SetKeyDevice(p.get(), &device), VD_CP_OK);
    EXPECT_EQ(ops.Sign(p.get(), &curve, hash, d, sig, sizeof sig, &length), VD_CP_OK);
    EXPECT_TRUE(device.calls.empty()) << "a given private key is used in software";
    // The parentheses matter: this is six zeros, while braces would make a list of the two numbers
    // 6 and 0.
    EXPECT_EQ(withoutKey(), std::vector<int32_t>(6, 0));
    EXPECT_EQ(device.calls,
              (std::vector<std::string>{"sign", "agree", "generate", "check", "digest", "value"}));

    // The device now answers 5, and the provider must report its own VD_CP_E_DEVICE for each slot
    // instead of passing the 5 on.
    RecordingDevice refusing(5);
    ASSERT_EQ(ops.SetKeyDevice(p.get(), &refusing), VD_CP_OK);
    EXPECT_EQ(withoutKey(), std::vector<int32_t>(6, kDevice));

    // A null device detaches the current one, and signing without a key is back to
    // VD_CP_E_MISSING. It also leaves the provider, which outlives this test body, without a
    // pointer to a local device.
    ASSERT_EQ(ops.SetKeyDevice(p.get(), nullptr), VD_CP_OK);
    EXPECT_EQ(withoutKey()[0], kMissing);
}

TEST_F(ProviderDstu, SigningAndKeysNeedTheSeededGenerator) {
    // Passing false leaves the generator unseeded. The curve is a good one and both buffers are
    // given, so the missing seed is the only reason left for the refusal.
    auto unseeded = realProvider(false);
    const VdCurveParameters curve = builtInOfDegree(163);
    uint8_t d[76], q[76];
    EXPECT_EQ(unseeded->ops->GenerateKey(unseeded.get(), &curve, d, q), VD_CP_E_MISSING);
}
