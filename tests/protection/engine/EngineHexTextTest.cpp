// Hexadecimal forms and the Ukrainian texts of the engine, as tables; the registry's
// extended key usages through the registry stand-in.
#include "protection/engine/PkiEngine.h"

#include "platform/Cp1251.h"
#include "platform/RegistryStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The literals in this source are UTF-8 while the engine writes its texts in CP1251, so a
// Ukrainian expectation has to pass through this conversion before it is compared. Pure ASCII
// texts may be compared directly, since both encodings agree there.
std::string cp(const char* utf8) { return platform::utf8ToCp1251(utf8); }

// Gives each test an engine of its own. The members are initialised in declaration order, so
// engine has to stay above ops, which is bound through engine->Ops.
class EngineHexText : public ::testing::Test {
protected:
    std::unique_ptr<PkiEngine> engine = veldan::engine::create();
    const PkiEngineOps& ops = *engine->Ops;
};

// Right-aligns the given bytes in a 20-byte serial: {0x01, 0x02} becomes 18 zero bytes followed by
// 01 02. The tail may hold at most 20 bytes, because the subtraction is unsigned and would wrap to
// a huge size.
std::vector<uint8_t> serialOf(std::initializer_list<uint8_t> tail) {
    std::vector<uint8_t> s(20 - tail.size(), 0);
    s.insert(s.end(), tail);
    return s;
}

} // namespace

// Serials print without their leading zero bytes and are read back right-aligned, whereas key
// identifiers print at full width.
TEST_F(EngineHexText, SerialsAndKeyIdentifiers) {
    char text[VD_ENGINE_SERIAL_HEX_SIZE];
    // An all-zero serial still prints one byte, so the text is never empty here.
    ops.SerialToHex(engine.get(), serialOf({}).data(), 0, text);
    EXPECT_STREQ(text, "00");
    ops.SerialToHex(engine.get(), serialOf({0x01, 0x02}).data(), 0, text);
    EXPECT_STREQ(text, "0102");
    // The flag puts a space after each byte, including the last one; HexToSerial below has to
    // accept that trailing space.
    ops.SerialToHex(engine.get(), serialOf({0x01, 0x02}).data(), 1, text);
    EXPECT_STREQ(text, "01 02 ");
    // No byte can be dropped here, so the spaced form reaches its full length: 20 bytes times 3
    // characters is 60, plus the terminator.
    std::vector<uint8_t> full(20, 0xAB);
    ops.SerialToHex(engine.get(), full.data(), 1, text);
    EXPECT_EQ(std::strlen(text), 60u);

    struct Case {
        const char* text;
        std::vector<uint8_t> serial;
    } cases[] = {
        {"0102", serialOf({0x01, 0x02})},
        {"01 02 ", serialOf({0x01, 0x02})},
        {"01 02", serialOf({0x01, 0x02})},
        {"A", serialOf({0x0A})},         // a leading single digit is a byte of its own
        {"ABC", serialOf({0x0A, 0xBC})},
        {"abcdef", serialOf({0xAB, 0xCD, 0xEF})},
        {"", serialOf({})},
        {"0102030405060708090A0B0C0D0E0F101112131415", [] {
             // Builds 0x02 to 0x15, which is 20 bytes. The text holds 21, so its first byte, 01,
             // is the one that falls away.
             std::vector<uint8_t> s;
             for (uint8_t i = 2; i <= 0x15; ++i) s.push_back(i);
             return s;
         }()}, // longer than 20 bytes: the last 20 are kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t serial[20];
        // The filler makes stale bytes visible: HexToSerial has to write the leading zeros itself,
        // even for the empty text.
        std::memset(serial, 0xEE, sizeof serial);
        ASSERT_EQ(ops.HexToSerial(engine.get(), c.text, serial), 1);
        EXPECT_EQ(std::vector<uint8_t>(serial, serial + 20), c.serial);
    }

    uint8_t keyId[32];
    // Unlike the serial parser, this one refuses an odd run of 63 digits instead of taking the
    // first digit as a byte.
    EXPECT_EQ(ops.HexToKeyId(engine.get(), std::string(63, 'A').c_str(), keyId), 0);
    // A short identifier is accepted and right-aligned: its two bytes land at 30 and 31 and the
    // front is filled with zeros. Digits of either case count.
    ASSERT_EQ(ops.HexToKeyId(engine.get(), "0aFF", keyId), 1);
    EXPECT_EQ(keyId[30], 0x0A);
    EXPECT_EQ(keyId[31], 0xFF);
    EXPECT_EQ(keyId[0], 0);
    char hex[VD_ENGINE_KEY_ID_HEX_SIZE];
    ops.KeyIdToHex(engine.get(), keyId, 1, hex);
    // Leading zeros are kept: 32 bytes times 3 characters is 96, so the last two bytes start at
    // 90. Without spaces the text has 64 characters and they start at 60.
    EXPECT_EQ(std::strlen(hex), 96u);
    EXPECT_EQ(std::string(hex).substr(90), "0A FF ");
    ops.KeyIdToHex(engine.get(), keyId, 0, hex);
    EXPECT_EQ(std::string(hex).substr(60), "0AFF");
}

TEST_F(EngineHexText, HexPairsAndBytes) {
    // The first character is the low half of the byte and the second the high half, so 'F', 'A'
    // gives 0xAF. A character that is no hex digit counts as zero in its own half only: '5', 'x'
    // gives 0x05.
    struct Case {
        char low;
        char high;
        uint8_t byte;
    } cases[] = {{'F', 'A', 0xAF}, {'f', 'a', 0xAF}, {'0', '9', 0x90},
                 {'5', 'x', 0x05}, {'x', '5', 0x50}, {'x', 'y', 0x00}};
    for (const Case& c : cases) {
        EXPECT_EQ(ops.HexPairToByte(engine.get(), c.low, c.high), c.byte) << c.low << c.high;
    }
    uint8_t data[] = {0x12, 0x34, 0x56};
    char out[16] = "unchanged";
    // With a byte count of zero the next argument gives the size in bits: 12 bits round up to two
    // bytes, so 0x56 is not printed.
    ops.BytesToHex(engine.get(), data, 0, 12, 0, out);
    EXPECT_STREQ(out, "1234");
    ops.BytesToHex(engine.get(), data, 3, 0, 1, out);
    EXPECT_STREQ(out, "12 34 56 ");
    // When both sizes are zero the buffer is left alone, without even a terminator. A caller that
    // prints the result must initialise the buffer first.
    std::strcpy(out, "unchanged");
    ops.BytesToHex(engine.get(), data, 0, 0, 0, out);
    EXPECT_STREQ(out, "unchanged");
}

TEST_F(EngineHexText, KeyUsagePolicyAndOwnerTexts) {
    char text[VD_ENGINE_TEXT_SIZE];
    // Each bit of the mask selects one name, joined by a comma and a space in rising bit order:
    // 0x11 has bits 0 and 4 and yields the first and the fifth of the seven names that 0x7F lists.
    ops.KeyUsageText(engine.get(), 0x11, text);
    EXPECT_EQ(text, cp("ЕЦП, Протоколи розподілу ключів"));
    ops.KeyUsageText(engine.get(), 0, text);
    EXPECT_STREQ(text, "");
    ops.KeyUsageText(engine.get(), 0x7F, text);
    EXPECT_EQ(text, cp("ЕЦП, Неспростовність, Шифрування ключів, Шифрування даних, "
                       "Протоколи розподілу ключів, Підпис сертифікатів, Підпис СВС"));
    ops.PolicyText(engine.get(), "1.2.804.2.1.1.1.2.2", text);
    EXPECT_EQ(text, cp("Правила посиленої сертифікації"));
    ops.PolicyText(engine.get(), "1.2.3", text);
    EXPECT_STREQ(text, "1.2.3");

    // The lower flag changes only the first letter of a text, and an abbreviation such as OCSP
    // keeps its capitals. Types 1 and 4 are named even with subtypes 7 and 9. Picture 0 does not
    // by itself mean an undefined subject, since type 2 with subtype 0 has it too.
    struct Case {
        int32_t type;
        int32_t subtype;
        int32_t lower;
        const char* text;
        int32_t picture;
    } cases[] = {
        {1, 7, 0, "ЦСК", 1},
        {2, 0, 0, "Сервер ЦСК", 0},
        {2, 1, 1, "сервер обробки запитів", 2},
        {2, 2, 0, "TSP-сервер", 3},
        {2, 3, 1, "OCSP-сервер", 4},
        {2, 4, 0, "DVCS-сервер", 4},
        {2, 5, 0, "Не визначений", 0},
        {3, 1, 0, "Адміністратор реєстрації", 5},
        {3, 2, 1, "віддалений адміністратор реєстрації", 5},
        {3, 3, 1, "не визначений", 0},
        {4, 9, 0, "Користувач ЦСК", 6},
        {5, 0, 0, "Не визначений", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects -1, so a call that fails to set the picture is noticed.
        int32_t picture = -1;
        ops.SubjectTypeText(engine.get(), c.type, c.subtype, text, &picture, c.lower);
        EXPECT_EQ(text, cp(c.text));
        EXPECT_EQ(picture, c.picture);
    }
}

TEST_F(EngineHexText, ExtendedKeyUsageTextsAndLists) {
    char folder[] = "/tmp/engine-registry-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("TARNEYA_CONFIG_DIR", folder, 1);
    const std::string arc = OST_VENDOR_ARC;
    char text[VD_ENGINE_TEXT_SIZE];
    struct Case {
        std::string oid;
        const char* text;
    } cases[] = {
        {"1.3.6.1.5.5.7.3.8", "Формування позначок часу"},
        {"1.3.6.1.5.5.7.3.9", "Підпис OCSP-відповідей"},
        {"1.3.6.1.5.5.7.3.10", "Підпис DVCS-відповідей"},
        {arc + ".1.1.8.1", "Обробка управляючих повідомлень"},
        {arc + ".1.1.8.2", "Адміністратор реєстрації"},
        {"1.2.804.2.1.1.1.3.9", "Цифрова печатка"},
        {"1.9.9", "1.9.9"}, // nobody knows it: the OID itself
    };
    for (const Case& c : cases) {
        ops.ExtKeyUsageText(engine.get(), c.oid.c_str(), text);
        EXPECT_EQ(text, cp(c.text)) << c.oid;
    }

    char list[VD_ENGINE_LIST_SIZE];
    EXPECT_EQ(ops.RegistryExtKeyUsages(engine.get(), 4, 0, list), 0); // no key yet
    // The two keys differ in root as well as in name: the Fusr key is written under CurrentUser,
    // the CA key under LocalMachine.
    const std::string user = "SOFTWARE\\Telvorn\\Sarvent\\Common\\OIDs\\ExtKeyUsages\\Fusr\\";
    const std::string ca = "SOFTWARE\\Telvorn\\Sarvent\\Common\\OIDs\\ExtKeyUsages\\CA\\";
    using platform::registry::Root;
    using platform::registry::Value;
    // The number among the strings checks that values are filtered by type, both in the single
    // lookup and in the list.
    ASSERT_TRUE(platform::registry::writeValues(
        Root::CurrentUser, user,
        {{"1.9.9", Value::string("Звітність")}, {"1.9.10", Value::dword(1)}, {"1.9.11", Value::string("Інше")}}));
    ASSERT_TRUE(platform::registry::writeValues(Root::LocalMachine, ca,
                                                {{"1.9.12", Value::string("Служба")}}));
    // The same OID came back as bare text in the table above; now the registry supplies its name.
    // The call takes no subject type, so it has to find entries of both keys.
    ops.ExtKeyUsageText(engine.get(), "1.9.9", text);
    EXPECT_EQ(text, cp("Звітність"));
    ops.ExtKeyUsageText(engine.get(), "1.9.12", text);
    EXPECT_EQ(text, cp("Служба"));
    EXPECT_EQ(ops.RegistryExtKeyUsageText(engine.get(), 4, 0, "1.9.10", text), 0); // no REG_SZ
    // The name exists for type 4 only; type 2 does not see it.
    EXPECT_EQ(ops.RegistryExtKeyUsageText(engine.get(), 2, 0, "1.9.9", text), 0);
    ASSERT_EQ(ops.RegistryExtKeyUsages(engine.get(), 4, 0, list), 1);
    // A list is a run of terminated strings closed by one more zero byte, here 6 + 7 + 1 = 14
    // bytes. The comparison passes the length explicitly, because a plain C string would end after
    // the first OID.
    std::string userList = std::string("1.9.9") + '\0' + "1.9.11" + '\0' + '\0';
    EXPECT_EQ(std::string(list, userList.size()), userList);

    ASSERT_EQ(ops.DefaultExtKeyUsages(engine.get(), 4, 0, list), 1);
    // The OID has 19 characters; its terminator and the closing zero make 21 bytes.
    EXPECT_EQ(std::string(list, 21), std::string("1.2.804.2.1.1.1.3.9\0", 20) + '\0');
    ASSERT_EQ(ops.DefaultExtKeyUsages(engine.get(), 1, 0, list), 1);
    std::string expected = std::string("1.3.6.1.5.5.7.3.8") + '\0' + "1.3.6.1.5.5.7.3.9" + '\0' +
                           "1.3.6.1.5.5.7.3.10" + '\0' + arc + ".1.1.8.1" + '\0' + '\0';
    EXPECT_EQ(std::string(list, expected.size()), expected);
    // A type without defaults returns 0 rather than success with an empty list.
    EXPECT_EQ(ops.DefaultExtKeyUsages(engine.get(), 2, 0, list), 0);
    std::filesystem::remove_all(folder);
    // The environment belongs to the whole process, so the variable must not outlive this test.
    unsetenv("TARNEYA_CONFIG_DIR");
}
