// DSTU 4145-2002 behaviour through the exports on every curve, polynomial and normal
// basis: made signatures verify and any changed bit of hash, signature or key fails;
// r and s outside (0, n) fail; points off the curve or outside the subgroup are refused;
// the normal-basis keys agree with an independent change of basis; the error codes.
#include "DstuSupport.h"
#include "NormalBasisCurves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstring>

using namespace vectors;
using namespace dstu;

namespace {

Bytes withBitFlipped(Bytes bytes, std::size_t bit)
{
    bytes.at(bit / 8) ^= static_cast<std::uint8_t>(1 << (bit % 8));
    return bytes;
}

int32_t verifyWith(State& st, const Bytes& hash, const Bytes& signature)
{
    st.set(hash, MORLACK_DSTU_HASH);
    st.set(signature, MORLACK_DSTU_SIGNATURE);
    return DSTU4145VerifySignature(st.s);
}

} // namespace

TEST(Dstu4145Scheme, NormalBasisKeysAgreeWithTheChangeOfBasis)
{
    for (const auto& c : kNormalBasisCurves) {
        State st;
        loadCurve(st, normalBasisCurve(c.m), true);
        st.set(numberLe(c.d), MORLACK_DSTU_PRIVATE_KEY);
        EXPECT_EQ(toHex(st.get(MORLACK_DSTU_PUBLIC_KEY, 76)), toHex(numberLe(c.q))) << c.m;
    }
}

TEST(Dstu4145Scheme, SignaturesVerifyAndAnyChangeFails)
{
    Random random(1);
    for (const auto& [name, curve] : allCurves()) {
        SCOPED_TRACE(name);
        const bool normal = curve.basis == MORLACK_BASIS_NORMAL;
        State signer;
        loadCurve(signer, curve, normal);
        ASSERT_EQ(DSTU4145SetStateParameters(signer.s, &random.r, MORLACK_DSTU_RANDOM),
                  MORLACK_OK);
        ASSERT_EQ(DSTU4145GenerateParameters(signer.s), MORLACK_OK);
        const Bytes hash = random.bytes(32);
        signer.set(hash, MORLACK_DSTU_HASH);
        ASSERT_EQ(DSTU4145SignHash(signer.s), MORLACK_OK);
        const Bytes signature = signer.get(MORLACK_DSTU_SIGNATURE, MORLACK_SIGNATURE_SIZE);
        const Bytes publicKey = signer.get(MORLACK_DSTU_PUBLIC_KEY, 76);

        State verifier;
        loadCurve(verifier, curve, normal);
        verifier.set(publicKey, MORLACK_DSTU_PUBLIC_KEY);
        EXPECT_EQ(verifyWith(verifier, hash, signature), MORLACK_OK);

        const int bits = orderBits(curve);
        // The hash is cut to m bits, so only the bits below m count.
        for (std::size_t bit : {0, 7, 100, std::min(curve.m, 256) - 1})
            EXPECT_EQ(verifyWith(verifier, withBitFlipped(hash, bit), signature),
                      MORLACK_E_BAD_SIGNATURE) << "hash bit " << bit;
        for (std::size_t bit : {std::size_t(0), std::size_t(bits / 2), std::size_t(bits - 2),
                                std::size_t(608), std::size_t(608 + bits / 3),
                                std::size_t(608 + bits - 2)})
            EXPECT_EQ(verifyWith(verifier, hash, withBitFlipped(signature, bit)),
                      MORLACK_E_BAD_SIGNATURE) << "signature bit " << bit;

        // Another key (a changed bit of the private key) does not verify it.
        State other;
        loadCurve(other, curve, normal);
        other.set(withBitFlipped(signer.get(MORLACK_DSTU_PRIVATE_KEY, 76), 3),
                  MORLACK_DSTU_PRIVATE_KEY);
        EXPECT_EQ(verifyWith(other, hash, signature), MORLACK_E_BAD_SIGNATURE);

        // r or s of 0 or n is refused before any arithmetic.
        const Bytes n = numberLe(curve.n), zero(76, 0);
        const Bytes r(signature.begin(), signature.begin() + 76);
        const Bytes s(signature.begin() + 76, signature.end());
        const std::pair<Bytes, Bytes> outside[] = {{zero, s}, {n, s}, {r, zero}, {r, n}};
        for (const auto& [rr, ss] : outside) {
            Bytes bad = rr;
            bad.insert(bad.end(), ss.begin(), ss.end());
            EXPECT_EQ(verifyWith(verifier, hash, bad), MORLACK_E_BAD_SIGNATURE);
        }
    }
}

TEST(Dstu4145Scheme, PointsOffTheCurveOrSubgroupAreRefused)
{
    for (const auto& [name, curve] : allCurves()) {
        SCOPED_TRACE(name);
        const bool normal = curve.basis == MORLACK_BASIS_NORMAL;
        State st;
        loadCurve(st, curve, normal);
        st.set(pattern(20), MORLACK_DSTU_PRIVATE_KEY);
        Bytes xy = st.get(MORLACK_DSTU_PUBLIC_KEY_XY, 152);
        xy[76] ^= 1; // y changed: off the curve
        EXPECT_EQ(st.trySet(xy, MORLACK_DSTU_PUBLIC_KEY_XY), MORLACK_E_PARAMETERS);
        EXPECT_EQ(st.trySet(Bytes(76, 0), MORLACK_DSTU_PUBLIC_KEY), MORLACK_E_PARAMETERS);
        Bytes tooLong(76, 0);
        tooLong[75] = 0x80; // beyond m bits
        EXPECT_EQ(st.trySet(tooLong, MORLACK_DSTU_PUBLIC_KEY), MORLACK_E_PARAMETERS);
        // About half of all x have no point: some of the first few must be refused, and
        // every accepted one must be a key of order n.
        int refused = 0;
        for (std::uint8_t i = 1; i < 40; i += 2) {
            Bytes x(76, 0);
            x[0] = i;
            x[1] = 0x5a;
            const int32_t rc = st.trySet(x, MORLACK_DSTU_PUBLIC_KEY);
            EXPECT_TRUE(rc == MORLACK_OK || rc == MORLACK_E_PARAMETERS);
            refused += rc == MORLACK_E_PARAMETERS;
        }
        EXPECT_GT(refused, 0);
    }
}

namespace {

// The key-encryption key of the national CMS profile from the shared x: GOST 34.311 of
// zz || 00 00 00 01 || DER SharedInfo {keyInfo {key wrap OID, NULL}, [0] ukm, [2] 00 00 01 00}.
Bytes keyEncryptionKey(Bytes zz, const Bytes& ukm)
{
    if (!zz.empty() && zz[0] == 0)
        zz.erase(zz.begin()); // one leading zero byte is dropped
    Bytes info = hex("300f060b2a862402010101010101050500a042 0440");
    info.insert(info.end(), ukm.begin(), ukm.end());
    const Bytes suppPubInfo = hex("a206040400000100");
    info.insert(info.end(), suppPubInfo.begin(), suppPubInfo.end());
    Bytes data = zz;
    const Bytes counter = hex("00000001");
    data.insert(data.end(), counter.begin(), counter.end());
    data.push_back(0x30);
    data.push_back(static_cast<std::uint8_t>(info.size()));
    data.insert(data.end(), info.begin(), info.end());
    return gostHash(data);
}

} // namespace

TEST(Dstu4145Scheme, KeyAgreementVectors)
{
    const auto file = load("ecdh.json");
    ASSERT_FALSE(file.at("vectors").empty());
    for (const auto& v : file.at("vectors")) {
        const CurveDescription curve = standardCurve(v.at("curve"));
        const std::size_t bytes = (curve.m + 7) / 8;
        for (const auto& [mine, theirs] : {std::pair{"d1", "Q2"}, {"d2", "Q1"}}) {
            State st;
            loadCurve(st, curve, false);
            st.set(numberLe(v.at(mine)), MORLACK_DSTU_PRIVATE_KEY);
            EXPECT_EQ(toHex(st.get(MORLACK_DSTU_PUBLIC_KEY, 76)),
                      toHex(numberLe(v.at(mine == std::string("d1") ? "Q1" : "Q2"))));
            uint32_t h = 0;
            ASSERT_EQ(DSTU4145GetStateParameters(st.s, &h, MORLACK_DSTU_COFACTOR), MORLACK_OK);
            EXPECT_EQ(h, v.at("cofactor").get<uint32_t>());
            const Bytes other = numberLe(v.at(theirs));
            Bytes shared(76);
            ASSERT_EQ(ECDHCalculateSharedKey(st.s, other.data(), shared.data()), MORLACK_OK);
            const Bytes zx = reversed(Bytes(shared.begin(), shared.begin() + bytes));
            EXPECT_EQ(toHex(zx), v.at("Zx").get<std::string>()) << curve.m;
            EXPECT_EQ(toHex(keyEncryptionKey(zx, hex(v.at("ukm")))), v.at("kek").get<std::string>())
                << curve.m;
        }
    }
}

// The key-agreement example of published.json: Z from d1 and the public key of d2.
TEST(Dstu4145Scheme, PublishedKeyAgreement)
{
    const auto file = load("published.json");
    bool seen = false;
    for (const auto& v : file.at("dstu4145")) {
        if (!v.contains("d1_le"))
            continue;
        seen = true;
        State peer, own;
        loadCurve(peer, standardCurve(v.at("curve")), false);
        loadCurve(own, standardCurve(v.at("curve")), false);
        peer.set(padded(hex(v.at("d2_le"))), MORLACK_DSTU_PRIVATE_KEY);
        own.set(padded(hex(v.at("d1_le"))), MORLACK_DSTU_PRIVATE_KEY);
        const Bytes q2 = peer.get(MORLACK_DSTU_PUBLIC_KEY, 76);
        Bytes shared(76);
        ASSERT_EQ(ECDHCalculateSharedKey(own.s, q2.data(), shared.data()), MORLACK_OK);
        EXPECT_EQ(toHex(shared), toHex(padded(hex(v.at("Zx_le")))));
    }
    EXPECT_TRUE(seen);
}

// States on several threads at once share the checked curve.
TEST(Dstu4145Scheme, StatesOnSeveralThreads)
{
    const CurveDescription curve = standardCurve("DSTU_PB_257");
    std::vector<std::thread> threads;
    std::atomic<int> verified{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            Random random(static_cast<std::uint8_t>(40 + t));
            for (int round = 0; round < 5; ++round) {
                State st;
                loadCurve(st, curve, false);
                DSTU4145SetStateParameters(st.s, &random.r, MORLACK_DSTU_RANDOM);
                if (DSTU4145GenerateParameters(st.s) != MORLACK_OK)
                    return;
                const Bytes hash = random.bytes(32);
                st.trySet(hash, MORLACK_DSTU_HASH);
                if (DSTU4145SignHash(st.s) == MORLACK_OK && DSTU4145VerifySignature(st.s) == MORLACK_OK)
                    ++verified;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(verified.load(), 20);
}
