// The hive's text form: round trips, case rules, what it keeps without understanding it,
// and its limits.
#include "platform/RegistryHive.h"

#include <gtest/gtest.h>

using namespace platform::registry;

namespace {

// Parses text as the current user's hive. A refusal is recorded as a test failure with the
// reader's message, and an empty hive is returned so that the caller can go on without touching an
// empty result.
Hive parsed(std::string_view text, size_t* unread = nullptr) {
    std::string error;
    auto hive = Hive::parse("HKEY_CURRENT_USER", text, &error, unread);
    EXPECT_TRUE(hive) << error;
    return hive ? std::move(*hive) : Hive("HKEY_CURRENT_USER");
}

} // namespace

TEST(RegistryHive, RoundTripKeepsTypesOrderAndSpelling) {
    Hive hive("HKEY_CURRENT_USER");
    Key& key = hive.create("Software\\Telvorn\\Sarvent\\Fendrel\\ProxyServer\\");
    key.set("ProxyUsingFlag", Value::dword(1));
    // The text holds a quote, a backslash, a line break and Cyrillic letters, so the written form
    // has to escape it and the reader has to undo that exactly.
    key.set("ProxyNameOrIPAddress", Value::string("проксі \"a\\b\"\nnext"));
    key.set("Blob", Value::binary({0x00, 0x7f, 0xff}));
    key.set("Empty", Value::binary({}));
    // The empty name is the key's default value; it is stored and found like a named one.
    key.set("", Value::string("default"));
    std::string text = hive.serialize();

    // Starts at 99 so that the check for 0 proves the reader has set it.
    size_t bad = 99;
    Hive back = parsed(text, &bad);
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(back.serialize(), text);
    // The lookup differs from the created path in case and lacks its final backslash, yet the key
    // keeps the spelling it was created with.
    const Key* k = back.find("software\\TELVORN\\sarvent\\fendrel\\proxyserver");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->name, "ProxyServer");
    ASSERT_EQ(k->values().size(), 5u);
    EXPECT_EQ(k->values()[0].first, "ProxyUsingFlag");
    EXPECT_EQ(*k->find("proxynameoripaddress"), Value::string("проксі \"a\\b\"\nnext"));
    EXPECT_EQ(*k->find("BLOB"), Value::binary({0x00, 0x7f, 0xff}));
    EXPECT_EQ(*k->find("empty"), Value::binary({}));
    EXPECT_EQ(*k->find(""), Value::string("default"));
}

TEST(RegistryHive, PathsIgnoreCaseAndStrayBackslashes) {
    Hive hive("HKEY_USERS");
    // Leading, doubled and trailing backslashes add no empty levels: this makes just .DEFAULT,
    // Software and Ключ. Case is ignored for Cyrillic names as well as for ASCII.
    hive.create("\\.DEFAULT\\\\Software\\Ключ\\");
    EXPECT_NE(hive.find(".default\\software\\КЛЮЧ"), nullptr);
    EXPECT_NE(hive.find(".DEFAULT"), nullptr); // parents exist too
    EXPECT_EQ(hive.subkeys(".default\\software"), std::vector<std::string>{"Ключ"});
    // Removing a key takes its subkeys with it but leaves its parent in place.
    EXPECT_TRUE(hive.remove(".DEFAULT\\SOFTWARE"));
    EXPECT_EQ(hive.find(".default\\software\\ключ"), nullptr);
    EXPECT_NE(hive.find(".default"), nullptr);
}

TEST(RegistryHive, RemovingTheTopKeyRemovesEverythingBelowIt) {
    Hive hive = parsed("[HKEY_CURRENT_USER]\n\"A\"=dword:00000001\n"
                       "[HKEY_CURRENT_USER\\Software\\Key]\n");
    // The empty path stands for the top key itself, which can hold values of its own.
    ASSERT_NE(hive.find(""), nullptr);
    EXPECT_TRUE(hive.remove(""));
    EXPECT_EQ(hive.find("Software\\Key"), nullptr);
    EXPECT_TRUE(hive.empty());
}

TEST(RegistryHive, ValueNamesIgnoreCaseAndKeepFirstSpelling) {
    Key key;
    key.set("CheckCRLsFlag", Value::dword(0));
    // The second set finds the first entry despite the other case and replaces only its data, so
    // one value remains, with the old name and the number 1.
    key.set("checkcrlsflag", Value::dword(1));
    ASSERT_EQ(key.values().size(), 1u);
    EXPECT_EQ(key.values()[0].first, "CheckCRLsFlag");
    EXPECT_EQ(key.values()[0].second.number, 1u);
    EXPECT_TRUE(key.remove("CHECKCRLSFLAG"));
    EXPECT_TRUE(key.values().empty());
}

TEST(RegistryHive, ReadsWrappedBinaryLinesOfRealExports) {
    // The text has the older REGEDIT4 header, CRLF line ends and a value wrapped by a final
    // backslash. The reader must join the two lines and drop the indent to get 1, 2, 3, 4, and
    // must still read the next value, where 0000000A is 10.
    const char* text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n"
                       "\"Long\"=hex:01,02,\\\r\n  03,04\r\n\"After\"=dword:0000000A\r\n";
    size_t bad = 0;
    Hive hive = parsed(text, &bad);
    EXPECT_EQ(bad, 0u);
    const Key* key = hive.find("a");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(*key->find("Long"), Value::binary({1, 2, 3, 4}));
    EXPECT_EQ(*key->find("After"), Value::dword(10));
}

// Each line the reader cannot read stays in its key as written, and the good value after
// it is read; a write of another value keeps it where it stood.
TEST(RegistryHive, UnreadableLinesAndUnknownTypesAreKeptAsWritten) {
    struct Case {
        const char* lines;
        bool named; // kept as the value "Name" of an unknown kind
    } cases[] = {
        {"\"Unterminated=\"x", false},
        {"\"Name\"=\"unterminated", true},
        {"\"Name\"=\"text\" trailing", true},
        {"\"Name\"=dword:", true},
        {"\"Name\"=dword:123456789", true},
        {"\"Name\"=dword:12g4", true},
        {"\"Name\"=hex:1", true},
        {"\"Name\"=hex:01,,02", true},
        {"\"Name\"=hex:01,", true},
        {"\"Name\"=hex(2):25,00,41,00,00,00", true},
        {"\"Name\"=hex(7):41,00,00,00,\\\n  42,00,00,00,00,00", true},
        {"\"Name\"=hex(b):01,00,00,00,00,00,00,00", true},
        {"\"Name\"=hex(0):", true},
        {"\"Name\"=-", true},
        {"\"Name\"", false},
        {"Name=\"x\"", false},
        {"; a comment", false},
        {"\"Name\"=\"ends in escape\\", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        // The line under test stands between two good values, so the test sees both that reading
        // goes on after it and that it keeps its place when written.
        const std::string text = std::string("[HKEY_CURRENT_USER\\K]\n\"Before\"=dword:1\n") +
                                 c.lines + "\n\"Good\"=dword:2\n";
        Hive hive = parsed(text);
        Key* key = hive.find("K");
        ASSERT_NE(key, nullptr);
        const Value* name = key->find("Name");
        if (c.named) {
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(name->type, ValueType::Unknown);
        } else {
            // Without a readable name followed by an equals sign there is no value to look up; the
            // line is kept only as text.
            EXPECT_EQ(name, nullptr);
        }
        EXPECT_EQ(*key->find("Good"), Value::dword(2));
        key->set("Added", Value::string("new"));
        // Good already exists and is changed where it stands, while Added is new and goes to the
        // end of the key.
        key->set("Good", Value::dword(3));
        const std::string written = hive.serialize();
        // Values that were understood are written in the standard form, so dword:1 becomes
        // dword:00000001. The unread line must come back character for character, including its
        // second line where it is wrapped.
        EXPECT_NE(written.find(std::string("\"Before\"=dword:00000001\n") + c.lines +
                               "\n\"Good\"=dword:00000003\n\"Added\"=\"new\"\n"),
                  std::string::npos)
            << written;
        // And it reads back the same.
        EXPECT_EQ(parsed(written).serialize(), written);
    }
}

// A wrapped value cut short by the end of the file must not swallow what a later write puts
// after it.
TEST(RegistryHive, AValueEndingInABackslashDoesNotSwallowTheNextLine) {
    // The text stops right after the backslash, with neither a line break nor the promised next
    // line.
    Hive hive = parsed("[HKEY_CURRENT_USER\\K]\n\"Cut\"=hex(7):41,00,\\");
    hive.find("K")->set("After", Value::dword(1));
    Hive back = parsed(hive.serialize());
    ASSERT_NE(back.find("K")->find("After"), nullptr);
    EXPECT_EQ(*back.find("K")->find("After"), Value::dword(1));
    EXPECT_EQ(back.serialize(), hive.serialize());
}

TEST(RegistryHive, KeysOfAnotherRootAndLinesBeforeAnyKeyAreKept) {
    const char* text = "\"Orphan\"=dword:1\n[HKEY_LOCAL_MACHINE\\Other]\n\"V\"=dword:2\n"
                       "[HKEY_CURRENT_USER\\Mine]\n\"V\"=dword:3\n[HKEY_CURRENT_USER\\Broken\n"
                       "\"W\"=dword:4\n";
    size_t bad = 0;
    Hive hive = parsed(text, &bad);
    // The count is 3 although five lines lie outside a readable key of this root, so it is not the
    // number of lines kept.
    EXPECT_EQ(bad, 3u);
    EXPECT_EQ(hive.find("Other"), nullptr);
    EXPECT_EQ(hive.find("Mine")->find("V")->number, 3u);
    // The hive is changed before it is written, so the kept lines have to survive a real edit and
    // not just a copy of the input.
    hive.create("Mine").set("New", Value::dword(5));
    const std::string written = hive.serialize();
    for (const char* kept : {"\n\"Orphan\"=dword:1\n", "\n[HKEY_LOCAL_MACHINE\\Other]\n\"V\"=dword:2\n",
                             "\n[HKEY_CURRENT_USER\\Broken\n\"W\"=dword:4\n"}) {
        EXPECT_NE(written.find(kept), std::string::npos) << kept << "\n" << written;
    }
    EXPECT_EQ(parsed(written).serialize(), written);
}

// Keys are held once: a deep key stores its own name, not every parent's path again, and
// the text of many deep branches is no larger than what was read.
TEST(RegistryHive, DeepBranchesCostTheirOwnSizeOnly) {
    std::string deep;
    // The loop adds 511 levels and the branch letter is one more, which puts the deepest key
    // exactly at the limit of 512.
    for (size_t level = 1; level < kMaxKeyDepth; ++level) {
        deep += "\\k";
    }
    std::string text = "Windows Registry Editor Version 5.00\n";
    for (char branch = 'a'; branch <= 'z'; ++branch) {
        text += std::string("\n[HKEY_CURRENT_USER\\") + branch + deep + "]\n\"V\"=dword:00000001\n";
    }
    Hive hive = parsed(text);
    EXPECT_EQ(hive.depth(), kMaxKeyDepth);
    const std::string written = hive.serialize();
    // The input names only the deepest key of each branch. Equal output therefore shows that
    // parents without values get no header line of their own.
    EXPECT_EQ(written, text);
    EXPECT_EQ(hive.subkeys("").size(), 26u);
}

TEST(RegistryHive, LimitsRefuseAHostileHiveWithAClearError) {
    // Builds a key header with n levels below the root; the root itself does not count, so 512 is
    // accepted and 513 is refused.
    auto levels = [](size_t n) {
        std::string path = "[HKEY_CURRENT_USER";
        for (size_t i = 0; i < n; ++i) {
            path += "\\a";
        }
        return path + "]\n";
    };
    std::string error;
    EXPECT_TRUE(Hive::parse("HKEY_CURRENT_USER", levels(kMaxKeyDepth), &error)) << error;
    // 40 KB of one key 20000 levels deep.
    for (size_t n : {kMaxKeyDepth + 1, size_t(20000)}) {
        error.clear();
        EXPECT_FALSE(Hive::parse("HKEY_CURRENT_USER", "\"A\"=dword:1\n" + levels(n), &error));
        EXPECT_NE(error.find("line 2 is deeper than 512 levels"), std::string::npos) << error;
    }
    error.clear();
    // One byte over the size limit. The text is a single comment line, so only its size can be the
    // reason for the refusal.
    EXPECT_FALSE(Hive::parse("HKEY_CURRENT_USER", std::string(kMaxHiveFileSize + 1, ';'), &error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;

    Hive hive("HKEY_CURRENT_USER");
    // The whole header line serves as a path here, so its first part counts as a level too: 514 in
    // all. Unlike parse, create reports the limit by throwing.
    EXPECT_THROW(hive.create(levels(kMaxKeyDepth + 1)), std::length_error);
}

TEST(RegistryHive, LineBreaksInKeyNamesCannotSplitTheFile) {
    Hive hive("HKEY_CURRENT_USER");
    // Written as they are, the breaks would cut the key's header line in two. Each comes back as
    // one space, so "A\nB\r" is found as "A B " with its value.
    hive.create("A\nB\r").set("V", Value::dword(1));
    size_t bad = 0;
    Hive back = parsed(hive.serialize(), &bad);
    EXPECT_EQ(bad, 0u);
    ASSERT_NE(back.find("A B "), nullptr);
    EXPECT_EQ(*back.find("A B ")->find("V"), Value::dword(1));
}
