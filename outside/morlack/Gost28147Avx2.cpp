// The 256-bit vector form: eight blocks a register, two registers side by side. The hash
// step has only four blocks and uses the 128-bit registers (VEX-encoded here).
#include "Gost28147Forms.h"

#if defined(__x86_64__)

#include "Gost34311Step.h"

#include <openssl/crypto.h>

#include <immintrin.h>

#include <cstring>

// Everything defined from here on may use these instructions; it runs only where the
// processor has them.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#include "Gost28147Vector.h"

namespace morlack {
namespace {

// The 256-bit register: eight lanes. Byte shuffles work within each 128-bit half, so the
// tables are repeated in both.
struct Y256 {
    using T = __m256i;
    static constexpr int kLanes = 8;
    static T table(const std::uint8_t* p)
    {
        return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static T set32(std::uint32_t v) { return _mm256_set1_epi32(int(v)); }
    static T add32(T a, T b) { return _mm256_add_epi32(a, b); }
    static T andBits(T a, T b) { return _mm256_and_si256(a, b); }
    static T orBits(T a, T b) { return _mm256_or_si256(a, b); }
    static T xorBits(T a, T b) { return _mm256_xor_si256(a, b); }
    static T shiftRight16(T a, int n) { return _mm256_srli_epi16(a, n); }
    static T shiftLeft32(T a, int n) { return _mm256_slli_epi32(a, n); }
    static T shiftRight32(T a, int n) { return _mm256_srli_epi32(a, n); }
    static T shuffle(T table, T index) { return _mm256_shuffle_epi8(table, index); }
    static T blendBytes(T a, T b, T mask) { return _mm256_blendv_epi8(a, b, mask); }
    static T blendHighWords(T a, T b) { return _mm256_blend_epi16(a, b, 0xaa); }
    // As X128::load per 128-bit half: the blocks land in the lanes in another order, and
    // store puts them back in the same way.
    static void load(const std::uint8_t* p, T& n1, T& n2)
    {
        const __m256 a = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const T*>(p)));
        const __m256 b =
            _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const T*>(p + 32)));
        n1 = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        n2 = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    static void store(std::uint8_t* p, T n1, T n2)
    {
        _mm256_storeu_si256(reinterpret_cast<T*>(p), _mm256_unpacklo_epi32(n1, n2));
        _mm256_storeu_si256(reinterpret_cast<T*>(p + 32), _mm256_unpackhi_epi32(n1, n2));
    }
};

} // namespace
} // namespace morlack

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace morlack {

const GostForm kAvx2Form = {"avx2", processorHasAvx2, vectorBlocks<Y256, 2>, vectorHashBlocks};

} // namespace morlack

#endif
