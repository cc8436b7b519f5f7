// The provider's random numbers: seeding the DSTU 4145 generator (slot 1), the generator's
// sequence (3), tested bytes of a protected medium's random source (4), the preferred
// choice between them (5), and attaching the source (2).
//
// Seeding never lets stored values fix the generator: a given seed and key (read with a
// key) are mixed with fresh bytes of the random source, so two seedings with the same
// key give different sequences.
#include "protection/provider/CryptoProviderInternals.h"

#include <chrono>
#include <vector>

namespace veldan {

namespace {

constexpr int kTestedDraws = 17; // the first draw and 16 more
constexpr size_t kShortestTested = 8;

// Bytes of the attached random source, tested: slot 4.
int32_t testedRandom(CryptoProvider& p, void* buffer, size_t length) {
    VdRandomSource* source = internals(p).source;
    if (!source) {
        return VD_CP_E_MISSING;
    }
    for (int draw = 0; draw < kTestedDraws; ++draw) {
        if (source->ops->Generate(source, buffer, uint32_t(length)) != 0) {
            return VD_CP_E_SOURCE;
        }
        if (length < kShortestTested) {
            return VD_CP_OK; // too short for any statistic
        }
        TessalyStatistic* statistic = nullptr;
        const int32_t verdict =
            TESSALY(p, BSTestSequence)(buffer, uint64_t(length) * 8, &statistic);
        TESSALY(p, BSReleaseStatistic)(statistic);
        if (verdict == TESSALY_OK) {
            return VD_CP_OK;
        }
    }
    std::memset(buffer, 0, length);
    return VD_CP_E_RANDOM_TEST;
}

// Fresh bytes for seeding: the random source when one is attached, else the hardware
// source of Tessaly.
void seedBytes(CryptoProvider& p, uint8_t* buffer, size_t length) {
    if (internals(p).source) {
        const int32_t code = testedRandom(p, buffer, length);
        require(code == VD_CP_OK, code);
        return;
    }
    require(TESSALY(p, TSCGGenerateSequence)(TESSALY_DEVICE_SYSTEM, buffer, length) == TESSALY_OK,
            VD_CP_E_NO_SOURCE);
}

// A given value mixed with fresh bytes, or fresh bytes alone.
void mixedValue(CryptoProvider& p, const uint8_t* given, uint8_t* value, size_t length) {
    seedBytes(p, value, length);
    if (given) {
        for (size_t i = 0; i < length; ++i) {
            value[i] ^= given[i];
        }
    }
}

// 100-nanosecond intervals since 1601-01-01 UTC, as the generator's time input.
uint64_t fileTimeNow() {
    using namespace std::chrono;
    constexpr uint64_t kUnixEpoch = 116444736000000000ULL;
    const auto since = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
    return kUnixEpoch + uint64_t(since.count() / 100);
}

int32_t slotSeedRng(VdCryptoProvider* self, const uint8_t* sbox, const uint8_t* seed,
                    const uint8_t* key) {
    return self ? CryptoProvider::from(self)->SeedRng(sbox, seed, key) : VD_CP_E_MISSING;
}

int32_t slotSetRandomSource(VdCryptoProvider* self, VdRandomSource* source) {
    return guarded(self, [&](CryptoProvider& p) {
        ProviderInternals& in = internals(p);
        if (!source) {
            in.source = nullptr;
            in.flags &= ~kFlagRandomSource;
        } else if (!in.source) {
            in.source = source;
            in.flags |= kFlagRandomSource;
        } // a second source while one is attached: the first stays
    });
}

int32_t slotRandom(VdCryptoProvider* self, void* buffer, uint32_t length) {
    return guarded(self, [&](CryptoProvider& p) {
        require(buffer || length == 0, VD_CP_E_MISSING);
        require(internals(p).rng != nullptr, VD_CP_E_MISSING);
        check(MORLACK(p, DSTU4145PseudoRNGGenerateSequence)(internals(p).rng, buffer, length));
    });
}

int32_t slotTestedRandom(VdCryptoProvider* self, void* buffer, uint32_t length) {
    return guarded(self, [&](CryptoProvider& p) {
        require(buffer || length == 0, VD_CP_E_MISSING);
        return testedRandom(p, buffer, length);
    });
}

int32_t slotRandomPreferred(VdCryptoProvider* self, void* buffer, uint32_t length) {
    return guarded(self, [&](CryptoProvider& p) { randomPreferred(p, buffer, length); });
}

} // namespace

void randomPreferred(CryptoProvider& p, void* buffer, size_t length) {
    require(buffer || length == 0, VD_CP_E_MISSING);
    if (internals(p).source && testedRandom(p, buffer, length) == VD_CP_OK) {
        return;
    }
    require(internals(p).rng != nullptr, VD_CP_E_MISSING);
    check(MORLACK(p, DSTU4145PseudoRNGGenerateSequence)(internals(p).rng, buffer, length));
}

void fillRandomSlots(VdCryptoProviderOps& ops) {
    ops.SeedRng = slotSeedRng;
    ops.SetRandomSource = slotSetRandomSource;
    ops.Random = slotRandom;
    ops.TestedRandom = slotTestedRandom;
    ops.RandomPreferred = slotRandomPreferred;
}

} // namespace veldan

int32_t CryptoProvider::SeedRng(const uint8_t* sbox, const uint8_t* seed, const uint8_t* key) {
    using namespace veldan;
    return guarded(this, [&](CryptoProvider& p) {
        ProviderInternals& in = veldan::internals(p);
        const uint8_t* box = sbox ? sbox : defaultSbox();
        require(in.source || TESSALY(p, TSCGIsEnable)(TESSALY_DEVICE_SYSTEM) != 0,
                VD_CP_E_NO_SOURCE);
        uint8_t freshSeed[VD_CP_SEED_SIZE], freshKey[VD_CP_KEY_SIZE], more[VD_CP_SEED_SIZE];
        mixedValue(p, seed, freshSeed, sizeof freshSeed);
        mixedValue(p, key, freshKey, sizeof freshKey);
        seedBytes(p, more, sizeof more);
        for (size_t i = 0; i < sizeof freshSeed; ++i) {
            freshSeed[i] ^= more[i];
        }
        const uint64_t now = fileTimeNow();
        uint8_t time[MORLACK_RNG_TIME_SIZE];
        for (size_t i = 0; i < sizeof time; ++i) {
            time[i] = uint8_t(now >> (8 * i));
        }
        if (in.rng) {
            MORLACK(p, DSTU4145PseudoRNGDeinitialize)(in.rng);
            in.rng = nullptr;
        }
        MorlackRandom* rng = nullptr;
        const int32_t made =
            MORLACK(p, DSTU4145PseudoRNGInitialize)(freshSeed, time, freshKey, box, &rng);
        std::memset(freshKey, 0, sizeof freshKey);
        require(made == MORLACK_OK && rng != nullptr, VD_CP_E_STATE);
        in.rng = rng;
    });
}
