// Every form of the GOST 28147-89 rounds that this processor runs, the portable one
// included: the known answers of the modes and of the GOST 34.311 hash through each form,
// and random keys, S-boxes and data held against the portable form, over lengths that
// fill the vector groups, leave remainders and cross the pieces the gamma modes work in.
#include "Gost28147Forms.h"
#include "Gost28147Modes.h"
#include "Gost34311.h"
#include "VectorFiles.h"

#include <gtest/gtest.h>

#include <random>

using namespace morlack;
using namespace vectors;

namespace {

std::vector<const GostForm*> runnableForms()
{
    std::vector<const GostForm*> out;
    for (const GostForm& form : gostForms())
        if (form.runsHere())
            out.push_back(&form);
    return out;
}

class GostForms : public ::testing::TestWithParam<const GostForm*> {
protected:
    const GostForm& form() const { return *GetParam(); }
    std::mt19937 random{29};

    Bytes randomBytes(std::size_t length)
    {
        Bytes out(length);
        for (auto& b : out)
            b = std::uint8_t(random());
        return out;
    }
};

enum class Op { ecbEncrypt, ecbDecrypt, gamma, cfbEncrypt, cfbDecrypt };

struct Cipher {
    Gost28147Modes modes;
    Cipher(const GostForm& form, const Bytes& sbox, const Bytes& key, const Bytes& iv)
    {
        modes.useForm(form);
        modes.cipher().setSbox(sbox.data());
        modes.setKey(key.data());
        if (!iv.empty())
            modes.setIv(iv.data());
    }
    // The data in the pieces given by cuts (the end is a cut of its own).
    Bytes run(Op op, Bytes data, const std::vector<std::size_t>& cuts = {})
    {
        std::size_t from = 0;
        for (std::size_t to : cuts) {
            step(op, data.data() + from, to - from);
            from = to;
        }
        step(op, data.data() + from, data.size() - from);
        return data;
    }
    void step(Op op, std::uint8_t* p, std::size_t n)
    {
        switch (op) {
        case Op::ecbEncrypt: modes.encryptEcb(p, p, n); break;
        case Op::ecbDecrypt: modes.decryptEcb(p, p, n); break;
        case Op::gamma: modes.gamma(p, p, n); break;
        case Op::cfbEncrypt: modes.encryptCfb(p, p, n); break;
        case Op::cfbDecrypt: modes.decryptCfb(p, p, n); break;
        }
    }
};

Bytes hashWith(const GostForm& form, const Bytes& sbox, const Bytes& start, const Bytes& data,
               std::size_t cut = 0)
{
    Gost34311 hash;
    hash.useForm(form);
    if (!sbox.empty())
        hash.setSbox(sbox.data());
    if (!start.empty())
        hash.setStart(start.data());
    hash.update(data.data(), cut);
    hash.update(data.data() + cut, data.size() - cut);
    Bytes out(kHashSize);
    hash.finish(out.data());
    return out;
}

// The mode vectors with their S-box: the default one's file and the published ones.
std::vector<std::pair<nlohmann::json, Bytes>> modeVectors()
{
    std::vector<std::pair<nlohmann::json, Bytes>> out;
    const Bytes defaultSbox = packedSboxNamed("dke1_default_ua");
    const auto file = load("gost28147.json"), published = load("published.json");
    for (const auto& v : file.at("vectors"))
        out.emplace_back(v, defaultSbox);
    for (const auto& v : published.at("gost28147"))
        out.emplace_back(v, packedSboxNamed(v.at("sbox")));
    return out;
}

} // namespace

TEST_P(GostForms, ModeVectors)
{
    int checked = 0;
    for (const auto& [v, sbox] : modeVectors()) {
        const std::string mode = v.at("mode");
        if (mode == "mac")
            continue; // one block at a time, never through a form
        const Bytes iv = v.contains("iv") ? hex(v.at("iv")) : Bytes{};
        const Bytes in = hex(v.at("in")), out = hex(v.at("out"));
        const Op forward = mode == "ecb" ? Op::ecbEncrypt : mode == "gamma" ? Op::gamma : Op::cfbEncrypt;
        const Op backward = mode == "ecb" ? Op::ecbDecrypt : mode == "gamma" ? Op::gamma : Op::cfbDecrypt;
        EXPECT_EQ(toHex(Cipher(form(), sbox, hex(v.at("key")), iv).run(forward, in)), toHex(out))
            << v.dump();
        EXPECT_EQ(toHex(Cipher(form(), sbox, hex(v.at("key")), iv).run(backward, out)), toHex(in))
            << v.dump();
        ++checked;
    }
    EXPECT_GT(checked, 30);
}

TEST_P(GostForms, HashVectors)
{
    const auto file = load("gost34311.json"), published = load("published.json");
    for (const auto& v : file.at("vectors")) {
        const Bytes msg = v.contains("ascii") ? ascii(v.at("ascii")) : hex(v.at("msg"));
        const Bytes start = v.contains("h0") ? hex(v.at("h0")) : Bytes{};
        const std::string expected = v.contains("hash_empty_std") ? v.at("hash_empty_std") : v.at("hash");
        EXPECT_EQ(toHex(hashWith(form(), {}, start, msg)), expected) << v.dump();
    }
    for (const auto& v : published.at("gost34311")) {
        const Bytes msg = v.contains("msg_ascii") ? ascii(v.at("msg_ascii"))
            : v.contains("msg_hex")               ? hex(v.at("msg_hex"))
                                                  : Bytes{};
        const Bytes start = v.contains("h0") ? hex(v.at("h0")) : Bytes{};
        EXPECT_EQ(toHex(hashWith(form(), packedSboxNamed(v.at("sbox")), start, msg)),
                  v.at("hash").get<std::string>())
            << v.at("id");
    }
}

// The blocks the form encrypts at once, out of place and in place, against the portable
// form; lengths around the vector groups (4, 8 and 16 blocks) and well past them.
TEST_P(GostForms, RandomBlocksAsThePortableForm)
{
    for (int round = 0; round < 4; ++round) {
        Gost28147 cipher;
        cipher.setSbox(randomBytes(kSboxSize).data());
        cipher.setKey(randomBytes(kGostKeySize).data());
        for (std::size_t count : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 64, 100, 257}) {
            const Bytes in = randomBytes(8 * count);
            for (bool decrypt : {false, true}) {
                Bytes expected(in.size()), got(in.size());
                kPortableForm.blocks(cipher, in.data(), expected.data(), count, decrypt);
                form().blocks(cipher, in.data(), got.data(), count, decrypt);
                ASSERT_EQ(toHex(got), toHex(expected)) << count << " " << decrypt;
                Bytes inPlace = in;
                form().blocks(cipher, inPlace.data(), inPlace.data(), count, decrypt);
                ASSERT_EQ(toHex(inPlace), toHex(expected)) << count << " " << decrypt;
            }
        }
    }
}

// Every mode through the form against the portable form, whole and in pieces that start
// and end inside blocks and cross the 64-block pieces of the gamma modes.
TEST_P(GostForms, RandomModesAsThePortableForm)
{
    for (int round = 0; round < 3; ++round) {
        const Bytes sbox = randomBytes(kSboxSize), key = randomBytes(kGostKeySize),
                    iv = randomBytes(kGostBlockSize);
        for (std::size_t length : {8, 24, 136, 512, 520, 1029, 4096 + 8}) {
            const Bytes data = randomBytes(length);
            for (Op op : {Op::ecbEncrypt, Op::ecbDecrypt, Op::gamma, Op::cfbEncrypt, Op::cfbDecrypt}) {
                const bool streams = op != Op::ecbEncrypt && op != Op::ecbDecrypt;
                if (!streams && length % 8)
                    continue;
                const Bytes expected = Cipher(kPortableForm, sbox, key, iv).run(op, data);
                EXPECT_EQ(toHex(Cipher(form(), sbox, key, iv).run(op, data)), toHex(expected))
                    << int(op) << " " << length;
                if (!streams || length < 520)
                    continue;
                const std::vector<std::size_t> cuts = {3, 3 + 8 * 64, length - 5};
                EXPECT_EQ(toHex(Cipher(form(), sbox, key, iv).run(op, data, cuts)), toHex(expected))
                    << int(op) << " " << length << " in pieces";
            }
        }
    }
}

TEST_P(GostForms, RandomHashesAsThePortableForm)
{
    for (int round = 0; round < 3; ++round) {
        const Bytes sbox = randomBytes(kSboxSize), start = randomBytes(kHashSize);
        for (std::size_t length : {0, 1, 31, 32, 33, 64, 100, 1000, 4097}) {
            const Bytes data = randomBytes(length);
            const Bytes expected = hashWith(kPortableForm, sbox, start, data);
            EXPECT_EQ(toHex(hashWith(form(), sbox, start, data)), toHex(expected)) << length;
            EXPECT_EQ(toHex(hashWith(form(), sbox, start, data, length / 3)), toHex(expected))
                << length << " in two pieces";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runnable, GostForms, ::testing::ValuesIn(runnableForms()),
                         [](const auto& info) {
                             std::string name = info.param->name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// The portable form is always there and first; the chosen one is the last that runs.
TEST(GostFormChoice, FastestThatRuns)
{
    const auto forms = gostForms();
    ASSERT_FALSE(forms.empty());
    EXPECT_STREQ(forms[0].name, "portable");
    EXPECT_TRUE(forms[0].runsHere());
    EXPECT_EQ(&chosenGostForm(), runnableForms().back());
}
