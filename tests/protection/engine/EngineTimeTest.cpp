// The engine's time comparisons and the fixed summer-time rule, as tables.
#include "TimeOf.h"
#include "protection/engine/PkiEngine.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Leaves out the weekday and the milliseconds, so expected times need not carry them; tests that
// care about the weekday check it separately.
auto fields(const SystemTime& t) {
    return std::make_tuple(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

// Gives each test its own engine; ops is bound through engine->Ops, so engine must be declared
// first.
class EngineTime : public ::testing::Test {
protected:
    std::unique_ptr<PkiEngine> engine = veldan::engine::create();
    const PkiEngineOps& ops = *engine->Ops;
};

} // namespace

TEST_F(EngineTime, SummerTimeDates) {
    // The days are the last Sundays of March and October. The rule is computed for any year given,
    // past or future, and does not follow later changes of law: 2099 gives 29 March and 25
    // October.
    struct Case {
        int year;
        int startDay;
        int endDay;
    } cases[] = {{2010, 28, 31}, {2024, 31, 27}, {2023, 26, 29}, {2099, 29, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        SystemTime start{};
        SystemTime end{};
        ASSERT_EQ(ops.GetDstStart(engine.get(), c.year, &start), 1);
        ASSERT_EQ(ops.GetDstEnd(engine.get(), c.year, &end), 1);
        EXPECT_EQ(fields(start), fields(timeOf(c.year, 3, c.startDay)));
        EXPECT_EQ(fields(end), fields(timeOf(c.year, 10, c.endDay)));
        // Weekdays count from Sunday as 0, and the call has to fill this field itself.
        EXPECT_EQ(start.wDayOfWeek, 0);
    }
}

TEST_F(EngineTime, TransitionsBothDirections) {
    // The offset is 2 hours in winter and 3 in summer. From UTC both changes come at 01:00: in
    // spring 00:59:59 gives 02:59:59 and 01:00:00 gives 04:00:00. From local time both come at
    // 04:00, so the directions are not exact inverses: in autumn UTC 01:00 gives local 03:00,
    // which is read back as summer time, 00:00. The skipped spring hour is accepted and read as
    // winter time.
    struct Case {
        const char* what;
        bool toLocal;
        SystemTime in;
        SystemTime out;
    } cases[] = {
        {"2010 spring, last winter second", true, timeOf(2010, 3, 28, 0, 59, 59), timeOf(2010, 3, 28, 2, 59, 59)},
        {"2010 spring, first summer second", true, timeOf(2010, 3, 28, 1, 0, 0), timeOf(2010, 3, 28, 4, 0, 0)},
        {"2010 autumn, last summer second", true, timeOf(2010, 10, 31, 0, 59, 59), timeOf(2010, 10, 31, 3, 59, 59)},
        {"2010 autumn, first winter second", true, timeOf(2010, 10, 31, 1, 0, 0), timeOf(2010, 10, 31, 3, 0, 0)},
        {"2024 spring", true, timeOf(2024, 3, 31, 1, 0, 0), timeOf(2024, 3, 31, 4, 0, 0)},
        {"2024 autumn", true, timeOf(2024, 10, 27, 0, 59, 59), timeOf(2024, 10, 27, 3, 59, 59)},
        {"2024 winter over the new year", true, timeOf(2024, 12, 31, 23, 0, 0), timeOf(2025, 1, 1, 1, 0, 0)},
        {"2010 autumn local, summer", false, timeOf(2010, 10, 31, 3, 59, 59), timeOf(2010, 10, 31, 0, 59, 59)},
        {"2010 autumn local, winter", false, timeOf(2010, 10, 31, 4, 0, 0), timeOf(2010, 10, 31, 2, 0, 0)},
        {"2010 spring local, winter", false, timeOf(2010, 3, 28, 3, 59, 59), timeOf(2010, 3, 28, 1, 59, 59)},
        {"2010 spring local, summer", false, timeOf(2010, 3, 28, 4, 0, 0), timeOf(2010, 3, 28, 1, 0, 0)},
        {"2024 spring local", false, timeOf(2024, 3, 31, 4, 0, 0), timeOf(2024, 3, 31, 1, 0, 0)},
        {"2024 autumn local", false, timeOf(2024, 10, 27, 4, 0, 0), timeOf(2024, 10, 27, 2, 0, 0)},
        {"2024 summer local over midnight", false, timeOf(2024, 7, 1, 1, 30, 0), timeOf(2024, 6, 30, 22, 30, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SystemTime out{};
        int32_t r = c.toLocal ? ops.UtcToLocal(engine.get(), &c.in, &out)
                              : ops.LocalToUtc(engine.get(), &c.in, &out);
        // Success is required before the fields are compared, as a refused time returns 0.
        ASSERT_EQ(r, 1);
        EXPECT_EQ(fields(out), fields(c.out));
    }
    // Repeats the first row because fields() ignores the weekday, which the conversion must also
    // set in its output.
    SystemTime monday{};
    ops.UtcToLocal(engine.get(), &cases[0].in, &monday);
    EXPECT_EQ(monday.wDayOfWeek, 0); // 2010-03-28 was a Sunday
}

TEST_F(EngineTime, InvalidTimesFail) {
    SystemTime valid = timeOf(2020, 5, 5);
    // Each entry breaks one limit: month 13 and 0, 29 February in a common year, 31 April, hour
    // 24, minute 60, and a year before 1601, where the Windows system time range begins.
    SystemTime invalid[] = {timeOf(2020, 13, 1), timeOf(2020, 0, 1), timeOf(2021, 2, 29), timeOf(2020, 4, 31),
                            timeOf(2020, 1, 1, 24), timeOf(2020, 1, 1, 0, 60), timeOf(1600, 1, 1)};
    for (const SystemTime& t : invalid) {
        SCOPED_TRACE(t.wMonth);
        // An invalid time gives -1 on either side, the same value as "earlier". A caller cannot
        // tell the two apart from the result, so it has to validate its times first.
        EXPECT_EQ(ops.CompareTimes(engine.get(), &t, &valid), -1);
        EXPECT_EQ(ops.CompareTimes(engine.get(), &valid, &t), -1);
        SystemTime out{};
        // The conversions do have a distinct failure value, 0, in both directions.
        EXPECT_EQ(ops.UtcToLocal(engine.get(), &t, &out), 0);
        EXPECT_EQ(ops.LocalToUtc(engine.get(), &t, &out), 0);
    }
    // 29 February is valid in a leap year, the counterpart of the 2021 entry above. The two times
    // lie one second apart, which checks that the comparison goes down to seconds and changes sign
    // when the arguments are swapped.
    SystemTime leap = timeOf(2024, 2, 29);
    SystemTime later = timeOf(2024, 2, 29, 0, 0, 1);
    later.wMilliseconds = 0;
    EXPECT_EQ(ops.CompareTimes(engine.get(), &leap, &later), -1);
    EXPECT_EQ(ops.CompareTimes(engine.get(), &later, &leap), 1);
    EXPECT_EQ(ops.CompareTimes(engine.get(), &leap, &leap), 0);
}
