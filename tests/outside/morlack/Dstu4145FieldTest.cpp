// The field operations of the DSTU 4145 state (trace, half-trace, z^2 + z = w) in both
// bases, and the error codes of the DSTU 4145 exports. In a normal basis squaring is a
// rotation of the coordinates, which gives an independent check of z^2 + z = w there.
#include "DstuSupport.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <bitset>
#include <cstring>

using namespace vectors;
using namespace dstu;

namespace {

int parity(const Bytes& a)
{
    int bits = 0;
    for (auto b : a)
        bits += std::bitset<8>(b).count();
    return bits & 1;
}

// The coordinates of z^2 in a normal basis of degree m: coordinate i + 1 (mod m) = z_i.
Bytes squaredNormal(const Bytes& z, int m)
{
    Bytes out(76, 0);
    for (int i = 0; i < m; ++i)
        if (z[i / 8] >> (i % 8) & 1) {
            const int j = (i + 1) % m;
            out[j / 8] |= static_cast<std::uint8_t>(1 << (j % 8));
        }
    return out;
}

Bytes xorBytes(Bytes a, const Bytes& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] ^= b[i];
    return a;
}

Bytes element(Random& random, int m)
{
    Bytes a = random.bytes(76);
    for (int i = m; i < 608; ++i)
        a[i / 8] &= static_cast<std::uint8_t>(~(1 << (i % 8)));
    return a;
}

// z^2 + z in the polynomial basis of a standard curve, with OpenSSL.
Bytes squarePlusSelf(const CurveDescription& curve, const Bytes& z)
{
    const std::vector<int> arr = exponentArray(curve);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* v = BN_lebin2bn(z.data(), 76, nullptr);
    BIGNUM* sq = BN_new();
    BN_GF2m_mod_sqr_arr(sq, v, arr.data(), ctx);
    BN_GF2m_add(sq, sq, v);
    Bytes out(76);
    BN_bn2lebinpad(sq, out.data(), 76);
    BN_free(v);
    BN_free(sq);
    BN_CTX_free(ctx);
    return out;
}

} // namespace

TEST(Dstu4145Field, QuadraticEquationTraceAndHalfTrace)
{
    Random random(7);
    for (const auto& [name, curve] : allCurves()) {
        SCOPED_TRACE(name);
        const bool normal = curve.basis == MORLACK_BASIS_NORMAL;
        State st;
        loadCurve(st, curve, normal);
        int solved = 0, unsolved = 0;
        for (int round = 0; round < 8; ++round) {
            const Bytes w = element(random, curve.m);
            uint32_t trace = 9;
            ASSERT_EQ(DSTU4145Trace(st.s, w.data(), &trace), MORLACK_OK);
            if (normal) {
                EXPECT_EQ(int(trace), parity(w)) << "Tr(beta) = 1 for every conjugate";
            }
            Bytes z(76), half(76);
            const int32_t rc = DSTU4145SolveQuadEqual(st.s, w.data(), z.data());
            if (trace) {
                EXPECT_EQ(rc, MORLACK_E_NO_SOLUTION);
                ++unsolved;
                continue;
            }
            ASSERT_EQ(rc, MORLACK_OK);
            ++solved;
            const Bytes check =
                normal ? xorBytes(squaredNormal(z, curve.m), z) : squarePlusSelf(curve, z);
            EXPECT_EQ(toHex(check), toHex(w));
            ASSERT_EQ(DSTU4145HalfTrace(st.s, w.data(), half.data()), MORLACK_OK);
            EXPECT_EQ(toHex(half), toHex(z)) << "odd m: the half-trace solves it";
        }
        EXPECT_GT(solved, 0);
        EXPECT_GT(unsolved, 0);
    }
}

TEST(Dstu4145Field, ErrorCodes)
{
    State st;
    Bytes element(76, 0), out(76);
    uint32_t trace = 0;
    EXPECT_EQ(DSTU4145Trace(st.s, element.data(), &trace), MORLACK_E_MISSING);
    EXPECT_EQ(DSTU4145SignHash(st.s), MORLACK_E_MISSING);
    EXPECT_EQ(DSTU4145Trace(nullptr, element.data(), &trace), MORLACK_E_ARGUMENT);
    EXPECT_EQ(st.trySet(element, 99), MORLACK_E_KIND);
    EXPECT_EQ(DSTU4145GetStateParameters(st.s, out.data(), MORLACK_DSTU_NONCE), MORLACK_E_KIND);
    EXPECT_EQ(DSTU4145SetStateParameters(st.s, nullptr, MORLACK_DSTU_HASH), MORLACK_E_ARGUMENT);

    const CurveDescription good = standardCurve("DSTU_PB_163");
    struct Case {
        const char* what;
        CurveDescription curve;
        bool setOrder;
        int32_t expected;
    };
    std::vector<Case> cases;
    CurveDescription c = good;
    c.middle = {1, 2, 3}; // x^163 + x^3 + x^2 + x + 1 = (x + 1)(...): reducible
    cases.push_back({"reducible polynomial", c, false, MORLACK_E_PARAMETERS});
    c = good;
    c.b = "0";
    cases.push_back({"B = 0", c, true, MORLACK_E_PARAMETERS});
    c = good;
    c.b = "1";
    cases.push_back({"unknown curve without its order", c, false, MORLACK_E_MISSING});
    c = good;
    c.n = "400000000000000000002BEC12BE2262D39BCF14F";
    cases.push_back({"order not prime", c, true, MORLACK_E_PARAMETERS});
    c = good;
    c.n = "400000000000000000002BEC12BE2262D39BCF161"; // prime, but not the point's order
    cases.push_back({"wrong order", c, true, MORLACK_E_PARAMETERS});
    c = good;
    c.basis = MORLACK_BASIS_NORMAL;
    c.m = 7; // 2m + 1 = 15 is not prime: no such basis
    cases.push_back({"no type II normal basis", c, true, MORLACK_E_PARAMETERS});
    c = good;
    c.basis = 3;
    cases.push_back({"unknown basis kind", c, false, MORLACK_E_PARAMETERS});
    c = good;
    c.basis = 0;
    cases.push_back({"basis kind left 0: polynomial", c, false, MORLACK_OK});
    for (const auto& test : cases) {
        State bad;
        loadCurve(bad, test.curve, test.setOrder);
        EXPECT_EQ(DSTU4145GetStateParameters(bad.s, out.data(), MORLACK_DSTU_ORDER), test.expected)
            << test.what;
    }

    // About half of all x have no point on the curve: such a base point is refused.
    int refused = 0;
    for (int x = 2; x < 40; x += 2) {
        c = good;
        c.gCompressed = std::to_string(x);
        State bad;
        loadCurve(bad, c, false);
        const int32_t rc = DSTU4145GetStateParameters(bad.s, out.data(), MORLACK_DSTU_ORDER);
        EXPECT_TRUE(rc == MORLACK_OK || rc == MORLACK_E_PARAMETERS);
        refused += rc == MORLACK_E_PARAMETERS;
    }
    EXPECT_GT(refused, 0);

    State ok;
    loadCurve(ok, good, false);
    ok.set(pattern(20), MORLACK_DSTU_PRIVATE_KEY);
    EXPECT_EQ(DSTU4145SignHash(ok.s), MORLACK_E_MISSING) << "no hash";
    ok.set(pattern(32), MORLACK_DSTU_HASH);
    EXPECT_EQ(DSTU4145SignHash(ok.s), MORLACK_E_MISSING) << "no generator, no k";
    EXPECT_EQ(DSTU4145GenerateParameters(ok.s), MORLACK_E_MISSING);
    EXPECT_EQ(DSTU4145VerifySignature(ok.s), MORLACK_E_MISSING) << "no signature";
    EXPECT_EQ(ok.trySet(Bytes(76, 0), MORLACK_DSTU_PRIVATE_KEY), MORLACK_E_PARAMETERS);
    EXPECT_EQ(ok.trySet(numberLe(good.n), MORLACK_DSTU_PRIVATE_KEY), MORLACK_E_PARAMETERS)
        << "d = n is 0 mod n";
}

namespace {

void loadNormalField(State& st, int m, int a)
{
    MorlackFieldRecord field{};
    field.a = a;
    field.m = m;
    field.basis = MORLACK_BASIS_NORMAL;
    Bytes bytes(sizeof field);
    std::memcpy(bytes.data(), &field, sizeof field);
    st.set(bytes, MORLACK_DSTU_FIELD);
}

Bytes ones(int m)
{
    Bytes out(76, 0);
    for (int i = 0; i < m; ++i)
        out[i / 8] |= static_cast<std::uint8_t>(1 << (i % 8));
    return out;
}

} // namespace

// Normal bases of degrees the standard does not name are held over the dense minimal
// polynomial itself: the same checks as above, by rotation.
TEST(Dstu4145Field, NormalBasesOfOtherDegrees)
{
    Random random(9);
    for (int m : {3, 5, 9, 11, 23, 113}) {
        SCOPED_TRACE(m);
        State st;
        loadNormalField(st, m, 0);
        uint32_t trace = 0;
        ASSERT_EQ(DSTU4145Trace(st.s, ones(m).data(), &trace), MORLACK_OK);
        EXPECT_EQ(trace, 1u) << "Tr(1) = m mod 2";
        for (int round = 0; round < 16; ++round) {
            const Bytes w = element(random, m);
            Bytes z(76);
            const int32_t rc = DSTU4145SolveQuadEqual(st.s, w.data(), z.data());
            if (parity(w)) {
                EXPECT_EQ(rc, MORLACK_E_NO_SOLUTION);
                continue;
            }
            ASSERT_EQ(rc, MORLACK_OK);
            EXPECT_EQ(toHex(xorBytes(squaredNormal(z, m), z)), toHex(w));
        }
    }
    State none;
    loadNormalField(none, 7, 0); // 2m + 1 = 15: no such basis
    uint32_t trace = 0;
    EXPECT_EQ(DSTU4145Trace(none.s, ones(7).data(), &trace), MORLACK_E_PARAMETERS);
}

// A Koblitz curve y^2 + xy = x^3 + x^2 + 1 in the normal basis of degree 113 (order 2n,
// n prime): the curve arithmetic over the dense modulus signs and verifies.
TEST(Dstu4145Field, CurveOverADenseModulus)
{
    const int m = 113;
    const Bytes n = numberLe("fffffffffffffffdbf91af6dea73");
    Bytes curveRecord = ones(m); // B = 1
    curveRecord.resize(MORLACK_CURVE_RECORD_SIZE, 0);
    State st;
    bool found = false;
    for (std::uint8_t x = 2; x < 60 && !found; ++x) {
        curveRecord[76] = x; // base point candidates: about half decompress
        curveRecord[77] = 0x35;
        loadNormalField(st, m, 1);
        st.set(curveRecord, MORLACK_DSTU_CURVE);
        st.set(n, MORLACK_DSTU_ORDER);
        Bytes order(76);
        found = DSTU4145GetStateParameters(st.s, order.data(), MORLACK_DSTU_ORDER) == MORLACK_OK;
    }
    ASSERT_TRUE(found);
    Random random(10);
    ASSERT_EQ(DSTU4145SetStateParameters(st.s, &random.r, MORLACK_DSTU_RANDOM), MORLACK_OK);
    ASSERT_EQ(DSTU4145GenerateParameters(st.s), MORLACK_OK);
    Bytes hash = random.bytes(32);
    st.set(hash, MORLACK_DSTU_HASH);
    ASSERT_EQ(DSTU4145SignHash(st.s), MORLACK_OK);
    EXPECT_EQ(DSTU4145VerifySignature(st.s), MORLACK_OK);
    hash[1] ^= 4;
    st.set(hash, MORLACK_DSTU_HASH);
    EXPECT_EQ(DSTU4145VerifySignature(st.s), MORLACK_E_BAD_SIGNATURE);
    uint32_t h = 0;
    ASSERT_EQ(DSTU4145GetStateParameters(st.s, &h, MORLACK_DSTU_COFACTOR), MORLACK_OK);
    EXPECT_EQ(h, 2u);
}
