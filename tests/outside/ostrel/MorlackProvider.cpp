// See MorlackProvider.h. The ten standard curves come from Morlack's own table.
#include "MorlackProvider.h"

#include "outside/standards/Dstu4145Curves.h"
#include "outside/morlack/Morlack.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace fixture {

namespace {

// Presents the Morlack shared library as a VdCryptoProvider for tests. morlackProvider loads the
// library, fills both operation tables with a stub and then puts in the operations that exist
// here. hash and verify go through the function pointers in g_morlack without testing them, so
// they may run only after loadMorlack has succeeded. Each call acquires a library state of its own
// and releases it before returning; the shared data are the pointers and the static tables.
struct Morlack {
    decltype(&GOST34311AcquireState) hashAcquire = nullptr;
    decltype(&GOST34311ReleaseState) hashRelease = nullptr;
    decltype(&GOST34311SetStateParameters) hashSet = nullptr;
    decltype(&GOST34311HashData) hashData = nullptr;
    decltype(&GOST34311FinalizeHash) hashFinish = nullptr;
    decltype(&DSTU4145AcquireState) dstuAcquire = nullptr;
    decltype(&DSTU4145ReleaseState) dstuRelease = nullptr;
    decltype(&DSTU4145SetStateParameters) dstuSet = nullptr;
    decltype(&DSTU4145VerifySignature) dstuVerify = nullptr;
};

Morlack g_morlack;

// F is deduced from the field, whose type comes from the header's declaration, so the looked-up
// symbol gets that signature. A missing symbol gives false and ends the chain in loadMorlack.
template <class F> bool bind(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
}

bool loadMorlack() {
    // The static initializer runs once, so a failed load is remembered and not tried again. The
    // handle stays open because the bound pointers lead into the library.
    static bool loaded = [] {
        void* library = dlopen((std::string(PROJECT_BIN_DIR) + "/Morlack.so").c_str(),
                               RTLD_NOW | RTLD_LOCAL);
        return library && bind(library, "GOST34311AcquireState", g_morlack.hashAcquire) &&
               bind(library, "GOST34311ReleaseState", g_morlack.hashRelease) &&
               bind(library, "GOST34311SetStateParameters", g_morlack.hashSet) &&
               bind(library, "GOST34311HashData", g_morlack.hashData) &&
               bind(library, "GOST34311FinalizeHash", g_morlack.hashFinish) &&
               bind(library, "DSTU4145AcquireState", g_morlack.dstuAcquire) &&
               bind(library, "DSTU4145ReleaseState", g_morlack.dstuRelease) &&
               bind(library, "DSTU4145SetStateParameters", g_morlack.dstuSet) &&
               bind(library, "DSTU4145VerifySignature", g_morlack.dstuVerify);
    }();
    return loaded;
}

// Big-endian hex into a little-endian field of size bytes.
void hexToLittleEndian(const char* hex, uint8_t* out, size_t size) {
    std::memset(out, 0, size);
    size_t length = std::strlen(hex);
    // Walks from the last digit, two digits to a byte: "1a2" gives a2 01. Digits beyond the field
    // are dropped, and unused bytes stay zero.
    for (size_t i = 0; i < length && i / 2 < size; ++i) {
        char c = hex[length - 1 - i];
        // Setting bit 0x20 folds upper case to lower, so C and c both give 12.
        int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        out[i / 2] |= static_cast<uint8_t>(v << (4 * (i % 2)));
    }
}

int32_t missing(...) { return VD_CP_E_MISSING; }

int32_t hash(VdCryptoProvider*, const uint8_t* sbox, const uint8_t* start, const void* data,
             uint32_t length, uint8_t out[32]) {
    MorlackGost34311State* state = nullptr;
    if (g_morlack.hashAcquire(&state) != 0) {
        return VD_CP_E_STATE;
    }
    // Null for sbox or start skips that parameter. The chain stops at the first failure, and the
    // state is released on either outcome.
    bool ok = (!sbox || g_morlack.hashSet(state, sbox, MORLACK_GOST34311_SBOX) == 0) &&
              (!start || g_morlack.hashSet(state, start, MORLACK_GOST34311_HASH) == 0) &&
              g_morlack.hashData(state, data, length) == 0 && g_morlack.hashFinish(state, out) == 0;
    g_morlack.hashRelease(state);
    return ok ? VD_CP_OK : VD_CP_E_PRIMITIVE;
}

int32_t verify(VdCryptoProvider*, const VdCurveParameters* parameters, const uint8_t digest[32],
               const uint8_t* signature, uint32_t length, const uint8_t publicKey[76]) {
    // The signature is two halves of equal length, each of which must fit a 76-byte field.
    if (length == 0 || length % 2 != 0 || length / 2 > 76) {
        return VD_CP_E_SIGNATURE;
    }
    MorlackFieldRecord field{};
    field.a = parameters->field.a;
    field.m = parameters->field.m;
    field.k1 = parameters->field.k1;
    field.k2 = parameters->field.k2;
    field.k3 = parameters->field.k3;
    field.basis = MORLACK_BASIS_POLYNOMIAL;
    MorlackCurveRecord curve{};
    std::memcpy(curve.b, parameters->curve.b, 76);
    std::memcpy(curve.basePoint, parameters->curve.basePoint, 76);
    uint8_t rs[152] = {};
    // Each half goes to the start of its own field and the rest stays zero, which keeps the value
    // of a little-endian number. A 64-byte signature fills bytes 0 to 31 and 76 to 107.
    std::memcpy(rs, signature, length / 2);
    std::memcpy(rs + 76, signature + length / 2, length / 2);
    MorlackDstu4145State* state = nullptr;
    if (g_morlack.dstuAcquire(&state) != 0) {
        return VD_CP_E_STATE;
    }
    // This result stands if any setter refuses its input; only a completed set-up reaches the
    // signature check.
    int32_t result = VD_CP_E_PARAMETERS;
    uint8_t order[76] = {};
    // 72 bytes are copied into a 76-byte field, so the top four stay zero.
    std::memcpy(order, parameters->field.order, 72);
    // An order of all zeros counts as not given, and then the setter is not called for it.
    bool hasOrder = std::any_of(order, order + 76, [](uint8_t b) { return b != 0; });
    if (g_morlack.dstuSet(state, &field, MORLACK_DSTU_FIELD) == 0 &&
        g_morlack.dstuSet(state, &curve, MORLACK_DSTU_CURVE) == 0 &&
        (!hasOrder || g_morlack.dstuSet(state, order, MORLACK_DSTU_ORDER) == 0) &&
        g_morlack.dstuSet(state, publicKey, MORLACK_DSTU_PUBLIC_KEY) == 0 &&
        g_morlack.dstuSet(state, digest, MORLACK_DSTU_HASH) == 0 &&
        g_morlack.dstuSet(state, rs, MORLACK_DSTU_SIGNATURE) == 0) {
        result = g_morlack.dstuVerify(state) == 0 ? VD_CP_OK : VD_CP_E_SIGNATURE;
    }
    g_morlack.dstuRelease(state);
    return result;
}

int32_t complete(VdCryptoProvider*, VdCurveParameters*) { return VD_CP_OK; }

int32_t builtInCurve(VdParameterStore*, int32_t polynomialBasis, int32_t index,
                     VdFieldRecord* field, VdCurveRecord* curve) {
    // Returning 0 means there is no such curve and leaves both records untouched. The table is
    // used for polynomial bases only, with indexes 0 to 9.
    if (!polynomialBasis || index < 0 || index > 9) {
        return 0;
    }
    const standards::StandardCurve& c = standards::kStandardCurves[index];
    std::memset(field, 0, sizeof *field);
    std::memset(curve, 0, sizeof *curve);
    field->a = c.a;
    field->m = c.m;
    field->k1 = c.k[0];
    field->k2 = c.k[1];
    field->k3 = c.k[2];
    field->basis = VD_CP_BASIS_POLYNOMIAL;
    field->cofactor = static_cast<uint32_t>(c.cofactor);
    hexToLittleEndian(c.n, field->order, sizeof field->order);
    hexToLittleEndian(c.b, curve->b, sizeof curve->b);
    hexToLittleEndian(c.gCompressed, curve->basePoint, sizeof curve->basePoint);
    return 1;
}

// Treats the table as an array of pointers, so it must consist of function pointers alone. A slot
// without an implementation then returns VD_CP_E_MISSING instead of being null.
template <class Table> void fillMissing(Table& table) {
    auto** slots = reinterpret_cast<void**>(&table);
    for (size_t i = 0; i < sizeof table / sizeof(void*); ++i) {
        slots[i] = reinterpret_cast<void*>(&missing);
    }
}

} // namespace

VdCryptoProvider* morlackProvider() {
    if (!loadMorlack()) {
        return nullptr;
    }
    // The provider and its tables are static, so the returned pointer stays valid after the call
    // and the caller does not free it.
    static VdCryptoProviderOps ops;
    static VdParameterStoreOps storeOps;
    static VdParameterStore store{&storeOps};
    static VdCryptoProvider provider{&ops, &store};
    // The stubs must go in first, since filling the tables later would overwrite the real
    // operations.
    fillMissing(ops);
    fillMissing(storeOps);
    ops.Hash = hash;
    ops.Verify = verify;
    ops.CompleteParameters = complete;
    storeOps.BuiltInCurve = builtInCurve;
    return &provider;
}

} // namespace fixture
