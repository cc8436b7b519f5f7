// A Morlack DSTU 4145 state loaded with the curve of a parameter block, checked before
// any use: the block's records are turned into Morlack's (the field polynomial from its
// exponents, the order n given when stated), the curve is built (which checks B, that n is
// prime, that the base point lies on the curve and that n P is the point at infinity) and
// the cofactor Morlack derives from n must be the stated one.
#include "protection/provider/CryptoProviderInternals.h"

namespace veldan {

namespace {

bool allZero(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i]) {
            return false;
        }
    }
    return true;
}

MorlackFieldRecord morlackField(const VdFieldRecord& field) {
    require(field.basis == VD_CP_BASIS_POLYNOMIAL || field.basis == VD_CP_BASIS_NORMAL,
            VD_CP_E_PARAMETERS);
    require(field.m > 2 && field.m < int32_t(8 * sizeof field.order) + 1, VD_CP_E_PARAMETERS);
    MorlackFieldRecord record{};
    record.a = field.a;
    record.m = field.m;
    record.basis =
        field.basis == VD_CP_BASIS_POLYNOMIAL ? MORLACK_BASIS_POLYNOMIAL : MORLACK_BASIS_NORMAL;
    if (field.basis == VD_CP_BASIS_POLYNOMIAL) {
        record.k1 = field.k1;
        record.k2 = field.k2;
        record.k3 = field.k3;
    }
    return record;
}

} // namespace

DstuState::DstuState(CryptoProvider& p, const VdCurveParameters& parameters) : p_(p) {
    const MorlackFieldRecord field = morlackField(parameters.field);
    check(MORLACK(p, DSTU4145AcquireState)(&state_), VD_CP_E_STATE);
    require(state_ != nullptr, VD_CP_E_STATE);
    try {
        load(parameters, field);
    } catch (...) {
        MORLACK(p, DSTU4145ReleaseState)(state_); // a constructor that throws has no destructor
        throw;
    }
}

void DstuState::load(const VdCurveParameters& parameters, const MorlackFieldRecord& field) {
    MorlackCurveRecord curve{};
    std::memcpy(curve.b, parameters.curve.b, sizeof curve.b);
    std::memcpy(curve.basePoint, parameters.curve.basePoint, sizeof curve.basePoint);
    set(&field, MORLACK_DSTU_FIELD);
    set(&curve, MORLACK_DSTU_CURVE);
    if (!allZero(parameters.field.order, sizeof parameters.field.order)) {
        uint8_t order[MORLACK_ELEMENT_SIZE] = {};
        std::memcpy(order, parameters.field.order, sizeof parameters.field.order);
        set(order, MORLACK_DSTU_ORDER);
    }
    // Getting the curve back builds and checks it.
    MorlackCurveRecord checked{};
    get(&checked, MORLACK_DSTU_CURVE);
    orderBits_ = checked.orderBits;
    uint32_t cofactor = 0;
    get(&cofactor, MORLACK_DSTU_COFACTOR);
    require(parameters.field.cofactor == 0 || parameters.field.cofactor == cofactor,
            VD_CP_E_PARAMETERS);
    m_ = field.m;
}

DstuState::~DstuState() {
    if (state_) {
        MORLACK(p_, DSTU4145ReleaseState)(state_);
    }
}

void DstuState::set(const void* value, uint32_t kind, int32_t code) {
    const int32_t result = MORLACK(p_, DSTU4145SetStateParameters)(state_, value, kind);
    require(result != MORLACK_E_PARAMETERS && result != MORLACK_E_MISSING &&
                result != MORLACK_E_ARGUMENT,
            code);
    check(result);
}

void DstuState::get(void* value, uint32_t kind) {
    const int32_t result = MORLACK(p_, DSTU4145GetStateParameters)(state_, value, kind);
    require(result != MORLACK_E_PARAMETERS && result != MORLACK_E_MISSING, VD_CP_E_PARAMETERS);
    check(result);
}

void DstuState::useGenerator() {
    MorlackRandom* rng = internals(p_).rng;
    require(rng != nullptr, VD_CP_E_MISSING);
    check(MORLACK(p_, DSTU4145SetStateParameters)(state_, &rng, MORLACK_DSTU_RANDOM));
}

} // namespace veldan
