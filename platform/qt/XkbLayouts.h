// The layout groups that an X server's keyboard map names, read from its symbols name
// ("pc+us+ua:2+inet(evdev)"), and the Windows language identifier of a layout code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keyboard {

struct XkbLayout {
    std::string code;    // "us", "ua"
    std::string variant; // "dvorak", or empty
};

// Layouts by group (index 0 is group 1); a group the name does not mention is left empty.
std::vector<XkbLayout> parseXkbSymbols(std::string_view symbols);

// Windows language identifier of a layout code; 0 for a code we do not know.
uint16_t languageIdOfLayout(std::string_view code);

// The group that types plain US English: "us" without a variant, else -1.
int usEnglishGroupOf(const std::vector<XkbLayout>& layouts);

} // namespace keyboard
