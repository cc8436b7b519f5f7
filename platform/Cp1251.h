// Windows-1251 text, the one 8-bit code page of the system. Conversion is done here by a
// table, never through the locale, so the result is the same on every machine.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Characters that have no place in Windows-1251 become '?'.
std::string utf16ToCp1251(std::u16string_view text);
std::u16string cp1251ToUtf16(std::string_view text);
std::string utf8ToCp1251(std::string_view text);
std::string cp1251ToUtf8(std::string_view text);

// UTF-8 <-> UTF-16 without a locale; malformed UTF-8 sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

} // namespace platform
