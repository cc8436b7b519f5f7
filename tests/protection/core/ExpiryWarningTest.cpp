// The warnings of a key read when the own certificate or the private key's usage period
// ends within ten days.
#include "protection/core/CertificateFacts.h"

#include <gtest/gtest.h>

namespace {

SystemTime day(uint16_t year, uint16_t month, uint16_t d, uint16_t hour = 0) {
    return SystemTime{year, month, 0, d, hour, 0, 0, 0};
}

TEST(ExpiryWarningTest, TenDaysAheadOfNow) {
    const SystemTime now = day(2026, 12, 17, 12);
    const SystemTime far = day(2030, 1, 1), soon = day(2026, 12, 27, 11),
                     edge = day(2026, 12, 27, 12);
    const char* both = "Строк чинності власного сертифіката та термін дії особистого ключа "
                       "закінчуються менше ніж за 10 днів";
    const char* certificate = "Строк чинності власного сертифіката закінчується менше ніж за 10 днів";
    const char* key = "Термін дії зчитанного особистого ключа закінчується менше ніж за 10 днів";
    struct Case {
        SystemTime notAfter;
        const SystemTime* keyEnd;
        const char* warning;
    } cases[] = {
        {far, nullptr, nullptr},       {far, &far, nullptr},      {soon, nullptr, certificate},
        {soon, &far, certificate},     {far, &soon, key},         {soon, &soon, both},
        {edge, &edge, nullptr}, // ending exactly at the limit is not before it
    };
    for (const Case& c : cases) {
        const char* warning = veldan::expiryWarning(c.notAfter, c.keyEnd, now);
        EXPECT_STREQ(warning, c.warning);
    }
}

} // namespace
