// Tessaly through its exports: the statistical test passes good data of many lengths and
// refuses a table of bad sequences; the system source; CRC32; the five names by dlsym.
#include "Tessaly.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Deterministic data that behaves as random: SHA-256 of a counter and a label.
Bytes goodData(std::size_t length, std::uint32_t label)
{
    // Each round hashes 8 bytes, the counter and then the label, and appends 32. A length of 100
    // takes four rounds, 128 bytes, and is then cut. The same length and label give the same data
    // again, so a failing case can be rebuilt.
    Bytes out;
    for (std::uint32_t counter = 0; out.size() < length; ++counter) {
        unsigned char block[8], digest[SHA256_DIGEST_LENGTH];
        std::memcpy(block, &counter, 4);
        std::memcpy(block + 4, &label, 4);
        SHA256(block, sizeof block, digest);
        out.insert(out.end(), digest, digest + sizeof digest);
    }
    out.resize(length);
    return out;
}

// The export counts bits, not bytes: 8 bytes become 64. Without a second argument no record is
// requested, and there is nothing to release.
int32_t test(const Bytes& data, TessalyStatistic** statistic = nullptr)
{
    return BSTestSequence(data.data(), std::uint64_t(data.size()) * 8, statistic);
}

} // namespace

TEST(TessalySequenceTest, GoodDataOfEveryLengthPasses)
{
    // Runs on across all lengths, so the 11 lengths with 40 rounds each use the labels 1 to 440
    // and no two samples share one. The label is printed on failure to identify the sample.
    std::uint32_t label = 0;
    for (std::size_t length : {8, 9, 16, 32, 40, 64, 100, 125, 1000, 2500, 10000}) {
        for (int i = 0; i < 40; ++i) {
            TessalyStatistic* statistic = nullptr;
            const Bytes data = goodData(length, ++label);
            ASSERT_EQ(test(data, &statistic), TESSALY_OK) << length << " " << label;
            ASSERT_NE(statistic, nullptr);
            EXPECT_EQ(statistic->failed, 0u);
            EXPECT_EQ(statistic->bits, length * 8);
            EXPECT_EQ(BSReleaseStatistic(statistic), TESSALY_OK);
        }
    }
}

TEST(TessalySequenceTest, BadSequencesFail)
{
    struct Case {
        const char* what;
        Bytes data;
        std::uint32_t failed; // at least these tests fail
    };
    // The 48 cleared bits are a tiny part of 20000, so the balance of ones and zeros hardly moves
    // and the long run is what gives the sequence away.
    Bytes longRun = goodData(2500, 77);
    std::memset(longRun.data() + 1000, 0, 6); // 48 equal bits amid good data
    // Setting bits 0 and 4 of each byte leaves the other six near one half, so about 5 of 8 bits
    // are ones.
    Bytes biased = goodData(2500, 78);
    for (auto& b : biased)
        b |= 0x11; // three quarters of the bits are set in two positions of eight
    // 0x7e sets six of the eight bits, so about 7 of 8 are ones. So strong a bias has to show even
    // in 512 bits.
    Bytes shortBiased = goodData(64, 79);
    for (auto& b : shortBiased)
        b |= 0x7e;
    // 0x55 and 0x69 both hold four ones in eight bits, so counting ones cannot expose them. 0x55
    // consists of runs of length 1 and a single four-bit value; 0x69 has only the values 6 and 9.
    std::vector<Case> cases = {
        {"zeros, 8 bytes", Bytes(8, 0), TESSALY_TEST_MONOBIT},
        {"ones, 8 bytes", Bytes(8, 0xff), TESSALY_TEST_MONOBIT},
        {"zeros, 2500 bytes", Bytes(2500, 0),
         TESSALY_TEST_MONOBIT | TESSALY_TEST_POKER | TESSALY_TEST_RUNS | TESSALY_TEST_LONG_RUN},
        {"alternating bits", Bytes(2500, 0x55), TESSALY_TEST_POKER | TESSALY_TEST_RUNS},
        {"repeated byte 0x69", Bytes(2500, 0x69), TESSALY_TEST_POKER},
        {"biased", biased, TESSALY_TEST_MONOBIT},
        {"biased, 64 bytes", shortBiased, TESSALY_TEST_MONOBIT},
        {"a long run amid good data", longRun, TESSALY_TEST_LONG_RUN},
    };
    for (const auto& c : cases) {
        TessalyStatistic* statistic = nullptr;
        EXPECT_EQ(test(c.data, &statistic), TESSALY_E_FAILED) << c.what;
        // A record is handed out for a failed sequence too, and the caller has to release it just
        // as after a pass.
        ASSERT_NE(statistic, nullptr) << c.what;
        // Masking with the expected bits lets further tests fail as well without breaking the
        // case.
        EXPECT_EQ(statistic->failed & c.failed, c.failed) << c.what << " " << statistic->failed;
        BSReleaseStatistic(statistic);
    }
}

TEST(TessalySequenceTest, RecordAndArguments)
{
    const Bytes data = {0x0f, 0x0f}; // runs: 4 ones, 4 zeros, 4 ones, 4 zeros
    TessalyStatistic* statistic = nullptr;
    // The verdict is ignored on purpose: 16 bits serve only to make the record easy to work out by
    // hand.
    test(data, &statistic);
    ASSERT_NE(statistic, nullptr);
    EXPECT_EQ(statistic->ones, 8u);
    // The first index is the bit value and the second is the run length minus one, so the two runs
    // of four ones are counted in runs[1][3].
    EXPECT_EQ(statistic->runs[1][3], 2u);
    EXPECT_EQ(statistic->runs[0][3], 2u);
    EXPECT_EQ(statistic->longestRun, 4u);
    EXPECT_EQ(statistic->poker, 0.0) << "too short for the poker test";
    BSReleaseStatistic(statistic);
    EXPECT_EQ(BSTestSequence(nullptr, 8, &statistic), TESSALY_E_ARGUMENT);
    // The pointer still held the released record. A refused call resets it to null, so no stale
    // pointer is left to be released twice.
    EXPECT_EQ(statistic, nullptr);
    EXPECT_EQ(test(goodData(100, 5)), TESSALY_OK) << "no record asked for";
    EXPECT_EQ(BSReleaseStatistic(nullptr), TESSALY_OK);
}

TEST(TessalySource, SystemSource)
{
    EXPECT_EQ(TSCGIsEnable(TESSALY_DEVICE_SYSTEM), 1);
    EXPECT_EQ(TSCGIsEnable(3), 0);
    Bytes a(2500), b(2500);
    ASSERT_EQ(TSCGGenerateSequence(TESSALY_DEVICE_SYSTEM, a.data(), a.size()), TESSALY_OK);
    ASSERT_EQ(TSCGGenerateSequence(TESSALY_DEVICE_SYSTEM, b.data(), b.size()), TESSALY_OK);
    EXPECT_NE(a, b);
    EXPECT_EQ(test(a), TESSALY_OK);
    // A null buffer is accepted for length 0 and refused as soon as bytes are wanted.
    EXPECT_EQ(TSCGGenerateSequence(TESSALY_DEVICE_SYSTEM, nullptr, 0), TESSALY_OK);
    EXPECT_EQ(TSCGGenerateSequence(3, a.data(), 8), TESSALY_E_ARGUMENT);
    EXPECT_EQ(TSCGGenerateSequence(TESSALY_DEVICE_SYSTEM, nullptr, 8), TESSALY_E_ARGUMENT);
}

TEST(TessalyCrc, KnownValueAndPieces)
{
    const std::string text = "123456789";
    // The value goes in and out: it starts at 0, and a later call continues from it. Pieces of 4
    // and 5 bytes therefore give the same result as all 9 at once.
    uint32_t crc = 0;
    ASSERT_EQ(CRC32Count(text.data(), text.size(), &crc), TESSALY_OK);
    // The widely published check value of CRC-32 for these nine digits.
    EXPECT_EQ(crc, 0xCBF43926u);
    uint32_t pieces = 0;
    ASSERT_EQ(CRC32Count(text.data(), 4, &pieces), TESSALY_OK);
    ASSERT_EQ(CRC32Count(text.data() + 4, 5, &pieces), TESSALY_OK);
    EXPECT_EQ(pieces, crc);
    EXPECT_EQ(CRC32Count(text.data(), 3, nullptr), TESSALY_E_ARGUMENT);
    uint32_t empty = 0;
    EXPECT_EQ(CRC32Count(nullptr, 0, &empty), TESSALY_OK);
    EXPECT_EQ(empty, 0u);
}

TEST(TessalyExports, EveryNameResolves)
{
    // Opening the built module and asking it by name proves that the names are exported unmangled.
    // RTLD_NOW makes an unresolved reference fail here and not at a later call.
    void* module = dlopen(PROJECT_BIN_DIR "/Tessaly.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    for (const char* name :
         {"TSCGIsEnable", "TSCGGenerateSequence", "BSTestSequence", "BSReleaseStatistic", "CRC32Count"})
        EXPECT_NE(dlsym(module, name), nullptr) << name;
    dlclose(module);
}

TEST(TessalyExports, EveryResultCodeHasItsText)
{
    // Any code outside the range gets this one text. The loop relies on the codes being
    // consecutive from TESSALY_OK to TESSALY_E_INTERNAL, so a code added after the last one needs
    // the bound moved.
    const std::string unknown = TessalyResultText(-1);
    EXPECT_EQ(TessalyResultText(TESSALY_E_INTERNAL + 1), unknown);
    for (int32_t code = TESSALY_OK; code <= TESSALY_E_INTERNAL; ++code)
        EXPECT_NE(TessalyResultText(code), unknown) << code;
}
