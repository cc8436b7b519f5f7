// The vector form of the GOST 28147-89 rounds, written once over a register type V
// (4 or 8 32-bit lanes). Included only by the form files, after the pragma that lets
// the compiler use the instructions of their form; everything here has internal linkage
// so that each form file keeps its own copy, built for its own instructions. The headers
// it includes come before the pragma in those files, so that their inline functions are
// built for every processor.
//
// A lane holds one half of one block. The round function substitutes nibbles with byte
// shuffles: table 2p maps the low nibbles and table 2p + 1 the high nibbles of byte
// position p, and blends put the four positions together. No load depends on the data.
#pragma once

#include "Gost28147Forms.h"
#include "Gost34311Step.h"

#include <openssl/crypto.h>

#include <immintrin.h>

#include <cstring>

namespace morlack {
namespace {

// The 128-bit register: four lanes.
struct X128 {
    using T = __m128i;
    static constexpr int kLanes = 4;
    static T table(const std::uint8_t* p) { return _mm_load_si128(reinterpret_cast<const T*>(p)); }
    static T set32(std::uint32_t v) { return _mm_set1_epi32(int(v)); }
    static T add32(T a, T b) { return _mm_add_epi32(a, b); }
    static T andBits(T a, T b) { return _mm_and_si128(a, b); }
    static T orBits(T a, T b) { return _mm_or_si128(a, b); }
    static T xorBits(T a, T b) { return _mm_xor_si128(a, b); }
    static T shiftRight16(T a, int n) { return _mm_srli_epi16(a, n); }
    static T shiftLeft32(T a, int n) { return _mm_slli_epi32(a, n); }
    static T shiftRight32(T a, int n) { return _mm_srli_epi32(a, n); }
    static T shuffle(T table, T index) { return _mm_shuffle_epi8(table, index); }
    static T blendBytes(T a, T b, T mask) { return _mm_blendv_epi8(a, b, mask); }
    static T blendHighWords(T a, T b) { return _mm_blend_epi16(a, b, 0xaa); }
    // Blocks of 8 bytes into the first halves (n1) and the second halves (n2) of 4 blocks.
    static void load(const std::uint8_t* p, T& n1, T& n2)
    {
        const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const T*>(p)));
        const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const T*>(p + 16)));
        n1 = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        n2 = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    static void store(std::uint8_t* p, T n1, T n2)
    {
        _mm_storeu_si128(reinterpret_cast<T*>(p), _mm_unpacklo_epi32(n1, n2));
        _mm_storeu_si128(reinterpret_cast<T*>(p + 16), _mm_unpackhi_epi32(n1, n2));
    }
};

template <class V>
struct VectorSbox {
    using T = typename V::T;
    T tables[8];
    T lowNibbles = V::set32(0x0f0f0f0f);
    T oddBytes = V::set32(0xff00ff00); // byte positions 1 and 3 of each lane

    explicit VectorSbox(const Gost28147& cipher)
    {
        for (int i = 0; i < 8; ++i)
            tables[i] = V::table(cipher.nibbleTables()[i]);
    }

    // f(x) = rotl11(S(x)) in every lane.
    T f(T x) const
    {
        const T low = V::andBits(x, lowNibbles);
        const T high = V::andBits(V::shiftRight16(x, 4), lowNibbles);
        const T b0 = V::xorBits(V::shuffle(tables[0], low), V::shuffle(tables[1], high));
        const T b1 = V::xorBits(V::shuffle(tables[2], low), V::shuffle(tables[3], high));
        const T b2 = V::xorBits(V::shuffle(tables[4], low), V::shuffle(tables[5], high));
        const T b3 = V::xorBits(V::shuffle(tables[6], low), V::shuffle(tables[7], high));
        const T s = V::blendHighWords(V::blendBytes(b0, b1, oddBytes),
                                      V::blendBytes(b2, b3, oddBytes));
        return V::orBits(V::shiftLeft32(s, 11), V::shiftRight32(s, 21));
    }
};

struct NoSideWork {
    void operator()(int) const {}
};

// The 32 rounds over U registers of blocks side by side; keys[k] holds key word k of
// every lane's key. Ends with the halves swapped, as Gost28147::encrypt does. side(i) runs
// after the (i + 1)-th pair of rounds: independent work placed there fills the ports that
// the chain of rounds leaves idle.
template <class V, int U, bool Decrypt, class Side = NoSideWork>
inline void vectorRounds(const VectorSbox<V>& s, const typename V::T (&keys)[8],
                         typename V::T (&n1)[U], typename V::T (&n2)[U], Side side = {})
{
    static constexpr int kEncrypt[32] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7,
                                         0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
    static constexpr int kDecrypt[32] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0,
                                         7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0};
    constexpr const int* order = Decrypt ? kDecrypt : kEncrypt;
#pragma GCC unroll 16
    for (int r = 0; r < 32; r += 2) {
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u)
            n2[u] = V::xorBits(n2[u], s.f(V::add32(n1[u], keys[order[r]])));
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u)
            n1[u] = V::xorBits(n1[u], s.f(V::add32(n2[u], keys[order[r + 1]])));
        side(r / 2);
    }
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) {
        const typename V::T t = n1[u];
        n1[u] = n2[u];
        n2[u] = t;
    }
}

template <class V, int U, bool Decrypt>
void vectorRun(const Gost28147& cipher, const std::uint8_t* in, std::uint8_t* out,
               std::size_t count)
{
    using T = typename V::T;
    const VectorSbox<V> s(cipher);
    T keys[8];
    for (int k = 0; k < 8; ++k)
        keys[k] = V::set32(cipher.keyWords()[k]);
    constexpr std::size_t group = std::size_t(U) * V::kLanes;
    std::size_t b = 0;
    for (; b + group <= count; b += group) {
        T n1[U], n2[U];
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u)
            V::load(in + 8 * (b + std::size_t(u) * V::kLanes), n1[u], n2[u]);
        vectorRounds<V, U, Decrypt>(s, keys, n1, n2);
#pragma GCC unroll 8
        for (int u = 0; u < U; ++u)
            V::store(out + 8 * (b + std::size_t(u) * V::kLanes), n1[u], n2[u]);
    }
    OPENSSL_cleanse(keys, sizeof keys);
    if (b < count)
        kPortableForm.blocks(cipher, in + 8 * b, out + 8 * b, count - b, Decrypt);
}

template <class V, int U>
void vectorBlocks(const Gost28147& cipher, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t count, bool decrypt)
{
    if (decrypt)
        vectorRun<V, U, true>(cipher, in, out, count);
    else
        vectorRun<V, U, false>(cipher, in, out, count);
}

// A over a 256-bit value in two registers of two 64-bit words: (y0, y1), (y2, y3) ->
// (y1, y2), (y3, y0 ^ y1).
inline void transformA(__m128i& low, __m128i& high)
{
    const __m128i top = _mm_xor_si128(low, _mm_slli_si128(low, 8)); // (y0, y0 ^ y1)
    low = _mm_alignr_epi8(high, low, 8);
    high = _mm_unpackhi_epi64(high, top);
}

// The four keys of a step from H and M (each in two registers), one register per key word
// with the four keys in its lanes: A is a shift and two word moves, P a byte shuffle and
// two word interleaves per key, and a 4x4 transpose gathers the key words.
inline void hashKeys(__m128i u0, __m128i u1, __m128i v0, __m128i v1, __m128i (&keys)[8])
{
    using T = __m128i;
    const T pairBytes = _mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    T low[4], high[4]; // key words 0..3 and 4..7 of each key
    for (int l = 0; l < 4; ++l) {
        if (l > 0) {
            transformA(u0, u1);
            if (l == 2) { // C3 stays in u for the fourth key
                u0 = _mm_xor_si128(u0, _mm_set_epi64x(std::int64_t(kC3[1]), std::int64_t(kC3[0])));
                u1 = _mm_xor_si128(u1, _mm_set_epi64x(std::int64_t(kC3[3]), std::int64_t(kC3[2])));
            }
            transformA(v0, v1);
            transformA(v0, v1);
        }
        const T a = _mm_shuffle_epi8(_mm_xor_si128(u0, v0), pairBytes);
        const T b = _mm_shuffle_epi8(_mm_xor_si128(u1, v1), pairBytes);
        low[l] = _mm_unpacklo_epi16(a, b);
        high[l] = _mm_unpackhi_epi16(a, b);
    }
    for (int half = 0; half < 2; ++half) {
        const T* rows = half ? high : low;
        const T t0 = _mm_unpacklo_epi32(rows[0], rows[1]);
        const T t1 = _mm_unpacklo_epi32(rows[2], rows[3]);
        const T t2 = _mm_unpackhi_epi32(rows[0], rows[1]);
        const T t3 = _mm_unpackhi_epi32(rows[2], rows[3]);
        keys[4 * half] = _mm_unpacklo_epi64(t0, t1);
        keys[4 * half + 1] = _mm_unpackhi_epi64(t0, t1);
        keys[4 * half + 2] = _mm_unpacklo_epi64(t2, t3);
        keys[4 * half + 3] = _mm_unpackhi_epi64(t2, t3);
    }
}

// The part of the mixing that S makes, as XORs of masked words of S in a tree, each word
// spread over a register by a byte shuffle.
struct HashMixer {
    using T = __m128i;
    const MixMasks& masks = mixMasks();
    T spread[8]; // shuffles that repeat word i of a register everywhere

    HashMixer()
    {
        for (int i = 0; i < 8; ++i)
            spread[i] = _mm_set1_epi16(short(0x0101 * 2 * i + 0x0100));
    }

    T mask(int word, int half) const
    {
        return _mm_load_si128(reinterpret_cast<const T*>(masks.words[word] + 8 * half));
    }

    // Word i of the 16 in a (words 0..7) and b (8..15).
    T word(int i, T a, T b) const { return _mm_shuffle_epi8(i < 8 ? a : b, spread[i % 8]); }

    // out ^= the part of S, given as words 0..7 in a and 8..15 in b.
    void add(T (&out)[2], T a, T b) const
    {
        T w[16];
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i)
            w[i] = word(i, a, b);
        for (int half = 0; half < 2; ++half) {
            T t[16];
#pragma GCC unroll 16
            for (int i = 0; i < 16; ++i)
                t[i] = _mm_and_si128(w[i], mask(i, half));
#pragma GCC unroll 16
            for (int i = 0; i < 16; i += 2)
                t[i] = _mm_xor_si128(t[i], t[i + 1]);
#pragma GCC unroll 16
            for (int i = 0; i < 16; i += 4)
                t[i] = _mm_xor_si128(t[i], t[i + 2]);
            t[0] = _mm_xor_si128(_mm_xor_si128(t[0], t[4]), _mm_xor_si128(t[8], t[12]));
            out[half] = _mm_xor_si128(out[half], t[0]);
        }
    }
};

// The hash steps: the four blocks of a step in the four lanes of one 128-bit register,
// each under its own key; the chaining value stays in registers from step to step. The
// part of the mixing that M and H make runs on the general registers between the rounds,
// where it takes no port the rounds need.
inline void vectorHashBlocks(const Gost28147& cipher, std::uint8_t h[32],
                             const std::uint8_t* blocks, std::size_t count)
{
    using T = __m128i;
    const auto loadBytes = [](const std::uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const T*>(p));
    };
    const VectorSbox<X128> sbox(cipher);
    const HashMixer mixer;
    T h0 = loadBytes(h), h1 = loadBytes(h + 16);
    T keys[8];
    for (std::size_t b = 0; b < count; ++b) {
        const std::uint8_t* m = blocks + 32 * b;
        const T m0 = loadBytes(m), m1 = loadBytes(m + 16);
        hashKeys(h0, h1, m0, m1, keys);
        T n1[1], n2[1];
        n1[0] = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(h0), _mm_castsi128_ps(h1), _MM_SHUFFLE(2, 0, 2, 0)));
        n2[0] = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(h0), _mm_castsi128_ps(h1), _MM_SHUFFLE(3, 1, 3, 1)));
        PsiTail tail;
        T mixed[2] = {};
        vectorRounds<X128, 1, false>(sbox, keys, n1, n2, [&](int i) {
            // The tail's blocks, two after each pair of rounds, done by the ninth.
            if (i == 0) {
                std::uint64_t words[4], hw[4] = {
                    std::uint64_t(_mm_cvtsi128_si64(h0)), std::uint64_t(_mm_extract_epi64(h0, 1)),
                    std::uint64_t(_mm_cvtsi128_si64(h1)), std::uint64_t(_mm_extract_epi64(h1, 1))};
                std::memcpy(words, m, 32);
                tail.start(words, hw);
            } else if (i <= 8) {
                for (int k = PsiTail::kFirst + 2 * (i - 1); k < PsiTail::kFirst + 2 * i; ++k)
                    if (k <= PsiTail::kLast)
                        tail.block(k);
                if (i == 8) {
                    std::uint64_t out[4];
                    tail.result(out);
                    mixed[0] = _mm_set_epi64x(std::int64_t(out[1]), std::int64_t(out[0]));
                    mixed[1] = _mm_set_epi64x(std::int64_t(out[3]), std::int64_t(out[2]));
                }
            }
        });
        mixer.add(mixed, _mm_unpacklo_epi32(n1[0], n2[0]), _mm_unpackhi_epi32(n1[0], n2[0]));
        h0 = mixed[0];
        h1 = mixed[1];
    }
    _mm_storeu_si128(reinterpret_cast<T*>(h), h0);
    _mm_storeu_si128(reinterpret_cast<T*>(h + 16), h1);
    wipeSecret(keys);
}

} // namespace
} // namespace morlack
