// The parameter store: the protected files (sizes, round trips, curves checked on reading
// and writing), the two text forms with a table of bad inputs, and the built-in tables.
#include "ProviderSupport.h"

#include "platform/SafeFile.h"

#include <cstdio>
#include <sstream>
#include <sys/stat.h>

using namespace provider_test;

namespace {

// Exercises a provider's parameter store through its ops table: each test writes a file into a
// temporary folder and reads it back or expects a refusal. In most tests the reference data is a
// built-in curve joined with a named S-box by setOf, which goes to the protected writers as a
// record or through parameterText and sboxText to the text readers. Slots return 1 on success and
// 0 on refusal. The fixture gives each test a provider and folder of its own, so no file carries
// over from one test to the next.
class ParameterStoreTest : public ::testing::Test {
protected:
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable local
    // array and not a string literal.
    void SetUp() override {
        char pattern[] = "/tmp/parameter-store-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string file(const std::string& name) const { return dir + "/" + name; }

    // The order of these members matters: s is read out of p and ops out of s, and members are
    // initialized in the order of declaration.
    std::unique_ptr<CryptoProvider> p = realProvider();
    VdParameterStore* s = p->store;
    const VdParameterStoreOps& ops = *s->ops;
    std::string dir;
};

// The set starts zeroed because the tests compare whole records with memcmp, so a byte left unset
// would make equal sets differ.
VdParameterSet setOf(const VdCurveParameters& curve) {
    VdParameterSet set{};
    set.field = curve.field;
    set.curve = curve.curve;
    std::memcpy(set.sbox, vectors::packedSboxNamed("gostr3411_94_test").data(), 64);
    return set;
}

// Prints an m-bit element as 32-bit hex words, lowest word first, each after one space. The count
// is rounded up: m = 163 gives (163 + 31) / 32 = 6 words, m = 257 gives 9. curveWord in the
// bad-text test relies on the leading space and the eight digits.
std::string words(const uint8_t* bytes, int m) {
    std::ostringstream out;
    for (int i = 0; i < (m + 31) / 32; ++i) {
        uint32_t w = 0;
        std::memcpy(&w, bytes + 4 * i, 4);
        char text[16];
        std::snprintf(text, sizeof text, " %08x", w);
        out << text;
    }
    return out.str();
}

// Each packed byte holds an entry of two rows, the low half going to the first row of a line and
// the high half to the second: 0xA9 adds 9 to low and A to high. The text ends on a digit with no
// newline, so cutting off one character shortens the last row.
std::string sboxText(const uint8_t sbox[64]) {
    std::ostringstream out;
    out << "SBOX";
    const char* digits = "0123456789ABCDEF";
    for (int group = 0; group < 4; ++group) {
        std::string low, high;
        for (int j = 0; j < 16; ++j) {
            low += digits[sbox[16 * group + j] & 15];
            high += digits[sbox[16 * group + j] >> 4];
        }
        out << "\n " << low << ' ' << high;
    }
    return out.str();
}

// The text form of a built-in polynomial curve with its S-box.
std::string parameterText(const VdParameterSet& set, bool withPolynomial = true) {
    const VdFieldRecord& f = set.field;
    // Without the polynomial the F line is all zero words, and the reader has to rely on the
    // exponents alone.
    uint8_t polynomial[76] = {};
    if (withPolynomial) {
        // Exponent e becomes bit e % 8 of byte e / 8, so 163 sets bit 3 of byte 20. An unused
        // exponent of 0 only sets bit 0 again, which the constant term needs anyway.
        for (int e : {0, f.k1, f.k2, f.k3, f.m}) {
            // When m is a multiple of 32 the leading term lies just past the printed words, so it
            // is left out.
            if (e < 32 * ((f.m + 31) / 32))
                polynomial[e / 8] |= uint8_t(1 << (e % 8));
        }
    }
    std::ostringstream out;
    // The bad-text test finds its places by these exact labels, spaces and line breaks, such as "M
    // 163" or a line break followed by "B ", so a change of layout here must be made there too.
    out << "PARAMETERS M " << f.m << "\nA " << f.a << "\nF" << words(polynomial, f.m) << "\nK3 "
        << f.k3 << " K2 " << f.k2 << " K1 " << f.k1 << " K0 0"
        << "\nB" << words(set.curve.b, f.m) << "\nP" << words(set.curve.basePoint, f.m) << "\n"
        << sboxText(set.sbox) << "\n";
    return out.str();
}

bool writeText(const std::string& path, const std::string& text) {
    return platform::writeFileAtomic(path, text);
}

} // namespace

// The sizes follow from the body. An S-box has 64 bytes and a set 320; a hash adds 32, giving 96
// and 352, while encryption adds 16 for the 8-byte value, the 4-byte padding and the MAC, giving
// 80 and 336.
TEST_F(ParameterStoreTest, ProtectedFilesHaveTheirSizesAndRoundTrip) {
    const VdParameterSet set = setOf(builtInOfDegree(257));
    uint8_t sbox[64];
    VdParameterSet back{};
    struct Kind {
        const char* name;
        size_t size;
        std::function<int32_t(const char*)> write, read;
        std::function<bool()> same;
    } kinds[] = {
        {"encrypted S-box", 80,
         [&](const char* f) { return ops.WriteEncryptedSbox(s, f, set.sbox); },
         [&](const char* f) { return ops.ReadEncryptedSbox(s, f, sbox); },
         [&] { return std::memcmp(sbox, set.sbox, 64) == 0; }},
        {"hashed S-box", 96, [&](const char* f) { return ops.WriteHashedSbox(s, f, set.sbox); },
         [&](const char* f) { return ops.ReadHashedSbox(s, f, sbox); },
         [&] { return std::memcmp(sbox, set.sbox, 64) == 0; }},
        {"hashed set", 352, [&](const char* f) { return ops.WriteHashedSet(s, f, &set); },
         [&](const char* f) { return ops.ReadHashedSet(s, f, &back); },
         [&] { return std::memcmp(&back, &set, sizeof set) == 0; }},
        {"encrypted set", 336, [&](const char* f) { return ops.WriteEncryptedSet(s, f, &set); },
         [&](const char* f) { return ops.ReadEncryptedSet(s, f, &back); },
         [&] { return std::memcmp(&back, &set, sizeof set) == 0; }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string path = file(k.name);
        ASSERT_EQ(k.write(path.c_str()), 1);
        EXPECT_EQ(std::filesystem::file_size(path), k.size);
        ASSERT_EQ(k.read(path.c_str()), 1);
        EXPECT_TRUE(k.same());
        // A file of another size, shorter or longer, is refused.
        auto bytes = *platform::readFile(path);
        // The encrypted body takes the first 64 bytes of the file, so these are compared with the
        // plain S-box.
        if (std::string(k.name) == "encrypted S-box") {
            EXPECT_NE(Bytes(bytes.begin(), bytes.begin() + 64), Bytes(set.sbox, set.sbox + 64))
                << "not in the clear";
        }
        // Each size is cut from the untouched bytes, not from the last resized file: for 80 these
        // are 79, 81 and 0.
        for (size_t size : {k.size - 1, k.size + 1, size_t(0)}) {
            Bytes resized = bytes;
            resized.resize(size);
            ASSERT_TRUE(platform::writeFileAtomic(path, resized.data(), resized.size()));
            EXPECT_EQ(k.read(path.c_str()), 0) << size;
        }
        EXPECT_EQ(k.read(file("absent").c_str()), 0);
    }
}

TEST_F(ParameterStoreTest, SetsWhoseCurveFailsAreNeitherWrittenNorRead) {
    VdParameterSet bad = setOf(builtInOfDegree(257));
    bad.curve.basePoint[0] ^= 0x02; // a point whose order is not n
    EXPECT_EQ(ops.WriteHashedSet(s, file("bad").c_str(), &bad), 0);
    EXPECT_EQ(ops.WriteEncryptedSet(s, file("bad").c_str(), &bad), 0);
    // The check of the curve has to come before the file is created, or a refused write would
    // leave something behind.
    EXPECT_FALSE(std::filesystem::exists(file("bad")));
    // A file with a correct hash over a curve that does not hold: refused on reading.
    Bytes bytes(reinterpret_cast<uint8_t*>(&bad), reinterpret_cast<uint8_t*>(&bad) + 320);
    // 320 bytes of set and 32 of hash make the exact size of a hashed set, so the file is not
    // refused for its length and the refusal must come from the curve.
    bytes.resize(352);
    ASSERT_EQ(p->ops->Hash(p.get(), nullptr, nullptr, bytes.data(), 320, bytes.data() + 320),
              VD_CP_OK);
    ASSERT_TRUE(platform::writeFileAtomic(file("bad"), bytes.data(), bytes.size()));
    VdParameterSet out;
    EXPECT_EQ(ops.ReadHashedSet(s, file("bad").c_str(), &out), 0);
}

TEST_F(ParameterStoreTest, PathsAreWindows1251) {
    // One byte per letter: 0xcf is the first letter in Windows-1251 but takes two bytes in UTF-8.
    // The file is then looked up by its UTF-8 name, so the store has to convert the path before
    // opening it.
    const std::string cp1251Name = dir + "/\xcf\xe0\xf0\xe0\xec\xe5\xf2\xf0\xe8"; // "Параметри"
    ASSERT_EQ(ops.WriteHashedSbox(s, cp1251Name.c_str(), veldan::defaultSbox()), 1);
    EXPECT_TRUE(std::filesystem::exists(dir + "/Параметри"));
}

TEST_F(ParameterStoreTest, TextFormsOfABuiltInCurveRead) {
    for (int m : {163, 167, 257, 431}) {
        SCOPED_TRACE(m);
        const VdParameterSet set = setOf(builtInOfDegree(m));
        for (bool withPolynomial : {true, false}) {
            ASSERT_TRUE(writeText(file("set.txt"), parameterText(set, withPolynomial)));
            VdParameterSet back{};
            ASSERT_EQ(ops.ReadParameterSetText(s, file("set.txt").c_str(), &back), 1);
            // The text states no order n, so equality of the whole record also shows that the
            // reader fills it in from the built-in curve.
            EXPECT_EQ(std::memcmp(&back, &set, sizeof set), 0);
            VdFieldRecord field;
            VdCurveRecord curve;
            uint8_t sbox[64];
            ASSERT_EQ(ops.ReadParameterText(s, file("set.txt").c_str(), &field, &curve, sbox), 1);
            EXPECT_EQ(std::memcmp(&field, &set.field, sizeof field), 0);
        }
    }
    const Bytes sbox = vectors::packedSboxNamed("bc_testsbox_1");
    ASSERT_TRUE(writeText(file("sbox.txt"), sboxText(sbox.data())));
    uint8_t back[64];
    ASSERT_EQ(ops.ReadSboxText(s, file("sbox.txt").c_str(), back), 1);
    EXPECT_EQ(Bytes(back, back + 64), sbox);
}

TEST_F(ParameterStoreTest, BadTextsAreRefused) {
    const VdParameterSet set = setOf(builtInOfDegree(163));
    const std::string good = parameterText(set);
    // Changes the first match only. The anchor must occur in the good text: otherwise the check
    // names it and replace throws for a position past the end.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    auto curveWord = [&](const uint8_t* bytes) { return words(bytes, 163).substr(1, 8); };
    VdParameterSet offCurve = set;
    offCurve.curve.basePoint[0] ^= 4;
    // Each case spoils one thing in a text that otherwise reads. K1 170 exceeds m = 163, K1 0
    // leaves only K3 and K2 between the ends, and K1 5 contradicts bit 3 of the F line. The row of
    // 15 digits is the first one, which starts at offset 6, after "SBOX", a line break and a
    // space.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"cut short", good.substr(0, good.size() / 2)},
        {"a token left over", good + " extra"},
        {"m not a number", replaced("M 163", "M 16x")},
        {"m out of range", replaced("M 163", "M 2")},
        {"A neither 0 nor 1", replaced("A 1", "A 2")},
        {"a word of nine digits", replaced("\nB ", "\nB 1")},
        {"a word that is not hex",
         replaced("\nB " + curveWord(set.curve.b), "\nB " + std::string("0000000g"))},
        {"an exponent beyond m", replaced("K1 3", "K1 170")},
        {"two middle exponents", replaced("K1 3", "K1 0")},
        {"exponents that disagree with the polynomial", replaced("K1 3", "K1 5")},
        {"a curve that is not built in", replaced("\nB " + curveWord(set.curve.b), "\nB 00000001")},
        {"a base point off the curve", parameterText(offCurve)},
        {"an S-box row of 15 digits",
         replaced(sboxText(set.sbox).substr(6, 16), sboxText(set.sbox).substr(6, 15))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeText(file("bad.txt"), c.text));
        VdParameterSet out;
        EXPECT_EQ(ops.ReadParameterSetText(s, file("bad.txt").c_str(), &out), 0);
    }
    const std::string sbox = sboxText(set.sbox);
    // In order: nothing at all, a token too many, a last row one digit short, and a second digit
    // that is not hex (index 3 after "SBOX", past the line break, the space and the first digit).
    for (const std::string& bad : {std::string(), sbox + " 0", sbox.substr(0, sbox.size() - 1),
                                   std::string("SBOX") + sbox.substr(4).replace(3, 1, "Z")}) {
        ASSERT_TRUE(writeText(file("bad.txt"), bad));
        uint8_t out[64];
        EXPECT_EQ(ops.ReadSboxText(s, file("bad.txt").c_str(), out), 0) << bad;
    }
}

TEST_F(ParameterStoreTest, NothingWorksBeforeTheStoreIsBound) {
    veldan::ParameterStore unbound;
    uint8_t sbox[64];
    VdFieldRecord field;
    VdCurveRecord curve;
    // Even the built-in table is refused without a provider. The same call succeeds after
    // BindProvider, so the binding is what made the difference.
    EXPECT_EQ(unbound.ops->BuiltInCurve(&unbound, 1, 0, &field, &curve), 0);
    EXPECT_EQ(unbound.ops->WriteHashedSbox(&unbound, file("x").c_str(), veldan::defaultSbox()), 0);
    EXPECT_EQ(unbound.ops->ReadHashedSbox(&unbound, file("x").c_str(), sbox), 0);
    ASSERT_EQ(unbound.ops->BindProvider(&unbound, p.get()), 1);
    EXPECT_EQ(unbound.ops->BuiltInCurve(&unbound, 1, 0, &field, &curve), 1);
    EXPECT_EQ(field.m, 163);
}

// A FIFO (no writer) or a device named as any parameter file is refused at once: no slot
// waits for a writer or reads without end.
TEST_F(ParameterStoreTest, AFifoOrADeviceAsAParameterFileIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0600), 0);
    // A plain open of a FIFO for reading waits for a writer, and /dev/zero has no end, so a slot
    // without the refusal would hang this test instead of failing it.
    for (const std::string& path : {file("fifo"), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        uint8_t sbox[64];
        VdParameterSet set;
        VdFieldRecord field;
        VdCurveRecord curve;
        EXPECT_EQ(ops.ReadSboxText(s, path.c_str(), sbox), 0);
        EXPECT_EQ(ops.ReadParameterText(s, path.c_str(), &field, &curve, sbox), 0);
        EXPECT_EQ(ops.ReadParameterSetText(s, path.c_str(), &set), 0);
        EXPECT_EQ(ops.ReadEncryptedSbox(s, path.c_str(), sbox), 0);
        EXPECT_EQ(ops.ReadHashedSbox(s, path.c_str(), sbox), 0);
        EXPECT_EQ(ops.ReadHashedSet(s, path.c_str(), &set), 0);
        EXPECT_EQ(ops.ReadEncryptedSet(s, path.c_str(), &set), 0);
    }
}
