// DSTU 4145 test helpers.
#include "DstuSupport.h"

#include "outside/standards/Dstu4145Curves.h"

#include <openssl/bn.h>

#include <cstring>
#include <memory>

using namespace vectors;

namespace dstu {

namespace {

// Turns curve descriptions, taken from the standard tables or from JSON vectors, into the byte
// records that a DSTU 4145 state takes, and does the number work around them with OpenSSL. A
// lookup yields a CurveDescription holding its numbers as hex text, and loadCurve packs that into
// the state: field first, then curve, then the order if asked. Point compression runs on OpenSSL,
// so its results don't depend on the library under test. A lookup that finds no curve throws.
struct BnDel {
    void operator()(BIGNUM* p) const { BN_free(p); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnDel>;

// BN_hex2bn allocates the number only when it is handed a null pointer, so raw must start as null;
// the returned BnPtr then owns the result.
BnPtr bnHex(const std::string& hexText)
{
    BIGNUM* raw = nullptr;
    BN_hex2bn(&raw, hexText.c_str());
    return BnPtr(raw);
}

} // namespace

CurveDescription standardCurve(const std::string& name)
{
    for (const auto& c : standards::kStandardCurves) {
        // Either spelling finds the curve: the table name, or m in decimal such as "257".
        if (name == c.name || name == std::to_string(c.m)) {
            CurveDescription description;
            description.m = c.m;
            // Zero entries are unused exponents. Dropping them makes the size of middle tell a
            // trinomial (1) from a pentanomial (3), which loadCurve tests.
            for (int k : c.k)
                if (k)
                    description.middle.push_back(k);
            description.a = c.a;
            description.b = c.b;
            description.gx = c.gx;
            description.gy = c.gy;
            description.gCompressed = c.gCompressed;
            description.n = c.n;
            return description;
        }
    }
    throw std::runtime_error("no curve " + name);
}

CurveDescription curveFromJson(const nlohmann::json& curve)
{
    CurveDescription description;
    description.m = curve.at("m");
    // Inserting at the front reverses the order of the file: 7, 4, 2 becomes 2, 4, 7, the
    // ascending order that exponentArray expects.
    for (int k : curve.at("poly"))
        description.middle.insert(description.middle.begin(), k);
    description.a = curve.at("a");
    description.b = curve.at("b");
    description.gx = curve.at("gx");
    description.gy = curve.at("gy");
    description.n = curve.at("n");
    // Must come after m and middle are filled, because compressHex builds the field polynomial
    // from them.
    description.gCompressed = compressHex(description, description.gx, description.gy);
    return description;
}

void loadCurve(State& state, const CurveDescription& curve, bool setOrder)
{
    // Zeroed at the start, so k2 and k3 stay 0 for a trinomial and all three exponents stay 0 for
    // a normal basis.
    MorlackFieldRecord field{};
    field.a = curve.a;
    field.m = curve.m;
    field.basis = curve.basis;
    if (curve.basis != MORLACK_BASIS_NORMAL) {
        field.k1 = curve.middle.at(0);
        if (curve.middle.size() == 3) {
            field.k2 = curve.middle[1];
            field.k3 = curve.middle[2];
        }
    }
    Bytes fieldBytes(sizeof field);
    std::memcpy(fieldBytes.data(), &field, sizeof field);
    state.set(fieldBytes, MORLACK_DSTU_FIELD);

    Bytes curveBytes = numberLe(curve.b);
    const Bytes g = numberLe(curve.gCompressed);
    curveBytes.insert(curveBytes.end(), g.begin(), g.end());
    // b and the base point lie back to back; zeros fill the rest, so that the library can read a
    // whole record.
    curveBytes.resize(MORLACK_CURVE_RECORD_SIZE, 0);
    state.set(curveBytes, MORLACK_DSTU_CURVE);
    if (setOrder)
        state.set(numberLe(curve.n), MORLACK_DSTU_ORDER);
}

std::vector<int> exponentArray(const CurveDescription& curve)
{
    // OpenSSL wants the exponents descending, with the constant term 0 and then -1 as terminator:
    // m = 257 with middle {12} gives {257, 12, 0, -1}.
    std::vector<int> arr = {curve.m};
    for (auto it = curve.middle.rbegin(); it != curve.middle.rend(); ++it)
        arr.push_back(*it);
    arr.push_back(0);
    arr.push_back(-1);
    return arr;
}

std::string compressHex(const CurveDescription& curve, const std::string& x, const std::string& y)
{
    const std::vector<int> arr = exponentArray(curve);
    BN_CTX* ctx = BN_CTX_new();
    BnPtr bx = bnHex(x), by = bnHex(y), ratio(BN_new()), sum(BN_new()), power(BN_new());
    // x must not be zero, as y/x needs its inverse in the field.
    BN_GF2m_mod_div_arr(ratio.get(), by.get(), bx.get(), arr.data(), ctx);
    BN_copy(sum.get(), ratio.get());
    BN_copy(power.get(), ratio.get());
    // The trace is the sum of t^(2^i) for i from 0 to m-1. The sum already holds t itself, so m-1
    // squarings remain; for m = 3 that is t + t^2 + t^4. The result is 0 or 1.
    for (int i = 1; i < curve.m; ++i) {
        BN_GF2m_mod_sqr_arr(power.get(), power.get(), arr.data(), ctx);
        BN_GF2m_add(sum.get(), sum.get(), power.get());
    }
    BN_CTX_free(ctx);
    if (BN_is_one(sum.get()))
        BN_set_bit(bx.get(), 0);
    else
        BN_clear_bit(bx.get(), 0);
    char* text = BN_bn2hex(bx.get());
    std::string out = text;
    OPENSSL_free(text);
    return out;
}

Bytes hashFromNumber(const std::string& bigEndianHex)
{
    // Reversing comes before padding; the other order would move the filler bytes to the opposite
    // end.
    return padded(reversed(hex(bigEndianHex)), 32);
}

Bytes gostHash(const Bytes& data)
{
    MorlackGost34311State* h = nullptr;
    EXPECT_EQ(GOST34311AcquireState(&h), MORLACK_OK);
    EXPECT_EQ(GOST34311HashData(h, data.data(), data.size()), MORLACK_OK);
    Bytes out(32);
    EXPECT_EQ(GOST34311FinalizeHash(h, out.data()), MORLACK_OK);
    GOST34311ReleaseState(h);
    return out;
}

Bytes signatureLe(const Bytes& rs, int bits)
{
    // Rounds up to whole bytes: 257 bits give l = 33, so r is taken from bytes 0 to 32 and s from
    // 76 to 108. s starts at 76 whatever the order's length.
    const std::size_t l = (bits + 7) / 8;
    Bytes out(rs.begin(), rs.begin() + l);
    out.insert(out.end(), rs.begin() + 76, rs.begin() + 76 + l);
    return out;
}

int orderBits(const CurveDescription& curve)
{
    return BN_num_bits(bnHex(curve.n).get());
}

} // namespace dstu

#include "NormalBasisCurves.h"

namespace dstu {

CurveDescription normalBasisCurve(int m)
{
    for (const auto& c : kNormalBasisCurves) {
        if (c.m != m)
            continue;
        // The polynomial-basis curve of the same m supplies a and the order n; b and the base
        // point are replaced below. The base point is known only in compressed form, so gx and gy
        // are emptied.
        CurveDescription description = standardCurve(std::to_string(m));
        description.basis = MORLACK_BASIS_NORMAL;
        description.middle.clear();
        description.b = c.b;
        description.gx.clear();
        description.gy.clear();
        description.gCompressed = c.gCompressed;
        return description;
    }
    throw std::runtime_error("no normal-basis curve");
}

std::vector<NamedCurve> allCurves()
{
    std::vector<NamedCurve> out;
    for (const auto& c : standards::kStandardCurves)
        out.push_back({c.name, standardCurve(c.name)});
    for (const auto& c : kNormalBasisCurves)
        out.push_back({"normal-" + std::to_string(c.m), normalBasisCurve(c.m)});
    return out;
}

Random::Random(std::uint8_t salt)
{
    Bytes seed = pattern(8), time = pattern(8), key = pattern(32);
    // The salt changes one seed byte, so each salt has its own seed and the same salt repeats it.
    seed[0] ^= salt;
    EXPECT_EQ(DSTU4145PseudoRNGInitialize(seed.data(), time.data(), key.data(), nullptr, &r),
              MORLACK_OK);
}

Bytes Random::bytes(std::size_t n)
{
    Bytes out(n);
    EXPECT_EQ(DSTU4145PseudoRNGGenerateSequence(r, out.data(), n), MORLACK_OK);
    return out;
}

} // namespace dstu
