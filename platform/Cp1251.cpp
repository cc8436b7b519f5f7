/*
 * Converts text between Windows-1251, UTF-8 and UTF-16 with no state beyond a constant table.
 * Unicode input is taken apart one code point at a time by nextUtf8 or nextUtf16, which move the
 * caller's index, and each code point is then written by unicodeToCp1251, appendUtf8 or
 * appendUtf16. Windows-1251 input goes byte by byte through highToUnicode. Bad input never stops a
 * conversion: it turns into U+FFFD, which becomes '?' when the target is Windows-1251.
 */
#include "platform/Cp1251.h"

#include <array>
#include <cstdint>

namespace platform {
namespace {

// Upper half of Windows-1251 (0x80..0xFF) as UTF-16 code units; 0 marks an unused byte.
constexpr std::array<char16_t, 64> kHigh80 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

// Takes only bytes from 0x80 up, since a smaller one would index before the table; callers handle
// ASCII themselves. A result of 0 means the byte has no character.
char16_t highToUnicode(unsigned char c) {
    if (c >= 0xC0) {
        // The 64 letters are contiguous in both sets, so an offset is enough: 0xC6 gives U+0416.
        return static_cast<char16_t>(0x0410 + (c - 0xC0)); // А..я in order
    }
    return kHigh80[c - 0x80];
}

char unicodeToCp1251(char32_t u) {
    if (u < 0x80) {
        return static_cast<char>(u);
    }
    if (u >= 0x0410 && u <= 0x044F) {
        return static_cast<char>(0xC0 + (u - 0x0410));
    }
    // The table is searched backwards from value to index: U+20AC is found at index 8 and gives
    // byte 0x88.
    for (size_t i = 0; i < kHigh80.size(); ++i) {
        if (kHigh80[i] != 0 && kHigh80[i] == u) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

// Decodes one code point from UTF-16; advances i.
char32_t nextUtf16(std::u16string_view s, size_t& i) {
    // The caller guarantees i < s.size(). At least one unit is consumed each time, which is what
    // ends the callers' loops.
    char16_t c = s[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
        // Each half carries 10 bits: D83D DE00 gives 0x3D and 0x200, hence 0x10000 + 0xF400 +
        // 0x200 = U+1F600.
        char32_t hi = c - 0xD800;
        char32_t lo = s[i++] - 0xDC00;
        return 0x10000 + (hi << 10) + lo;
    }
    // A surrogate without its partner is replaced alone; the unit after it is left for the next
    // call.
    if (c >= 0xD800 && c <= 0xDFFF) {
        return 0xFFFD;
    }
    return c;
}

// Decodes one code point from UTF-8; advances i; malformed input gives U+FFFD.
char32_t nextUtf8(std::string_view s, size_t& i) {
    auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) {
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    // The smallest code point that needs this sequence length, used below to refuse overlong
    // forms.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1; cp = b0 & 0x1F; min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2; cp = b0 & 0x0F; min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3; cp = b0 & 0x07; min = 0x10000;
    } else {
        return 0xFFFD;
    }
    for (int k = 0; k < extra; ++k) {
        // The offending byte is not consumed, so it starts the next code point: E2 41 gives U+FFFD
        // and then 'A'.
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    // C0 80 decodes to 0, below the minimum 0x80, and ED A0 80 to the surrogate D800; both are
    // refused after the whole sequence has been consumed.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0xFFFD;
    }
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Six payload bits go into each trailing byte: U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // Leaves a 20-bit value to split in halves: U+1F600 becomes 0xF600, giving D83D and DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

} // namespace

std::string utf16ToCp1251(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        out += unicodeToCp1251(nextUtf16(text, i));
    }
    return out;
}

std::u16string cp1251ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += static_cast<char16_t>(c);
        } else {
            char16_t u = highToUnicode(c);
            // Byte 0x98 is the unused entry and takes this path.
            out += u ? u : u'\uFFFD';
        }
    }
    return out;
}

std::string utf8ToCp1251(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        out += unicodeToCp1251(nextUtf8(text, i));
    }
    return out;
}

std::string cp1251ToUtf8(std::string_view text) {
    std::string out;
    // Only a starting capacity: characters such as U+20AC need three bytes, and the string then
    // grows.
    out.reserve(text.size() * 2);
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            char16_t u = highToUnicode(c);
            appendUtf8(out, u ? u : 0xFFFD);
        }
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        appendUtf16(out, nextUtf8(text, i));
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (size_t i = 0; i < text.size();) {
        appendUtf8(out, nextUtf16(text, i));
    }
    return out;
}

} // namespace platform
