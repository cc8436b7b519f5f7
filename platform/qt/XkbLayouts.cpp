/*
 * Splits a symbols name into parts at each plus sign and files every layout part under its group,
 * then answers questions about the resulting codes. A part has the form name(variant):group, with
 * the variant and group optional. Parts that name no layout are dropped, so group positions come
 * only from real layouts.
 */
#include "platform/qt/XkbLayouts.h"

#include <array>
#include <utility>

namespace keyboard {
namespace {

// Parts of a symbols name that add keys to every group instead of naming a layout.
constexpr std::array<std::string_view, 22> kNotLayouts = {
    "pc", "inet", "group", "level3", "level5", "compose", "terminate", "ctrl", "altwin",
    "capslock", "eurosign", "keypad", "kpdl", "nbsp", "lv3", "shift", "caps", "srvr_ctrl",
    "evdev", "aliases", "japan", "grp"};

bool isLayoutPart(std::string_view name) {
    for (std::string_view other : kNotLayouts) {
        if (name == other) {
            return false;
        }
    }
    return !name.empty();
}

} // namespace

// For "pc+us+ua:2+inet(evdev)", pc is dropped, us has no number and takes group 1, ua takes group
// 2, and inet is dropped once its variant is cut off. The result is us at index 0 and ua at index
// 1.
std::vector<XkbLayout> parseXkbSymbols(std::string_view symbols) {
    std::vector<XkbLayout> layouts;
    size_t start = 0;
    // The equal case gives an empty name or a trailing plus one last empty part, which
    // isLayoutPart rejects.
    while (start <= symbols.size()) {
        size_t end = symbols.find('+', start);
        if (end == std::string_view::npos) {
            end = symbols.size();
        }
        std::string_view part = symbols.substr(start, end - start);
        // Moved on before the checks below, since a continue would otherwise repeat the same part
        // for ever.
        start = end + 1;

        size_t group = 1;
        bool explicitGroup = false;
        if (size_t colon = part.find(':'); colon != std::string_view::npos) {
            std::string_view number = part.substr(colon + 1);
            part = part.substr(0, colon);
            size_t value = 0;
            for (char c : number) {
                if (c < '0' || c > '9') {
                    // Zero fails the range check below, so a part such as "ua:2x" is dropped
                    // whole, as is one with nothing after the colon.
                    value = 0;
                    break;
                }
                value = value * 10 + static_cast<size_t>(c - '0');
            }
            if (value < 1 || value > 4) {
                continue;
            }
            group = value;
            explicitGroup = true;
        }
        std::string_view variant;
        // The group is already cut off, so "us(dvorak):2" arrives here as "us(dvorak)" and splits
        // into us and dvorak. With no closing bracket the variant runs to the end.
        if (size_t paren = part.find('('); paren != std::string_view::npos) {
            size_t close = part.find(')', paren);
            variant = part.substr(paren + 1, (close == std::string_view::npos ? part.size() : close) - paren - 1);
            part = part.substr(0, paren);
        }
        if (!isLayoutPart(part)) {
            continue;
        }
        // Groups skipped over become empty entries: "ua:2" alone gives an empty group 1 before ua.
        // The slot reference is taken only afterwards, as resizing can move the elements.
        if (layouts.size() < group) {
            layouts.resize(group);
        }
        XkbLayout& slot = layouts[group - 1];
        // Without a group number only the first layout part names group 1.
        if (!explicitGroup && !slot.code.empty()) {
            continue;
        }
        // A numbered part replaces what the group held, so "us+ua:1" leaves ua in group 1.
        slot = {std::string(part), std::string(variant)};
    }
    return layouts;
}

uint16_t languageIdOfLayout(std::string_view code) {
    static constexpr std::pair<std::string_view, uint16_t> kTable[] = {
        {"us", 0x0409}, {"gb", 0x0809}, {"ua", 0x0422}, {"ru", 0x0419}, {"by", 0x0423},
        {"de", 0x0407}, {"fr", 0x040C}, {"pl", 0x0415}, {"cz", 0x0405}, {"sk", 0x041B},
        {"it", 0x0410}, {"es", 0x0C0A}, {"pt", 0x0816}, {"br", 0x0416}, {"nl", 0x0413},
        {"se", 0x041D}, {"no", 0x0414}, {"dk", 0x0406}, {"fi", 0x040B}, {"hu", 0x040E},
        {"ro", 0x0418}, {"bg", 0x0402}, {"gr", 0x0408}, {"tr", 0x041F}, {"il", 0x040D},
        {"ee", 0x0425}, {"lv", 0x0426}, {"lt", 0x0427}, {"kz", 0x043F}, {"ge", 0x0437},
        {"am", 0x042B}, {"az", 0x042C}, {"jp", 0x0411}, {"kr", 0x0412}, {"cn", 0x0804},
        {"hr", 0x041A}, {"si", 0x0424}, {"rs", 0x081A}, {"md", 0x0418}, {"ca", 0x0C0C},
    };
    // Codes must match exactly. An empty code, as in an unnamed group, matches no entry and gives
    // 0.
    for (const auto& [name, id] : kTable) {
        if (name == code) {
            return id;
        }
    }
    return 0;
}

// The result is an index from 0, the same count that X11Keyboard::lockGroup takes.
int usEnglishGroupOf(const std::vector<XkbLayout>& layouts) {
    for (size_t i = 0; i < layouts.size(); ++i) {
        if (layouts[i].code == "us" && layouts[i].variant.empty()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace keyboard
