// Helpers of the DSTU 4145 tests: a state handle, field and curve records for the
// standard curves and for curves given in the vector files, and number conversions.
#pragma once

#include "Morlack.h"
#include "VectorFiles.h"

#include <gtest/gtest.h>

namespace dstu {

using vectors::Bytes;

struct State {
    MorlackDstu4145State* s = nullptr;
    State() { EXPECT_EQ(DSTU4145AcquireState(&s), MORLACK_OK); }
    ~State() { DSTU4145ReleaseState(s); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    int32_t trySet(const Bytes& value, uint32_t kind)
    {
        return DSTU4145SetStateParameters(s, value.data(), kind);
    }
    void set(const Bytes& value, uint32_t kind) { ASSERT_EQ(trySet(value, kind), MORLACK_OK) << kind; }
    Bytes get(uint32_t kind, std::size_t size)
    {
        Bytes out(size);
        EXPECT_EQ(DSTU4145GetStateParameters(s, out.data(), kind), MORLACK_OK) << kind;
        return out;
    }
};

// A curve as the vector files describe one: big-endian hex numbers, uncompressed base
// point (polynomial basis) or compressed (either basis).
struct CurveDescription {
    int m = 0;
    std::vector<int> middle; // 1 or 3 exponents, ascending
    int a = 0;
    std::string b, gx, gy, gCompressed, n;
    int basis = MORLACK_BASIS_POLYNOMIAL;
};

CurveDescription standardCurve(const std::string& name); // "DSTU_PB_257" or m as text
CurveDescription curveFromJson(const nlohmann::json& curve);
// Sets field, curve and (for non-standard curves, or always when given) the order.
void loadCurve(State& state, const CurveDescription& curve, bool setOrder);
// The field polynomial's exponents as OpenSSL's BN_GF2m_*_arr functions take them.
std::vector<int> exponentArray(const CurveDescription& curve);
// x with bit 0 replaced by Tr(y/x), computed here with OpenSSL (polynomial basis only).
std::string compressHex(const CurveDescription& curve, const std::string& x, const std::string& y);

Bytes hashFromNumber(const std::string& bigEndianHex); // a printed hash number -> 32 bytes
Bytes gostHash(const Bytes& data);                     // GOST 34.311 through the library
Bytes signatureLe(const Bytes& rs, int orderBits);    // r || s (152) -> LE(r,L) || LE(s,L)
int orderBits(const CurveDescription& curve);

} // namespace dstu

namespace dstu {

// Every curve the library is tested on: the ten standard polynomial-basis curves and the
// five normal-basis ones; the order is always set for the latter.
struct NamedCurve {
    std::string name;
    CurveDescription description;
};
std::vector<NamedCurve> allCurves();
CurveDescription normalBasisCurve(int m);

// A deterministic generator for the tests (the library's DSTU 4145 generator).
struct Random {
    MorlackRandom* r = nullptr;
    explicit Random(std::uint8_t salt);
    ~Random() { DSTU4145PseudoRNGDeinitialize(r); }
    Bytes bytes(std::size_t n);
};

} // namespace dstu
