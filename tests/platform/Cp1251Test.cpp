/*
 * Converts text between UTF-8, UTF-16 and the single-byte code page 1251 and compares the bytes.
 * Known texts go both ways, then single bytes make the round trip. Input that cannot be converted
 * has to yield a replacement, "?" in 1251 and U+FFFD in Unicode.
 */
#include "platform/Cp1251.h"

#include <gtest/gtest.h>

using namespace platform;

struct Cp1251Case {
    const char* utf8;
    std::string cp1251;
};

TEST(Cp1251, ConvertsBothWays) {
    const Cp1251Case cases[] = {
        {"", ""},
        {"ASCII 123", "ASCII 123"},
        {"Тарнея", "\xD2\xE0\xF0\xED\xE5\xFF"},
        {"ҐЄІЇ ґєії", "\xA5\xAA\xB2\xAF \xB4\xBA\xB3\xBF"},
        {"№ «»—…", "\xB9 \xAB\xBB\x97\x85"},
        {"ЁёАЯая", "\xA8\xB8\xC0\xDF\xE0\xFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
        EXPECT_EQ(cp1251ToUtf8(c.cp1251), c.utf8) << c.utf8;
        EXPECT_EQ(utf16ToCp1251(cp1251ToUtf16(c.cp1251)), c.cp1251) << c.utf8;
    }
}

TEST(Cp1251, EveryDefinedByteRoundTrips) {
    for (int b = 1; b < 256; ++b) {
        // 0x98 turns into U+FFFD, which has no place in the code page, so it could not come back
        // as itself.
        if (b == 0x98) {
            continue; // the one unused position
        }
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(utf8ToCp1251(cp1251ToUtf8(one)), one) << b;
    }
}

TEST(Cp1251, UnmappableAndMalformedInput) {
    // One "?" for each character, not for each of the six UTF-8 bytes.
    EXPECT_EQ(utf8ToCp1251("日本"), "??");
    EXPECT_EQ(utf8ToCp1251("a\xC3"), "a?");          // truncated sequence
    EXPECT_EQ(utf8ToCp1251("\xC0\xAF"), "?");         // overlong form
    EXPECT_EQ(cp1251ToUtf8("\x98"), "\xEF\xBF\xBD");  // unused byte
    EXPECT_EQ(utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx"); // lone surrogate
    EXPECT_EQ(utf8ToUtf16("😀"), std::u16string(u"\xD83D\xDE00"));
    EXPECT_EQ(utf16ToUtf8(u"\xD83D\xDE00"), "😀");
}
