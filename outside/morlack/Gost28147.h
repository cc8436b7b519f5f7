// GOST 28147-89 block cipher core: the key schedule, the four 8-to-32-bit round tables
// built from a packed S-box, and the 32-round and 16-round block functions. The modes
// (simple substitution, gamma, gamma with feedback, MAC) live in Gost28147Modes.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace morlack {

// Size of the packed S-box record: four groups of 16 bytes; byte j of group i holds
// entry j of row 2i in its low nibble and entry j of row 2i+1 in its high nibble.
constexpr std::size_t kSboxSize = 64;
constexpr std::size_t kGostKeySize = 32;
constexpr std::size_t kGostBlockSize = 8;

// The national default S-box (DKE No. 1) in the packed form.
const std::uint8_t* defaultSboxBytes();

class Gost28147 {
public:
    Gost28147();
    ~Gost28147();
    Gost28147(const Gost28147&) = default;
    Gost28147& operator=(const Gost28147&) = default;

    void setSbox(const std::uint8_t sbox[kSboxSize]);
    void setKey(const std::uint8_t key[kGostKeySize]);
    void wipeKey();

    // One block as two 32-bit halves: n1 from bytes 0..3, n2 from bytes 4..7 (little-endian).
    void encrypt(std::uint32_t& n1, std::uint32_t& n2) const;
    void decrypt(std::uint32_t& n1, std::uint32_t& n2) const;
    // The 16 rounds of the MAC (key words 0..7 twice, no final swap).
    void macRounds(std::uint32_t& n1, std::uint32_t& n2) const;

    void encryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const;

    // N independent blocks at once, each under its own key words (the same pointer for
    // one key): the rounds of the blocks interleave, so the table loads of one block
    // overlap those of the others. Halves as in encrypt().
    template <int N, bool Decrypt = false>
    void encryptLanes(std::uint32_t (&n1)[N], std::uint32_t (&n2)[N],
                      const std::uint32_t* const (&keys)[N]) const
    {
        static constexpr int kEncrypt[32] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7,
                                             0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
        static constexpr int kDecrypt[32] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0,
                                             7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0};
        const int* kOrder = Decrypt ? kDecrypt : kEncrypt;
#pragma GCC unroll 16
        for (int r = 0; r < 32; r += 2) {
#pragma GCC unroll 8
            for (int l = 0; l < N; ++l)
                n2[l] ^= f(n1[l] + keys[l][kOrder[r]]);
#pragma GCC unroll 8
            for (int l = 0; l < N; ++l)
                n1[l] ^= f(n2[l] + keys[l][kOrder[r + 1]]);
        }
#pragma GCC unroll 8
        for (int l = 0; l < N; ++l) {
            const std::uint32_t t = n1[l];
            n1[l] = n2[l];
            n2[l] = t;
        }
    }
    template <int N, bool Decrypt = false>
    void encryptLanes(std::uint32_t (&n1)[N], std::uint32_t (&n2)[N]) const
    {
        const std::uint32_t* keys[N];
        for (auto& k : keys)
            k = key_;
        encryptLanes<N, Decrypt>(n1, n2, keys);
    }
    const std::uint32_t* keyWords() const { return key_; }
    void decryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const;

    // The S-box as eight 16-byte shuffle tables for the vector forms: table 2i maps a
    // nibble through row 2i (the low nibble of byte i of the round input), table 2i + 1
    // through row 2i + 1, its result already in the high nibble.
    const std::uint8_t (&nibbleTables() const)[8][16] { return nibbles_; }

private:
    [[gnu::always_inline]] inline void forward(std::uint32_t& a, std::uint32_t& b) const;
    [[gnu::always_inline]] inline void backward(std::uint32_t& a, std::uint32_t& b) const;
    std::uint32_t f(std::uint32_t x) const
    {
        return table_[0][x & 0xff] ^ table_[1][(x >> 8) & 0xff] ^ table_[2][(x >> 16) & 0xff]
            ^ table_[3][x >> 24];
    }

    std::uint32_t table_[4][256];
    alignas(16) std::uint8_t nibbles_[8][16];
    std::uint32_t key_[8];
};

// Clears a small secret array of an inner loop, where a call to OPENSSL_cleanse would cost
// more than the work: plain stores that the empty asm keeps the compiler from dropping.
template <class T, std::size_t N>
inline void wipeSecret(T (&a)[N])
{
    for (auto& x : a) {
        if constexpr (std::is_array_v<T>)
            wipeSecret(x);
        else
            x = T{};
    }
    __asm__ __volatile__("" : : "r"(a) : "memory");
}

inline std::uint32_t load32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
        | std::uint32_t(p[3]) << 24;
}

inline void store32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

} // namespace morlack
