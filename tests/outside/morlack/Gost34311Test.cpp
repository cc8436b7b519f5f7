// GOST 34.311-95 through the exports: every vector of gost34311.json and published.json,
// any split of the data, restarting after a hash, and the error codes.
#include "Morlack.h"
#include "VectorFiles.h"

#include <gtest/gtest.h>

using namespace vectors;

namespace {

// Hashes messages through the exported GOST34311 calls and compares the digests with the known
// answers in the vector files. HashState owns one library state for the length of a scope. hashOf
// works on a fresh state in the order parameters, data, finalize, while message turns a vector
// entry into the bytes to hash. The split test instead keeps a single state through its loops, so
// it also depends on finalizing bringing that state back to its starting point.
struct HashState {
    MorlackGost34311State* s = nullptr;
    HashState() { EXPECT_EQ(GOST34311AcquireState(&s), MORLACK_OK); }
    ~HashState() { GOST34311ReleaseState(s); }
};

Bytes hashOf(const Bytes& data, const Bytes& sbox, const Bytes& start)
{
    HashState h;
    // An empty S-box or start value means the parameter is not set, which leaves the library's
    // default in place. Both go in before the first data.
    if (!sbox.empty()) {
        EXPECT_EQ(GOST34311SetStateParameters(h.s, sbox.data(), MORLACK_GOST34311_SBOX), 0);
    }
    if (!start.empty()) {
        EXPECT_EQ(GOST34311SetStateParameters(h.s, start.data(), MORLACK_GOST34311_HASH), 0);
    }
    EXPECT_EQ(GOST34311HashData(h.s, data.data(), data.size()), MORLACK_OK);
    Bytes out(32);
    EXPECT_EQ(GOST34311FinalizeHash(h.s, out.data()), MORLACK_OK);
    // After finalizing, the HASH parameter must still read back as the digest just returned.
    Bytes again(32);
    EXPECT_EQ(GOST34311GetStateParameters(h.s, again.data(), MORLACK_GOST34311_HASH), 0);
    EXPECT_EQ(again, out);
    return out;
}

Bytes message(const nlohmann::json& v)
{
    if (v.contains("ascii"))
        return ascii(v.at("ascii"));
    if (v.contains("msg_ascii"))
        return ascii(v.at("msg_ascii"));
    if (v.contains("msg_hex"))
        return hex(v.at("msg_hex"));
    const Bytes msg = hex(v.at("msg"));
    // Where the entry gives "len", its hex must equal pattern(len), so the file and the helper
    // check each other.
    if (v.contains("len")) {
        EXPECT_EQ(msg, pattern(v.at("len").get<std::size_t>()));
    }
    return msg;
}

} // namespace

TEST(Gost34311, VectorsWithTheDefaultSbox)
{
    const auto file = load("gost34311.json");
    ASSERT_FALSE(file.at("vectors").empty());
    for (const auto& v : file.at("vectors")) {
        const Bytes start = v.contains("h0") ? hex(v.at("h0")) : Bytes{};
        // The empty message compresses one zero block: the "std" value where both are given.
        const std::string expected =
            v.contains("hash_empty_std") ? v.at("hash_empty_std") : v.at("hash");
        EXPECT_EQ(toHex(hashOf(message(v), {}, start)), expected) << v.dump();
    }
}

TEST(Gost34311, PublishedVectors)
{
    const auto file = load("published.json");
    ASSERT_FALSE(file.at("gost34311").empty());
    for (const auto& v : file.at("gost34311")) {
        const Bytes start = v.contains("h0") ? hex(v.at("h0")) : Bytes{};
        EXPECT_EQ(toHex(hashOf(message(v), packedSboxNamed(v.at("sbox")), start)),
                  v.at("hash").get<std::string>())
            << v.at("id");
    }
}

TEST(Gost34311, AnySplitGivesTheSameHash)
{
    const Bytes data = pattern(100);
    const Bytes expected = hashOf(data, {}, {});
    HashState h;
    // With a = 7 and b = 18 the pieces are 7, 11 and 82 bytes, so the 32-byte block borders fall
    // inside pieces. With a = b = 0 the first two pieces are empty and must change nothing.
    for (std::size_t a = 0; a <= data.size(); a += 7) {
        for (std::size_t b = a; b <= data.size(); b += 11) {
            ASSERT_EQ(GOST34311HashData(h.s, data.data(), a), MORLACK_OK);
            ASSERT_EQ(GOST34311HashData(h.s, data.data() + a, b - a), MORLACK_OK);
            ASSERT_EQ(GOST34311HashData(h.s, data.data() + b, data.size() - b), MORLACK_OK);
            Bytes out(32);
            ASSERT_EQ(GOST34311FinalizeHash(h.s, out.data()), MORLACK_OK);
            ASSERT_EQ(out, expected) << a << " " << b; // the state restarts after each hash
        }
    }
}

TEST(Gost34311, ErrorCodes)
{
    HashState h;
    std::uint8_t buf[64] = {};
    // A null pointer is accepted only together with length 0; the next call shows it refused with
    // length 5.
    EXPECT_EQ(GOST34311HashData(h.s, nullptr, 0), MORLACK_OK);
    EXPECT_EQ(GOST34311HashData(h.s, nullptr, 5), MORLACK_E_ARGUMENT);
    EXPECT_EQ(GOST34311HashData(nullptr, buf, 5), MORLACK_E_ARGUMENT);
    EXPECT_EQ(GOST34311SetStateParameters(h.s, buf, 3), MORLACK_E_KIND);
    EXPECT_EQ(GOST34311GetStateParameters(h.s, nullptr, MORLACK_GOST34311_SBOX),
              MORLACK_E_ARGUMENT);
    EXPECT_EQ(GOST34311SelfTest(), MORLACK_OK);
}
