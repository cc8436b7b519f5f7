// The hive's text form: round trips, case rules, and a table of damaged inputs.
#include "platform/RegistryHive.h"

#include <gtest/gtest.h>

using namespace platform::registry;

TEST(RegistryHive, RoundTripKeepsTypesOrderAndSpelling) {
    Hive hive("HKEY_CURRENT_USER");
    Key& key = hive.create("Software\\Telvorn\\Sarvent\\Fendrel\\ProxyServer\\");
    key.set("ProxyUsingFlag", Value::dword(1));
    key.set("ProxyNameOrIPAddress", Value::string("проксі \"a\\b\"\nnext"));
    key.set("Blob", Value::binary({0x00, 0x7f, 0xff}));
    key.set("Empty", Value::binary({}));
    key.set("", Value::string("default"));
    std::string text = hive.serialize();

    size_t bad = 99;
    Hive back = Hive::parse("HKEY_CURRENT_USER", text, &bad);
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(back.serialize(), text);
    const Key* k = back.find("software\\TELVORN\\sarvent\\fendrel\\proxyserver");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->path, "Software\\Telvorn\\Sarvent\\Fendrel\\ProxyServer");
    ASSERT_EQ(k->values.size(), 5u);
    EXPECT_EQ(k->values[0].first, "ProxyUsingFlag");
    EXPECT_EQ(*k->find("proxynameoripaddress"), Value::string("проксі \"a\\b\"\nnext"));
    EXPECT_EQ(*k->find("BLOB"), Value::binary({0x00, 0x7f, 0xff}));
    EXPECT_EQ(*k->find("empty"), Value::binary({}));
    EXPECT_EQ(*k->find(""), Value::string("default"));
}

TEST(RegistryHive, PathsIgnoreCaseAndStrayBackslashes) {
    Hive hive("HKEY_USERS");
    hive.create("\\.DEFAULT\\\\Software\\Ключ\\");
    EXPECT_NE(hive.find(".default\\software\\КЛЮЧ"), nullptr);
    EXPECT_NE(hive.find(".DEFAULT"), nullptr); // parents exist too
    EXPECT_EQ(hive.subkeys(".default\\software"), std::vector<std::string>{"Ключ"});
    EXPECT_TRUE(hive.remove(".DEFAULT\\SOFTWARE"));
    EXPECT_EQ(hive.find(".default\\software\\ключ"), nullptr);
    EXPECT_NE(hive.find(".default"), nullptr);
}

TEST(RegistryHive, RemovingTheTopKeyRemovesEverythingBelowIt) {
    Hive hive = Hive::parse("HKEY_CURRENT_USER", "[HKEY_CURRENT_USER]\n\"A\"=dword:00000001\n"
                                                 "[HKEY_CURRENT_USER\\Software\\Key]\n");
    ASSERT_NE(hive.find(""), nullptr);
    EXPECT_TRUE(hive.remove(""));
    EXPECT_EQ(hive.find("Software\\Key"), nullptr);
    EXPECT_TRUE(hive.empty());
}

TEST(RegistryHive, ValueNamesIgnoreCaseAndKeepFirstSpelling) {
    Key key;
    key.set("CheckCRLsFlag", Value::dword(0));
    key.set("checkcrlsflag", Value::dword(1));
    ASSERT_EQ(key.values.size(), 1u);
    EXPECT_EQ(key.values[0].first, "CheckCRLsFlag");
    EXPECT_EQ(key.values[0].second.number, 1u);
    EXPECT_TRUE(key.remove("CHECKCRLSFLAG"));
    EXPECT_TRUE(key.values.empty());
}

TEST(RegistryHive, ReadsWrappedBinaryLinesOfRealExports) {
    const char* text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n"
                       "\"Long\"=hex:01,02,\\\r\n  03,04\r\n\"After\"=dword:0000000A\r\n";
    size_t bad = 0;
    Hive hive = Hive::parse("HKEY_CURRENT_USER", text, &bad);
    EXPECT_EQ(bad, 0u);
    const Key* key = hive.find("a");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(*key->find("Long"), Value::binary({1, 2, 3, 4}));
    EXPECT_EQ(*key->find("After"), Value::dword(10));
}

// Each damaged line is skipped on its own; the good value after it survives.
TEST(RegistryHive, DamagedLinesAreSkippedOneByOne) {
    struct Case {
        const char* line;
    } cases[] = {
        {"\"Unterminated=\"x"},
        {"\"Name\"=\"unterminated"},
        {"\"Name\"=\"text\" trailing"},
        {"\"Name\"=dword:"},
        {"\"Name\"=dword:123456789"},
        {"\"Name\"=dword:12g4"},
        {"\"Name\"=hex:1"},
        {"\"Name\"=hex:01,,02"},
        {"\"Name\"=hex:01,"},
        {"\"Name\"=hex(7):00,00"},
        {"\"Name\""},
        {"\"Name\"=-"},
        {"Name=\"x\""},
        {"\"Name\"=\"ends in escape\\"},
        {"[HKEY_CURRENT_USER\\Broken"},
    };
    for (const auto& c : cases) {
        std::string text = std::string("[HKEY_CURRENT_USER\\K]\n") + c.line + "\n\"Good\"=dword:1\n";
        size_t bad = 0;
        Hive hive = Hive::parse("HKEY_CURRENT_USER", text, &bad);
        // A broken key header also orphans the value after it.
        EXPECT_EQ(bad, c.line[0] == '[' ? 2u : 1u) << c.line;
        const Key* key = hive.find("K");
        ASSERT_NE(key, nullptr) << c.line;
        EXPECT_EQ(key->find("Name"), nullptr) << c.line;
        if (c.line[0] != '[') {
            EXPECT_NE(key->find("Good"), nullptr) << c.line;
        }
    }
}

TEST(RegistryHive, KeysOfAnotherRootAndValuesBeforeAnyKeyAreIgnored) {
    const char* text = "\"Orphan\"=dword:1\n[HKEY_LOCAL_MACHINE\\Other]\n\"V\"=dword:2\n"
                       "[HKEY_CURRENT_USER\\Mine]\n\"V\"=dword:3\n";
    size_t bad = 0;
    Hive hive = Hive::parse("HKEY_CURRENT_USER", text, &bad);
    EXPECT_EQ(bad, 2u);
    EXPECT_EQ(hive.find("Other"), nullptr);
    EXPECT_EQ(hive.find("Mine")->find("V")->number, 3u);
}

TEST(RegistryHive, LineBreaksInKeyNamesCannotSplitTheFile) {
    Hive hive("HKEY_CURRENT_USER");
    hive.create("A\nB\r").set("V", Value::dword(1));
    size_t bad = 0;
    Hive back = Hive::parse("HKEY_CURRENT_USER", hive.serialize(), &bad);
    EXPECT_EQ(bad, 0u);
    ASSERT_NE(back.find("A B "), nullptr);
    EXPECT_EQ(*back.find("A B ")->find("V"), Value::dword(1));
}
