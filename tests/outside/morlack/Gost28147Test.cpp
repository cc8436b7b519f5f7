// GOST 28147-89 through the exports: every mode and MAC vector of gost28147.json and
// published.json, the national key wrap built from the exported modes, streams split at
// every point, and the error codes of the calls.
#include "Morlack.h"
#include "VectorFiles.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vectors;

namespace {

// Drives the exported GOST 28147-89 calls through a state handle and compares the output with
// vector files or with a second run of the same calls. GostState owns the handle, and run maps a
// mode name to its export, so the vector, key wrap and split tests share one path. The state
// carries the stream position of the gamma and feedback modes from call to call. A stream can
// therefore be restarted only by setting the IV again or by taking a new state.
struct GostState {
    MorlackGost28147State* s = nullptr;
    GostState() { EXPECT_EQ(GOST28147AcquireState(&s), MORLACK_OK); }
    ~GostState() { GOST28147ReleaseState(s); }
    void set(const Bytes& value, uint32_t kind)
    {
        // No length is passed: the kind alone tells the library how much to read, so value must be
        // full size, such as 32 bytes for a key or 8 for an IV. A failed ASSERT leaves only this
        // method, and the calling test goes on.
        ASSERT_EQ(GOST28147SetStateParameters(s, value.data(), kind), MORLACK_OK);
    }
};

Bytes run(GostState& g, const std::string& mode, const Bytes& in, bool decrypt = false)
{
    // A MAC is 4 bytes whatever the input length; the other modes keep the length.
    Bytes out(mode == "mac" ? 4 : in.size());
    // Stays -1 for a mode name that no branch knows, so the check at the end fails instead of
    // passing an untouched buffer.
    int32_t rc = -1;
    if (mode == "ecb")
        rc = decrypt ? GOST28147DecryptDataSSMode(g.s, in.data(), out.data(), in.size())
                     : GOST28147EncryptDataSSMode(g.s, in.data(), out.data(), in.size());
    else if (mode == "gamma")
        rc = GOST28147EncryptDataGMode(g.s, in.data(), out.data(), in.size());
    else if (mode == "cfb")
        rc = decrypt ? GOST28147DecryptDataGOFBMode(g.s, in.data(), out.data(), in.size())
                     : GOST28147EncryptDataGOFBMode(g.s, in.data(), out.data(), in.size());
    else if (mode == "mac")
        rc = GOST28147GetDataMAC(g.s, in.data(), in.size(), out.data());
    EXPECT_EQ(rc, MORLACK_OK) << mode;
    return out;
}

void checkVector(const nlohmann::json& v, const Bytes& sbox)
{
    const std::string mode = v.at("mode");
    const Bytes in = hex(v.at("in")), expected = hex(v.at("out"));
    GostState g;
    g.set(sbox, MORLACK_GOST28147_SBOX);
    g.set(hex(v.at("key")), MORLACK_GOST28147_KEY);
    if (v.contains("iv"))
        g.set(hex(v.at("iv")), MORLACK_GOST28147_IV);
    EXPECT_EQ(toHex(run(g, mode, in)), toHex(expected)) << v.dump();
    // A MAC can't be reversed, so there is no second direction to check.
    if (mode == "mac")
        return;
    // The forward run has moved the stream on; the reverse must start from the same IV.
    if (v.contains("iv"))
        g.set(hex(v.at("iv")), MORLACK_GOST28147_IV);
    EXPECT_EQ(toHex(run(g, mode, expected, true)), toHex(in)) << "reverse of " << v.dump();
}

} // namespace

TEST(Gost28147, VectorsWithTheDefaultSbox)
{
    const auto file = load("gost28147.json");
    const Bytes sbox = packedSboxNamed("dke1_default_ua");
    for (const auto& v : file.at("vectors"))
        checkVector(v, sbox);
}

TEST(Gost28147, PublishedVectors)
{
    const auto file = load("published.json");
    // Without this an empty list would pass, as the loop would check nothing.
    ASSERT_FALSE(file.at("gost28147").empty());
    for (const auto& v : file.at("gost28147"))
        checkVector(v, packedSboxNamed(v.at("sbox")));
}

TEST(Gost28147, DefaultSboxIsDkeNumberOne)
{
    // No S-box is set, so what is read back is the one a new state starts with.
    GostState g;
    Bytes sbox(64);
    ASSERT_EQ(GOST28147GetStateParameters(g.s, sbox.data(), MORLACK_GOST28147_SBOX), MORLACK_OK);
    EXPECT_EQ(toHex(sbox), toHex(packedSboxNamed("dke1_default_ua")));
}

// The CMS key wrap of the national profile, made of the exported MAC and CFB calls.
TEST(Gost28147, KeyWrapVectorsFromTheModes)
{
    const auto file = load("gost28147.json");
    for (const auto& v : file.at("keywrap").at("vectors")) {
        // Only the key is set, so the wrap runs on the default S-box.
        GostState g;
        g.set(hex(v.at("kek")), MORLACK_GOST28147_KEY);
        const Bytes cek = hex(v.at("cek")), iv = hex(v.at("iv"));
        Bytes icv(4);
        ASSERT_EQ(GOST28147GetDataMAC(g.s, cek.data(), cek.size(), icv.data()), MORLACK_OK);
        Bytes plain = cek;
        // The checksum is encrypted along with the key: a 32-byte cek makes 36 bytes here, and 44
        // once the IV is put in front.
        plain.insert(plain.end(), icv.begin(), icv.end());
        g.set(iv, MORLACK_GOST28147_IV);
        Bytes inner = iv;
        const Bytes first = run(g, "cfb", plain);
        inner.insert(inner.end(), first.begin(), first.end());
        // The second pass has its own fixed IV. Without setting it, the feedback would carry on
        // from the first pass.
        g.set(hex("4adda22c79e82105"), MORLACK_GOST28147_IV);
        // The whole IV-and-ciphertext string is byte-reversed before the second encryption, so the
        // two passes run over the data in opposite directions.
        EXPECT_EQ(toHex(run(g, "cfb", reversed(inner))), v.at("wcek").get<std::string>());
    }
}

// Gamma and feedback streams give the same bytes however the data is cut.
TEST(Gost28147, StreamsSplitAnywhere)
{
    // 61 bytes are seven full blocks and five bytes over, so the stream also ends inside a block.
    const Bytes key = pattern(32), iv = hex("f1f2f3f4f5f6f7f8"), data = pattern(61);
    for (const std::string mode : {"gamma", "cfb"}) {
        for (bool decrypt : {false, true}) {
            GostState whole;
            whole.set(key, MORLACK_GOST28147_KEY);
            whole.set(iv, MORLACK_GOST28147_IV);
            const Bytes expected = run(whole, mode, data, decrypt);
            for (std::size_t a = 0; a <= data.size(); a += 3) {
                // The cuts a and b make three pieces: a = 3, b = 8 gives 3, 5 and 53 bytes.
                // Starting b at a also yields empty pieces, for which run still expects
                // MORLACK_OK.
                for (std::size_t b = a; b <= data.size(); b += 5) {
                    GostState g;
                    g.set(key, MORLACK_GOST28147_KEY);
                    g.set(iv, MORLACK_GOST28147_IV);
                    Bytes out;
                    for (auto [from, to] : {std::pair{std::size_t(0), a}, {a, b}, {b, data.size()}}) {
                        const Bytes piece(data.begin() + from, data.begin() + to);
                        // All three pieces go through the same state, which has to remember how
                        // much of the current block's gamma is used up.
                        const Bytes got = run(g, mode, piece, decrypt);
                        out.insert(out.end(), got.begin(), got.end());
                    }
                    ASSERT_EQ(toHex(out), toHex(expected)) << mode << " " << a << " " << b;
                }
            }
        }
    }
}

TEST(Gost28147, ErrorCodes)
{
    GostState g;
    std::uint8_t buf[16] = {};
    // The order of the checks matters: this one needs a state that has no key yet.
    EXPECT_EQ(GOST28147EncryptDataSSMode(g.s, buf, buf, 8), MORLACK_E_MISSING);
    g.set(pattern(32), MORLACK_GOST28147_KEY);
    // Simple substitution takes whole 8-byte blocks only, so 12 and 7 are refused.
    EXPECT_EQ(GOST28147EncryptDataSSMode(g.s, buf, buf, 12), MORLACK_E_LENGTH);
    EXPECT_EQ(GOST28147DecryptDataSSMode(g.s, buf, buf, 7), MORLACK_E_LENGTH);
    EXPECT_EQ(GOST28147EncryptDataGMode(g.s, buf, buf, 8), MORLACK_E_MISSING) << "no vector";
    EXPECT_EQ(GOST28147EncryptDataSSMode(g.s, nullptr, buf, 8), MORLACK_E_ARGUMENT);
    EXPECT_EQ(GOST28147EncryptDataSSMode(nullptr, buf, buf, 8), MORLACK_E_ARGUMENT);
    EXPECT_EQ(GOST28147SetStateParameters(g.s, buf, 99), MORLACK_E_KIND);
    // The key can be set but not read back, hence the same code as for an unknown kind.
    EXPECT_EQ(GOST28147GetStateParameters(g.s, buf, MORLACK_GOST28147_KEY), MORLACK_E_KIND);
    EXPECT_EQ(GOST28147GetStateParameters(g.s, buf, MORLACK_GOST28147_MAC), MORLACK_E_MISSING);
    // The output pointer may be null: the MAC is also kept in the state, where the read below
    // finds it. Before this call the same read gave MORLACK_E_MISSING.
    ASSERT_EQ(GOST28147GetDataMAC(g.s, buf, 16, nullptr), MORLACK_OK);
    std::uint8_t mac[4];
    EXPECT_EQ(GOST28147GetStateParameters(g.s, mac, MORLACK_GOST28147_MAC), MORLACK_OK);
    EXPECT_EQ(GOST28147ReleaseState(nullptr), MORLACK_OK);
    EXPECT_EQ(GOST28147SelfTest(), MORLACK_OK);
}

// Every mode gives the same bytes in place as into another buffer, over lengths that run
// through the side-by-side blocks and the single ones after them.
TEST(Gost28147, InPlaceEqualsSeparateBuffers)
{
    const Bytes key = pattern(32), iv = hex("0102030405060708");
    // All are multiples of 8, as ecb requires. 72 and 136 bytes are 9 and 17 blocks, one more than
    // a group of 8 or 16.
    for (std::size_t length : {8, 64, 72, 136, 1000, 1024}) {
        const Bytes data = pattern(length);
        for (const std::string mode : {"ecb", "gamma", "cfb"}) {
            for (bool decrypt : {false, true}) {
                GostState a, b;
                // Both states need the same key and IV, and each serves one run only, so the
                // buffers are the sole difference between them.
                for (GostState* g : {&a, &b}) {
                    g->set(key, MORLACK_GOST28147_KEY);
                    g->set(iv, MORLACK_GOST28147_IV);
                }
                const Bytes separate = run(a, mode, data, decrypt);
                Bytes inPlace = data;
                int32_t rc = -1;
                if (mode == "ecb")
                    rc = decrypt ? GOST28147DecryptDataSSMode(b.s, inPlace.data(), inPlace.data(), length)
                                 : GOST28147EncryptDataSSMode(b.s, inPlace.data(), inPlace.data(), length);
                else if (mode == "gamma")
                    rc = GOST28147EncryptDataGMode(b.s, inPlace.data(), inPlace.data(), length);
                else
                    rc = decrypt ? GOST28147DecryptDataGOFBMode(b.s, inPlace.data(), inPlace.data(), length)
                                 : GOST28147EncryptDataGOFBMode(b.s, inPlace.data(), inPlace.data(), length);
                ASSERT_EQ(rc, MORLACK_OK);
                EXPECT_EQ(toHex(inPlace), toHex(separate)) << mode << " " << length << " " << decrypt;
                // and the reverse gives the data back
                GostState c;
                // A third state, because a and b have already advanced past the start of the
                // stream.
                c.set(key, MORLACK_GOST28147_KEY);
                c.set(iv, MORLACK_GOST28147_IV);
                // With decrypt set, data served as the ciphertext, so encrypting must give it
                // back. For gamma both directions are the same call.
                EXPECT_EQ(toHex(run(c, mode, separate, !decrypt)), toHex(data)) << mode;
            }
        }
    }
}
