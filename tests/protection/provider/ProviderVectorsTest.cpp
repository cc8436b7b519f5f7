// The provider's hash, gamma and protection slots against the known answers of
// tests/vectors: the same results as the primitives give.
#include "ProviderSupport.h"

using namespace provider_test;
using vectors::hex;

namespace {

// GoogleTest builds a new fixture for each test, so each has its own loaded and seeded provider. p
// must stay declared before ops, since members are initialised in that order and ops is bound
// through p.
class ProviderVectors : public ::testing::Test {
protected:
    std::unique_ptr<CryptoProvider> p = realProvider();
    const VdCryptoProviderOps& ops = *p->ops;
};

Bytes messageOf(const nlohmann::json& v) {
    return v.contains("ascii") ? vectors::ascii(v["ascii"]) : hex(v["msg"].get<std::string>());
}

} // namespace

TEST_F(ProviderVectors, DefaultSboxIsTheNationalDefault) {
    EXPECT_EQ(Bytes(veldan::defaultSbox(), veldan::defaultSbox() + 64),
              vectors::packedSboxNamed("dke1_default_ua"));
}

TEST_F(ProviderVectors, HashWholeInPiecesAndCompared) {
    const auto file = vectors::load("gost34311.json");
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(file["vectors"].empty());
    for (const auto& v : file["vectors"]) {
        const Bytes message = messageOf(v);
        // The empty message compresses one zero block: the "std" value where both are given.
        const Bytes expected = hex(v.contains("hash_empty_std") ? v["hash_empty_std"] : v["hash"]);
        // A vector with a starting value of its own gives it as h0.
        const Bytes startValue = v.contains("h0") ? hex(v["h0"]) : Bytes();
        // Null asks for the usual starting value. It is passed explicitly, because the data
        // pointer of an empty vector need not be null.
        const uint8_t* start = startValue.empty() ? nullptr : startValue.data();
        SCOPED_TRACE(message.size());
        uint8_t hash[32];
        ASSERT_EQ(ops.Hash(p.get(), nullptr, start, message.data(), uint32_t(message.size()), hash),
                  VD_CP_OK);
        EXPECT_EQ(Bytes(hash, hash + 32), expected);

        VdHashState* state = nullptr;
        ASSERT_EQ(ops.HashBegin(p.get(), nullptr, start, &state), VD_CP_OK);
        // 7 does not divide the hash's block of 32 bytes, so pieces cross block borders: four
        // pieces make 28 bytes and the fifth fills the block and starts the next. An empty message
        // skips the loop, and the finish follows the begin directly.
        for (size_t at = 0; at < message.size(); at += 7) {
            const size_t n = std::min<size_t>(7, message.size() - at);
            ASSERT_EQ(ops.HashUpdate(p.get(), state, message.data() + at, uint32_t(n)), VD_CP_OK);
        }
        ASSERT_EQ(ops.HashFinish(p.get(), state, hash), VD_CP_OK);
        EXPECT_EQ(Bytes(hash, hash + 32), expected);

        EXPECT_EQ(ops.HashCompare(p.get(), nullptr, start, message.data(), uint32_t(message.size()),
                                  expected.data()),
                  VD_CP_OK);
        Bytes wrong = expected;
        // Changes the top bit of the last byte, so a comparison that stops before the end of the
        // 32 bytes would be caught.
        wrong[31] ^= 0x80;
        EXPECT_EQ(ops.HashCompare(p.get(), nullptr, start, message.data(), uint32_t(message.size()),
                                  wrong.data()),
                  VD_CP_E_HASH);
        // Slot 34 with data is the same hash.
        if (!message.empty() && !start) {
            ASSERT_EQ(
                ops.DeviceDigest(p.get(), nullptr, message.data(), uint32_t(message.size()), hash),
                VD_CP_OK);
            EXPECT_EQ(Bytes(hash, hash + 32), expected);
        }
    }
}

TEST_F(ProviderVectors, GammaAndFeedbackBothWaysWholeAndStreamed) {
    const auto file = vectors::load("gost28147.json");
    // Counts the vectors that pass the filter, since a renamed mode would otherwise drop them
    // unnoticed. The number at the end has to change when gamma or cfb vectors are added or
    // removed.
    int checked = 0;
    for (const auto& v : file["vectors"]) {
        const std::string mode = v["mode"];
        if (mode != "gamma" && mode != "cfb") {
            continue;
        }
        const uint32_t kind = mode == "gamma" ? VD_CP_GAMMA : VD_CP_GAMMA_FEEDBACK;
        const Bytes key = hex(v["key"]), iv = hex(v["iv"]), in = hex(v["in"]), out = hex(v["out"]);
        SCOPED_TRACE(mode + " " + std::to_string(in.size()));
        Bytes result(in.size());
        ASSERT_EQ(ops.Gamma(p.get(), kind, nullptr, key.data(), iv.data(), in.data(),
                            uint32_t(in.size()), result.data()),
                  VD_CP_OK);
        EXPECT_EQ(result, out);
        ASSERT_EQ(ops.Gamma(p.get(), kind | VD_CP_DECRYPT, nullptr, key.data(), iv.data(),
                            out.data(), uint32_t(out.size()), result.data()),
                  VD_CP_OK);
        EXPECT_EQ(result, in);

        // Streamed: whole blocks through the update, the rest through the finish.
        for (bool decrypt : {false, true}) {
            const Bytes& from = decrypt ? out : in;
            const Bytes& to = decrypt ? in : out;
            VdGammaStream* stream = nullptr;
            ASSERT_EQ(ops.GammaBeginWith(p.get(), kind | (decrypt ? VD_CP_DECRYPT : 0), nullptr,
                                         key.data(), iv.data(), &stream),
                      VD_CP_OK);
            // Each direction has its own three functions, and they have to match the direction
            // given to GammaBeginWith.
            auto update = decrypt ? ops.GammaDecryptUpdate : ops.GammaEncryptUpdate;
            auto finish = decrypt ? ops.GammaDecryptFinish : ops.GammaEncryptFinish;
            auto release = decrypt ? ops.GammaDecryptFree : ops.GammaEncryptFree;
            // Rounds down to whole blocks: of 21 bytes, 16 go through the update and 5 through the
            // finish. With a multiple of 8 the finish gets 0 bytes and still has to be called, as
            // it closes the stream.
            const size_t whole = from.size() / 8 * 8;
            Bytes streamed(from.size());
            ASSERT_EQ(update(p.get(), stream, from.data(), uint32_t(whole), streamed.data()),
                      VD_CP_OK);
            ASSERT_EQ(finish(p.get(), stream, from.data() + whole, uint32_t(from.size() - whole),
                             streamed.data() + whole),
                      VD_CP_OK);
            EXPECT_EQ(streamed, to);
            // The finish ends the data but does not free the stream, so it can still answer with
            // an error here and has to be released afterwards.
            EXPECT_EQ(update(p.get(), stream, from.data(), 8, streamed.data()), VD_CP_E_MISSING)
                << "no data after the last part";
            EXPECT_EQ(release(p.get(), stream), VD_CP_OK);
        }
        ++checked;
    }
    EXPECT_EQ(checked, 29);
}

TEST_F(ProviderVectors, GammaStreamsRefuseBrokenBlocksAndFreshKeysRoundTrip) {
    uint8_t key[32], iv[8];
    VdGammaStream* stream = nullptr;
    // key and iv are not set beforehand: the call makes them and hands them out, and the
    // decryption below depends on them.
    ASSERT_EQ(ops.GammaBegin(p.get(), VD_CP_GAMMA_FEEDBACK, nullptr, key, iv, 1, &stream),
              VD_CP_OK);
    const Bytes data = vectors::pattern(21);
    Bytes cipher(21);
    // 13 is not a multiple of 8. The refusal must leave the stream where it was, because the next
    // update starts again from the first byte and the whole text has to decrypt.
    EXPECT_EQ(ops.GammaEncryptUpdate(p.get(), stream, data.data(), 13, cipher.data()),
              VD_CP_E_LENGTH);
    ASSERT_EQ(ops.GammaEncryptUpdate(p.get(), stream, data.data(), 16, cipher.data()), VD_CP_OK);
    ASSERT_EQ(ops.GammaEncryptFinish(p.get(), stream, data.data() + 16, 5, cipher.data() + 16),
              VD_CP_OK);
    ops.GammaEncryptFree(p.get(), stream);
    Bytes plain(21);
    ASSERT_EQ(ops.Gamma(p.get(), VD_CP_GAMMA_FEEDBACK | VD_CP_DECRYPT, nullptr, key, iv,
                        cipher.data(), 21, plain.data()),
              VD_CP_OK);
    EXPECT_EQ(plain, data);

    uint8_t key2[32], iv2[8];
    ASSERT_EQ(ops.GammaEncryptFresh(p.get(), VD_CP_GAMMA, nullptr, data.data(), 21, cipher.data(),
                                    key2, iv2),
              VD_CP_OK);
    // Each call makes its own key, so the second must differ from the first.
    EXPECT_NE(Bytes(key, key + 32), Bytes(key2, key2 + 32));
    // Decrypts without VD_CP_DECRYPT: plain gamma is combined with the data by XOR, so the same
    // operation works both ways. Feedback mode above needs the flag, because there the gamma
    // depends on the cipher text.
    ASSERT_EQ(ops.Gamma(p.get(), VD_CP_GAMMA, nullptr, key2, iv2, cipher.data(), 21, plain.data()),
              VD_CP_OK);
    EXPECT_EQ(plain, data);
    EXPECT_EQ(ops.Gamma(p.get(), 7, nullptr, key2, iv2, cipher.data(), 21, plain.data()),
              VD_CP_E_MISSING)
        << "an unknown mode";
}

TEST_F(ProviderVectors, ProtectedBlockIsSimpleSubstitutionWithTheMac) {
    const auto file = vectors::load("gost28147.json");
    // ProtectBlock gives the cipher text and the MAC in one call, but a vector of the file holds
    // the answer for one of them. Hence two passes, each checking its own output.
    for (const auto& v : file["vectors"]) {
        if (v["mode"] != "ecb") {
            continue;
        }
        const Bytes key = hex(v["key"]), in = hex(v["in"]), out = hex(v["out"]);
        Bytes result(in.size());
        uint8_t cut[8], mac[4];
        uint32_t padding = 9;
        ASSERT_EQ(ops.ProtectBlock(p.get(), nullptr, nullptr, nullptr, nullptr, key.data(),
                                   in.data(), uint32_t(in.size()), result.data(), cut, &padding,
                                   mac),
                  VD_CP_OK);
        EXPECT_EQ(result, out);
        // These inputs are whole blocks, so nothing is added; the starting 9 shows that the 0 was
        // written by the call.
        EXPECT_EQ(padding, 0u);
    }
    for (const auto& v : file["vectors"]) {
        if (v["mode"] != "mac") {
            continue;
        }
        const Bytes key = hex(v["key"]), in = hex(v["in"]), expected = hex(v["out"]);
        Bytes result(in.size());
        uint8_t cut[8], mac[4];
        uint32_t padding = 0;
        ASSERT_EQ(ops.ProtectBlock(p.get(), nullptr, nullptr, nullptr, nullptr, key.data(),
                                   in.data(), uint32_t(in.size()), result.data(), cut, &padding,
                                   mac),
                  VD_CP_OK);
        EXPECT_EQ(Bytes(mac, mac + 4), expected) << in.size();
    }
}

TEST_F(ProviderVectors, PasswordKeyIsTheHashOfThePassword) {
    const char* password = "secret";
    uint8_t key[32];
    // Hashes the 6 characters without the closing zero; counting it in would give another key and
    // the two ciphers would differ.
    ASSERT_EQ(ops.Hash(p.get(), nullptr, nullptr, password, 6, key), VD_CP_OK);
    const Bytes data = vectors::pattern(24);
    Bytes byPassword(24), byKey(24);
    uint8_t cut[8], mac1[4], mac2[4];
    uint32_t padding = 0;
    ASSERT_EQ(ops.ProtectBlock(p.get(), nullptr, password, nullptr, nullptr, nullptr, data.data(),
                               24, byPassword.data(), cut, &padding, mac1),
              VD_CP_OK);
    ASSERT_EQ(ops.ProtectBlock(p.get(), nullptr, nullptr, nullptr, nullptr, key, data.data(), 24,
                               byKey.data(), cut, &padding, mac2),
              VD_CP_OK);
    EXPECT_EQ(byPassword, byKey);
    Bytes back(24);
    // One letter in another case gives a different key, so the MAC does not match. The cut count
    // is 0 because 24 bytes are three whole blocks.
    EXPECT_EQ(ops.UnprotectBlock(p.get(), nullptr, "Secret", nullptr, nullptr, nullptr,
                                 byPassword.data(), 24, cut, 0, mac1, back.data()),
              VD_CP_E_HASH);
    EXPECT_EQ(back, Bytes(24, 0)) << "nothing of a failed decryption is handed out";
}

TEST_F(ProviderVectors, KeyWrapOfTheProfile) {
    const auto file = vectors::load("gost28147.json");
    ASSERT_FALSE(file["keywrap"]["vectors"].empty());
    for (const auto& v : file["keywrap"]["vectors"]) {
        const Bytes kek = hex(v["kek"]), cek = hex(v["cek"]), iv = hex(v["iv"]),
                    wcek = hex(v["wcek"]);
        // The wrapped form is 12 bytes longer than the 32-byte key it carries.
        uint8_t wrapped[44], back[32];
        // The iv comes from the vector and is not drawn at random, which is what makes the result
        // comparable with a known answer.
        veldan::wrapKey(*p, nullptr, kek.data(), iv.data(), cek.data(), wrapped);
        EXPECT_EQ(Bytes(wrapped, wrapped + 44), wcek);
        ASSERT_TRUE(veldan::unwrapKey(*p, nullptr, kek.data(), wcek.data(), back));
        EXPECT_EQ(Bytes(back, back + 32), cek);
        Bytes damaged = wcek;
        // A single bit in the middle of the 44 bytes. unwrapKey reports the damage through its
        // return value, so callers have to look at it before using the key.
        damaged[20] ^= 1;
        EXPECT_FALSE(veldan::unwrapKey(*p, nullptr, kek.data(), damaged.data(), back));
    }
}
