// The DSTU 4145 generator through its exports: the vectors of gost28147.json, any split
// of the output, different seeds giving different sequences, and the error codes.
#include "Morlack.h"
#include "VectorFiles.h"

#include <gtest/gtest.h>

using namespace vectors;

namespace {

// Checks the exported pseudo-random generator against the recorded sequences. Generator owns one
// MorlackRandom made from seed, time and key, and each call of next continues the sequence where
// the last one stopped. The vector test therefore builds a new Generator whenever it needs the
// sequence from its beginning.
struct Generator {
    MorlackRandom* r = nullptr;
    Generator(const Bytes& seed, const Bytes& time, const Bytes& key)
    {
        EXPECT_EQ(DSTU4145PseudoRNGInitialize(seed.data(), time.data(), key.data(), nullptr, &r),
                  MORLACK_OK);
    }
    // Releasing null is allowed, as ErrorCodes checks, so this also holds after a failed
    // initialization.
    ~Generator() { DSTU4145PseudoRNGDeinitialize(r); }
    Bytes next(std::size_t n)
    {
        Bytes out(n);
        EXPECT_EQ(DSTU4145PseudoRNGGenerateSequence(r, out.data(), n), MORLACK_OK);
        return out;
    }
};

} // namespace

TEST(Dstu4145Generator, Vectors)
{
    const auto file = load("gost28147.json");
    ASSERT_FALSE(file.at("prng").at("vectors").empty());
    for (const auto& v : file.at("prng").at("vectors")) {
        const Bytes expected = hex(v.at("out"));
        Generator whole(hex(v.at("seed")), hex(v.at("d")), hex(v.at("key")));
        EXPECT_EQ(toHex(whole.next(expected.size())), toHex(expected));
        Generator pieces(hex(v.at("seed")), hex(v.at("d")), hex(v.at("key")));
        Bytes joined = pieces.next(1);
        // The pieces add up to the whole: a 40-byte output is read as 1, 5 and 34 bytes. The
        // expected output must have at least 6 bytes, because the unsigned subtraction would wrap
        // below that.
        for (std::size_t n : {std::size_t(5), expected.size() - 6}) {
            const Bytes more = pieces.next(n);
            joined.insert(joined.end(), more.begin(), more.end());
        }
        EXPECT_EQ(toHex(joined), toHex(expected));
        // Only the seed differs from the vector here, and only the time below, so each input is
        // shown to affect the output by itself.
        Generator otherSeed(hex("0102030405060709"), hex(v.at("d")), hex(v.at("key")));
        EXPECT_NE(otherSeed.next(expected.size()), expected);
        Generator otherTime(hex(v.at("seed")), hex("1122334455667789"), hex(v.at("key")));
        EXPECT_NE(otherTime.next(expected.size()), expected);
    }
}

TEST(Dstu4145Generator, ErrorCodes)
{
    const Bytes seed(8, 1), key(32, 2);
    MorlackRandom* r = nullptr;
    EXPECT_EQ(DSTU4145PseudoRNGInitialize(nullptr, seed.data(), key.data(), nullptr, &r),
              MORLACK_E_ARGUMENT);
    EXPECT_EQ(DSTU4145PseudoRNGInitialize(seed.data(), seed.data(), key.data(), nullptr, nullptr),
              MORLACK_E_ARGUMENT);
    EXPECT_EQ(DSTU4145PseudoRNGGenerateSequence(nullptr, r, 4), MORLACK_E_ARGUMENT);
    EXPECT_EQ(DSTU4145PseudoRNGDeinitialize(nullptr), MORLACK_OK);
    EXPECT_EQ(DSTU4145PseudoRNGSelfTest(), MORLACK_OK);
}
