// The built-in DSTU 4145-2002 curves: the standard's ten polynomial-basis curves and five
// normal-basis curves, taken from the tables Morlack itself uses (one copy of the values),
// turned into the store's records.
#include "protection/provider/ParameterStore.h"

#include "outside/standards/Dstu4145Curves.h"
#include "outside/standards/Dstu4145NormalCurves.h"

#include <cstring>
#include <iterator>
#include <string_view>

namespace veldan {

namespace {

// A big-endian hex number into a little-endian field of size bytes.
void littleEndian(std::string_view hex, uint8_t* out, size_t size) {
    // The digits are ORed in below, so the field must start at zero; this also leaves zeros above
    // a number shorter than the field.
    std::memset(out, 0, size);
    size_t nibble = 0;
    // Starts at the last, least significant digit; even nibbles fill the low half of a byte and
    // odd ones the high half. "1A3" in a 4-byte field becomes A3 01 00 00. Digits beyond size
    // bytes are dropped.
    for (auto it = hex.rbegin(); it != hex.rend() && nibble / 2 < size; ++it, ++nibble) {
        out[nibble / 2] |= uint8_t(hexDigit(*it) << (4 * (nibble % 2)));
    }
}

// Supplies a, the order and the cofactor for a normal-basis curve, which takes only its degree, b
// and base point from its own table. The first entry of that degree wins.
const standards::StandardCurve* standardOfDegree(int m) {
    for (const auto& c : standards::kStandardCurves) {
        if (c.m == m) {
            return &c;
        }
    }
    return nullptr;
}

void fill(const standards::StandardCurve& standard, int32_t basis, const char* b,
          const char* basePoint, VdFieldRecord& field, VdCurveRecord& curve) {
    // Clearing both records keeps k1, k2 and k3 at zero for a normal basis, even when the caller
    // reuses records from an earlier call, as completeFromBuiltIn does while comparing those
    // fields.
    field = VdFieldRecord{};
    curve = VdCurveRecord{};
    field.a = standard.a;
    field.m = standard.m;
    field.basis = basis;
    if (basis == VD_CP_BASIS_POLYNOMIAL) {
        field.k1 = standard.k[0];
        field.k2 = standard.k[1];
        field.k3 = standard.k[2];
    }
    field.cofactor = uint32_t(standard.cofactor);
    littleEndian(standard.n, field.order, sizeof field.order);
    littleEndian(b, curve.b, sizeof curve.b);
    littleEndian(basePoint, curve.basePoint, sizeof curve.basePoint);
}

} // namespace

// Each basis has its own numbering from 0. A false result leaves both records untouched, and the
// first index past a table gives false, which is what ends the search loop in completeFromBuiltIn.
bool builtInCurve(bool polynomialBasis, int32_t index, VdFieldRecord& field, VdCurveRecord& curve) {
    if (index < 0) {
        return false;
    }
    if (polynomialBasis) {
        if (size_t(index) >= std::size(standards::kStandardCurves)) {
            return false;
        }
        const auto& c = standards::kStandardCurves[index];
        fill(c, VD_CP_BASIS_POLYNOMIAL, c.b, c.gCompressed, field, curve);
        return true;
    }
    if (size_t(index) >= std::size(standards::kNormalCurves)) {
        return false;
    }
    const auto& normal = standards::kNormalCurves[index];
    const standards::StandardCurve* standard = standardOfDegree(normal.m);
    if (!standard) {
        return false;
    }
    fill(*standard, VD_CP_BASIS_NORMAL, normal.b, normal.gCompressed, field, curve);
    return true;
}

bool completeFromBuiltIn(VdFieldRecord& field, const VdCurveRecord& curve) {
    // 1 searches the polynomial table and 0 the normal one. As f.basis is compared too, a field
    // can match only in the pass of its own basis.
    for (int basis : {1, 0}) {
        VdFieldRecord f;
        VdCurveRecord c;
        for (int32_t i = 0; builtInCurve(basis == 1, i, f, c); ++i) {
            // The base point takes no part in the match: the field, a and b identify the curve.
            if (f.basis == field.basis && f.m == field.m && f.a == field.a && f.k1 == field.k1 &&
                f.k2 == field.k2 && f.k3 == field.k3 &&
                std::memcmp(c.b, curve.b, sizeof c.b) == 0) {
                // Only the cofactor and the order are filled in, and only on a match; otherwise
                // field stays as given.
                field.cofactor = f.cofactor;
                std::memcpy(field.order, f.order, sizeof field.order);
                return true;
            }
        }
    }
    return false;
}

} // namespace veldan
