// The system's revocation numbering and its texts as tables: reason codes to (type, kind),
// the reason texts, the status and reason texts of (type, kind), and CRL numbers as
// serials.
#include "RevocationFixture.h"

#include "protection/engine/EngineRevocation.h"

#include "platform/Cp1251.h"

#include <cstring>

namespace revocation {
namespace {

// Each test calls the engine functions with a null first argument and compares what they write
// into the caller's buffers with a table row. Expected texts are written in UTF-8 and go through
// this helper first, because the engine fills its buffers with CP1251 bytes and the comparison is
// byte for byte.
std::string cp1251(const char* utf8) { return platform::utf8ToCp1251(utf8); }

TEST(RevocationTexts, ReasonCodesMapToTypeAndKind) {
    const struct {
        int32_t reason, type, kind;
    } cases[] = {{0, 2, 1}, {1, 2, 3}, {2, 2, 2}, {3, 2, 4}, {4, 2, 1}, {5, 2, 1},
                 {6, 3, 1}, {7, 2, 1}, {8, 4, 1}, {9, 2, 1}, {10, 2, 1}, {-1, 2, 1}};
    for (const auto& c : cases) {
        int32_t type = 0;
        int32_t kind = 0;
        // The result is 1 even for -1, so a caller can't tell an unlisted code by it; such codes
        // come out as (2, 1), the same as code 0.
        EXPECT_EQ(veldan::engine::ReasonToStatus(nullptr, c.reason, &type, &kind), 1);
        EXPECT_EQ(type, c.type) << c.reason;
        EXPECT_EQ(kind, c.kind) << c.reason;
    }
}

TEST(RevocationTexts, ReasonAndStatusTexts) {
    const struct {
        int32_t reason;
        const char* text;
    } reasons[] = {{1, "Компрометація ос. ключа"}, {2, "Компрометація ос. ключа ЦСК"},
                   {3, "Зміна даних про власника"}, {6, "Блокування"}, {8, "Поновлення"},
                   {0, "Не визначена"}, {5, "Не визначена"}, {99, "Не визначена"}};
    for (const auto& c : reasons) {
        char text[VD_ENGINE_TEXT_SIZE];
        veldan::engine::RevocationReasonText(nullptr, c.reason, text);
        EXPECT_EQ(std::string(text), cp1251(c.text)) << c.reason;
    }
    // A specific reason text goes with type 2 only: kind 1 reads "Блокування" with no reason under
    // type 3, but an undetermined reason under type 2.
    const struct {
        int32_t type, kind;
        const char* status;
        const char* reason;
    } statuses[] = {
        {1, 3, "", ""},
        {2, 2, "Скасування", "Компрометація ос. ключа ЦСК"},
        {2, 3, "Скасування", "Компрометація ос. ключа"},
        {2, 4, "Скасування", "Зміна даних про власника"},
        {2, 5, "Скасування", "Завершений строк чинності"},
        {2, 1, "Скасування", "Не визначена"},
        {3, 1, "Блокування", "Відсутня"},
        {4, 1, "Поновлення", "Відсутня"},
        {7, 0, "Не визначений", "Відсутня"},
    };
    for (const auto& c : statuses) {
        // Both buffers start as "x" so that the {1, 3} row proves empty strings are written, not
        // that the buffers were left alone.
        char status[VD_ENGINE_TEXT_SIZE] = "x";
        char reason[VD_ENGINE_TEXT_SIZE] = "x";
        veldan::engine::RevocationTexts(nullptr, c.type, c.kind, status, reason);
        EXPECT_EQ(std::string(status), cp1251(c.status)) << c.type << "/" << c.kind;
        EXPECT_EQ(std::string(reason), cp1251(c.reason)) << c.type << "/" << c.kind;
    }
}

TEST(RevocationTexts, NumbersBecomeSerials) {
    uint8_t serial[20];
    // The 0xEE fill shows that the 16 leading bytes are really set to zero. The number sits
    // big-endian at the end: 0x01020304 gives 1, 2, 3, 4 in bytes 16 to 19.
    std::memset(serial, 0xEE, sizeof serial);
    EXPECT_EQ(veldan::engine::NumberToSerial(nullptr, 0x01020304u, serial), 1);
    const uint8_t expected[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(serial, expected, 20), 0);
}

} // namespace
} // namespace revocation
