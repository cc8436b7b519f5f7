// What the crypto provider keeps beside its C view, and the helpers its slots share: typed
// calls into Morlack and Tessaly (looked up by export name at compile time, so the call
// sites cannot drift from the binding order), owners of Morlack states, the guard every
// slot runs in, and the provider's own entry points for the parts built in other files.
#pragma once

#include "protection/provider/CryptoProvider.h"
#include "protection/core/OutsideExports.h"
#include "protection/provider/ParameterStore.h"

#include "outside/morlack/Morlack.h"
#include "outside/tessaly/Tessaly.h"

#include <array>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace veldan {

template <size_t N>
constexpr size_t exportIndex(const std::array<const char*, N>& names, std::string_view name) {
    for (size_t i = 0; i < N; ++i) {
        if (std::string_view(names[i]) == name) {
            return i;
        }
    }
    return N; // not a name of the list: the static_assert below catches it
}

template <size_t I, size_t N> constexpr size_t checkedIndex() {
    static_assert(I < N, "not an export of the bound library");
    return I;
}

// MORLACK(p, GOST34311HashData)(args...) calls the entry bound under that name.
#define MORLACK(provider, name)                                                                    \
    ((provider).morlack.function<decltype(&::name)>(                                               \
        ::veldan::checkedIndex<::veldan::exportIndex(::veldan::exports::kMorlack, #name),          \
                               ::veldan::exports::kMorlack.size()>()))
#define TESSALY(provider, name)                                                                    \
    ((provider).tessaly.function<decltype(&::name)>(                                               \
        ::veldan::checkedIndex<::veldan::exportIndex(::veldan::exports::kTessaly, #name),          \
                               ::veldan::exports::kTessaly.size()>()))

inline constexpr uint32_t kFlagLoaded = 0x1;
inline constexpr uint32_t kFlagRandomSource = 0x2;
inline constexpr uint32_t kFlagKeyDevice = 0x4;

struct ProviderInternals {
    MorlackRandom* rng = nullptr;
    VdRandomSource* source = nullptr;
    VdKeyDevice* device = nullptr;
    uint32_t flags = 0;
    ParameterStore store;
};

// A failure inside a slot: the code travels to the slot's guard.
struct ProviderFailure {
    int32_t code;
};
[[noreturn]] inline void fail(int32_t code) {
    throw ProviderFailure{code};
}
inline void require(bool condition, int32_t code) {
    if (!condition) {
        fail(code);
    }
}
// A Morlack result: anything but 0 is the given provider code.
inline void check(int32_t morlackResult, int32_t code = VD_CP_E_PRIMITIVE) {
    require(morlackResult == MORLACK_OK, code);
}

// Runs a slot body: its code, VD_CP_E_PRIMITIVE for anything thrown, 1 before loading.
template <typename Body> int32_t guarded(VdCryptoProvider* view, Body body) {
    try {
        if (!view) {
            return VD_CP_E_MISSING;
        }
        CryptoProvider& p = *CryptoProvider::from(view);
        if (!p.loaded()) {
            return VD_CP_E_NOT_LOADED;
        }
        if constexpr (std::is_void_v<decltype(body(p))>) {
            body(p);
            return VD_CP_OK;
        } else {
            return body(p);
        }
    } catch (const ProviderFailure& f) {
        return f.code;
    } catch (...) {
        return VD_CP_E_PRIMITIVE;
    }
}

// Owners of Morlack states; acquiring one that fails is VD_CP_E_STATE.
class GostState {
public:
    explicit GostState(CryptoProvider& p);
    ~GostState();
    GostState(const GostState&) = delete;
    GostState& operator=(const GostState&) = delete;
    MorlackGost28147State* get() const { return state_; }
    MorlackGost28147State* release() { return std::exchange(state_, nullptr); }
    // S-box (NULL: the default) and key; an initial vector when given.
    void setup(const uint8_t* sbox, const uint8_t* key, const uint8_t* iv = nullptr);

private:
    CryptoProvider& p_;
    MorlackGost28147State* state_ = nullptr;
};

class HashState {
public:
    HashState(CryptoProvider& p, const uint8_t* sbox, const uint8_t* start);
    ~HashState();
    HashState(const HashState&) = delete;
    HashState& operator=(const HashState&) = delete;
    MorlackGost34311State* get() const { return state_; }
    MorlackGost34311State* release() { return std::exchange(state_, nullptr); }
    void add(const void* data, size_t length);
    void finish(uint8_t hash[32]);

private:
    CryptoProvider& p_;
    MorlackGost34311State* state_ = nullptr;
};

// A DSTU 4145 state with the curve of a parameter block loaded and checked (field, B,
// base point on the curve and of order n, the stated cofactor): VD_CP_E_PARAMETERS when
// the curve is refused.
class DstuState {
public:
    DstuState(CryptoProvider& p, const VdCurveParameters& parameters);
    ~DstuState();
    DstuState(const DstuState&) = delete;
    DstuState& operator=(const DstuState&) = delete;
    MorlackDstu4145State* get() const { return state_; }
    uint32_t orderBits() const { return orderBits_; }
    int32_t m() const { return m_; }
    void set(const void* value, uint32_t kind, int32_t code = VD_CP_E_PARAMETERS);
    void get(void* value, uint32_t kind);
    // The provider's generator as the state's random input (VD_CP_E_MISSING without one).
    void useGenerator();

private:
    void load(const VdCurveParameters& parameters, const MorlackFieldRecord& field);

    CryptoProvider& p_;
    MorlackDstu4145State* state_ = nullptr;
    uint32_t orderBits_ = 0;
    int32_t m_ = 0;
};

// The built-in default S-box (the national default, DKE No. 1), packed.
const uint8_t* defaultSbox();
// A zero-starting GOST 34.311 hash of data with the default S-box.
void hashDefault(CryptoProvider& p, const void* data, size_t length, uint8_t hash[32]);
// Key agreement: the key-encryption key of the profile from the shared point's x
// (little-endian 76 bytes), the field degree and the shared info.
void agreementKek(CryptoProvider& p, const uint8_t sharedX[76], int32_t m, const void* sharedInfo,
                  size_t sharedInfoLength, uint8_t kek[32]);
// The key wrap of the national profile (44 bytes) with a given IV, and its reverse (false
// when the check value does not match).
void wrapKey(CryptoProvider& p, const uint8_t* sbox, const uint8_t kek[32], const uint8_t iv[8],
             const uint8_t contentKey[32], uint8_t wrapped[44]);
bool unwrapKey(CryptoProvider& p, const uint8_t* sbox, const uint8_t kek[32],
               const uint8_t wrapped[44], uint8_t contentKey[32]);
// Random bytes as slot 5 gives them, failing with the slot's code.
void randomPreferred(CryptoProvider& p, void* buffer, size_t length);

// The slot tables of each part, filled into the provider's table.
void fillRandomSlots(VdCryptoProviderOps& ops);
void fillGostSlots(VdCryptoProviderOps& ops);
void fillDstuSlots(VdCryptoProviderOps& ops);

inline ProviderInternals& internals(CryptoProvider& p) {
    return *p.internals;
}

} // namespace veldan
