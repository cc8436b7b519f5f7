// The keyboard service: the layout groups an X server names, the language of a layout, and
// the switch to US English that puts the layout in use back when it ends.
#include "platform/qt/ScriptedKeyboard.h"
#include "platform/qt/XkbLayouts.h"

#include <gtest/gtest.h>

using namespace keyboard;

TEST(Keyboard, SymbolsNameGivesTheGroups) {
    struct Case {
        const char* symbols;
        std::vector<std::string> codes; // by group; "" for a group not named
        int us;
    };
    const Case cases[] = {
        {"pc+us+inet(evdev)", {"us"}, 0},
        {"pc+ua+us:2+inet(evdev)+group(alt_shift_toggle)", {"ua", "us"}, 1},
        {"pc+us+ua:2+ru:3+inet(evdev)", {"us", "ua", "ru"}, 0},
        {"pc+us(dvorak)+ua:2", {"us", "ua"}, -1}, // a US variant does not type plain US
        {"pc+de+us:3", {"de", "", "us"}, 2},
        {"pc+ua+us:9+inet(evdev)", {"ua"}, -1},  // no such group: ignored
        {"", {}, -1},
        {"+++", {}, -1},
        {"pc+inet(evdev)", {}, -1},
    };
    for (const Case& c : cases) {
        auto layouts = parseXkbSymbols(c.symbols);
        std::vector<std::string> codes;
        for (const auto& l : layouts) {
            codes.push_back(l.code);
        }
        EXPECT_EQ(codes, c.codes) << c.symbols;
        EXPECT_EQ(usEnglishGroupOf(layouts), c.us) << c.symbols;
    }
    EXPECT_EQ(parseXkbSymbols("pc+us(dvorak)")[0].variant, "dvorak");
}

TEST(Keyboard, LanguageOfLayout) {
    EXPECT_EQ(languageIdOfLayout("us"), 0x0409);
    EXPECT_EQ(languageIdOfLayout("ua"), 0x0422);
    EXPECT_EQ(languageIdOfLayout("ru"), 0x0419);
    EXPECT_EQ(languageIdOfLayout("xx"), 0);
}

TEST(Keyboard, UsLayoutScopeSwitchesBackOnlyWhenItSwitched) {
    ScopedScriptedKeyboard keys;
    keys->groups = {0x0422, 0x0409};
    {
        UsLayoutScope scope;
        EXPECT_TRUE(scope.switched());
        EXPECT_EQ(keys->current, 1);
    }
    EXPECT_EQ(keys->current, 0);
    keys->current = 1; // already US: nothing to do
    { UsLayoutScope scope; }
    keys->groups = {0x0422}; // no US group
    keys->current = 0;
    { UsLayoutScope scope; }
    keys->isAvailable = false;
    { UsLayoutScope scope; }
    EXPECT_EQ(keys->locked, (std::vector<int>{1, 0}));
}

TEST(Keyboard, NothingInstalledKnowsNothing) {
    EXPECT_FALSE(installed());
    EXPECT_FALSE(service().available());
    UsLayoutScope scope;
    EXPECT_FALSE(scope.switched());
}
