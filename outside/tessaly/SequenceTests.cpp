// The four tests of FIPS 140-2 for any length n. FIPS fixes n = 20000 and bounds with a
// false-reject rate near 1e-4 each; here every bound comes from a tail inequality for the
// given n, with the false-reject budget of 1e-6 split between the tests:
//  - monobit: Hoeffding, P(|ones - n/2| >= t) <= 2 exp(-2 t^2 / n), 2e-7;
//  - poker: chi-square with 15 degrees of freedom over the n/4 blocks (only from 80
//    blocks on, where the approximation holds), 2e-7 in the upper tail (and a lower bound
//    for too even a spread, as FIPS has);
//  - runs: each of the 12 counts against its mean e (FIPS: (n - i + 3) / 2^(i + 2)) with
//    Bernstein's bound for both tails, 1.5e-8 per tail and count;
//  - long run: a run of L equal bits starts at a given place with probability 2^-(L-1),
//    so the longest run is refused from L = log2(n) + 1 + log2(1 / 2e-7) on.
#include "SequenceTests.h"

#include <cmath>
#include <cstring>

namespace tessaly {

namespace {

constexpr double kMonobitRisk = 2e-7;
constexpr double kLongRunRisk = 2e-7;
constexpr double kRunTailRisk = 1.5e-8;
constexpr double kPokerUpper = 63.0;  // chi-square(15) upper point for about 2e-7
constexpr double kPokerLower = 0.6;   // and the lower one
constexpr std::uint64_t kPokerMinimumBlocks = 80;

int bitAt(const unsigned char* data, std::uint64_t i)
{
    return (data[i / 8] >> (i % 8)) & 1;
}

bool runsWithinBounds(const TessalyStatistic& s)
{
    const double n = double(s.bits);
    const double logRisk = std::log(1 / kRunTailRisk);
    for (int length = 1; length <= 6; ++length) {
        // Expected runs of one kind of exactly this length (6: six or more).
        double e = length < 6 ? (n - length + 3) / std::ldexp(1.0, length + 2)
                              : (n - 6 + 3) / std::ldexp(1.0, 7);
        if (e < 0)
            e = 0;
        const double upper = (2 * logRisk / 3 + std::sqrt(4 * logRisk * logRisk / 9 + 8 * logRisk * e)) / 2;
        const double lower = std::sqrt(2 * logRisk * e);
        for (int bit = 0; bit < 2; ++bit) {
            const double count = double(s.runs[bit][length - 1]);
            if (count >= e + upper || count <= e - lower)
                return false;
        }
    }
    return true;
}

} // namespace

bool testSequence(const unsigned char* data, std::uint64_t bitCount, TessalyStatistic& s)
{
    std::memset(&s, 0, sizeof s);
    s.bits = bitCount;
    if (bitCount == 0)
        return true;

    std::uint64_t blocks[16] = {};
    int runBit = bitAt(data, 0);
    std::uint64_t runLength = 0;
    auto closeRun = [&] {
        s.runs[runBit][(runLength < 6 ? runLength : 6) - 1] += 1;
        if (runLength > s.longestRun)
            s.longestRun = runLength;
    };
    for (std::uint64_t i = 0; i < bitCount; ++i) {
        const int bit = bitAt(data, i);
        s.ones += std::uint64_t(bit);
        if (bit == runBit) {
            ++runLength;
        } else {
            closeRun();
            runBit = bit;
            runLength = 1;
        }
        if (i % 4 == 3)
            ++blocks[(data[i / 8] >> (i % 8 - 3)) & 15];
    }
    closeRun();

    const double n = double(bitCount);
    const double monobitBound = std::sqrt(n * std::log(2 / kMonobitRisk) / 2);
    if (std::fabs(double(s.ones) - n / 2) >= monobitBound)
        s.failed |= TESSALY_TEST_MONOBIT;

    const std::uint64_t k = bitCount / 4;
    if (k >= kPokerMinimumBlocks) {
        double sum = 0;
        for (auto f : blocks)
            sum += double(f) * double(f);
        s.poker = 16.0 / double(k) * sum - double(k);
        if (s.poker >= kPokerUpper || s.poker <= kPokerLower)
            s.failed |= TESSALY_TEST_POKER;
    }

    if (!runsWithinBounds(s))
        s.failed |= TESSALY_TEST_RUNS;

    const double longest = std::ceil(std::log2(n) + 1 + std::log2(1 / kLongRunRisk));
    if (double(s.longestRun) >= longest)
        s.failed |= TESSALY_TEST_LONG_RUN;
    return s.failed == 0;
}

} // namespace tessaly
