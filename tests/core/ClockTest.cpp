/*
 * Checks conversions between calendar fields, OLE day numbers and Unix time, then the elapsed-time
 * helpers and the replaceable clock. An OLE date is a double whose whole part counts days from 30
 * December 1899 and whose fraction is the time of day. Fixed values are tested beside round trips,
 * because a round trip alone would miss an error that cancels out in both directions.
 */
#include "core/Clock.h"

#include <gtest/gtest.h>

namespace zavrik {
namespace {

bool SameFields(const DateTimeFields& a, const DateTimeFields& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

// The last row is day -1 with a quarter of a day, 6:00, written as -1.25; plain addition of the
// fraction would give -0.75.
TEST(ClockTest, KnownOleDates) {
    const std::pair<DateTimeFields, double> cases[] = {
        {{1899, 12, 30, 0, 0, 0}, 0.0},
        {{1900, 1, 1, 0, 0, 0}, 2.0},
        {{1900, 3, 1, 0, 0, 0}, 61.0},  // 1900 was no leap year
        {{2000, 1, 1, 0, 0, 0}, 36526.0},
        {{2000, 3, 1, 0, 0, 0}, 36586.0},
        {{2025, 12, 9, 12, 0, 0}, 46000.5},
        {{1899, 12, 29, 6, 0, 0}, -1.25},  // before the epoch the fraction is still the time
    };
    for (const auto& [fields, ole] : cases) {
        EXPECT_DOUBLE_EQ(FieldsToOle(fields), ole) << ole;
        EXPECT_TRUE(SameFields(OleToFields(ole), fields)) << ole;
    }
}

TEST(ClockTest, CalendarRoundTripsEveryDayAndSecond) {
    // The range runs from 1897 to 2119, so it crosses the epoch, the leap year 2000 and the
    // non-leap years 1900 and 2100.
    for (double day = -800; day < 80000; day += 1) {
        const DateTimeFields f = OleToFields(day);
        ASSERT_EQ(FieldsToOle(f), day) << f.year << "-" << f.month << "-" << f.day;
    }
    for (int second = 0; second < 86400; ++second) {
        const DateTimeFields f{2031, 7, 14, second / 3600, second / 60 % 60, second % 60};
        ASSERT_TRUE(SameFields(OleToFields(FieldsToOle(f)), f)) << second;
    }
}

TEST(ClockTest, FieldsOverflowIntoTheNextUnit) {
    EXPECT_TRUE(SameFields(OleToFields(FieldsToOle({2024, 13, 1, 0, 0, 0})), {2025, 1, 1}));
    // Hour 24 carries 29 February into 1 March and second 60 carries into minute 1.
    EXPECT_TRUE(
        SameFields(OleToFields(FieldsToOle({2024, 2, 29, 24, 0, 60})), {2024, 3, 1, 0, 1, 0}));
    EXPECT_TRUE(SameFields(OleToFields(FieldsToOle({2024, 0, 31, 0, 0, 0})), {2023, 12, 31}));
}

TEST(ClockTest, ElapsedTimesAreTruncatedWholeUnits) {
    FakeClock clock(45123.456789);
    const double start = clock.Now();
    const std::pair<double, uint32_t> seconds[] = {
        {20.0, 20}, {19.999, 19}, {0.5, 0}, {86400.0, 86400}, {3599.9, 3599}};
    for (const auto& [after, expected] : seconds) {
        clock.Set(start);
        clock.AdvanceSeconds(after);
        EXPECT_EQ(ElapsedSeconds(start, clock.Now()), expected) << after;
    }
    // 119.9 seconds is still one whole minute; the next 0.1 reaches 120 and makes it two.
    clock.Set(start);
    clock.AdvanceSeconds(119.9);
    EXPECT_EQ(ElapsedMinutes(start, clock.Now()), 1u);
    clock.AdvanceSeconds(0.1);
    EXPECT_EQ(ElapsedMinutes(start, clock.Now()), 2u);
    // A start later than the end gives 0 instead of wrapping the unsigned result, and a span too
    // long for 32 bits stops at the maximum.
    EXPECT_EQ(ElapsedSeconds(clock.Now(), start), 0u);
    EXPECT_EQ(ElapsedSeconds(start, start), 0u);
    EXPECT_EQ(ElapsedSeconds(0, 1e12), UINT32_MAX);

    // Whole seconds added to arbitrary dates must not come out one short.
    for (int i = 0; i < 2000; ++i) {
        // k / 86400.0 is rarely exact in binary and the sum rounds again, so the difference can
        // land just below k, where bare truncation would return k - 1.
        const double base = 40000 + i * 0.123456789;
        const uint32_t k = static_cast<uint32_t>(i % 97);
        ASSERT_EQ(ElapsedSeconds(base, base + k / 86400.0), k) << base;
        ASSERT_EQ(ElapsedMinutes(base, base + k * 60 / 86400.0), k) << base;
    }
}

TEST(ClockTest, FakeClockDrivesNowAndTicks) {
    FakeClock clock(46000.5);
    InstallClock(&clock);
    EXPECT_EQ(NowOle(), 46000.5);
    // Advance takes milliseconds: 1500 moves the tick by 1500 and the date by one whole second.
    clock.Advance(1500);
    EXPECT_EQ(GetClock().TickMs(), 1500u);
    EXPECT_EQ(ElapsedSeconds(46000.5, NowOle()), 1u);
    // The fake clock is a local object, so it must be uninstalled before the test returns.
    InstallClock(nullptr);
    EXPECT_NE(&GetClock(), &clock);
    EXPECT_GT(NowOle(), 45000.0);  // the system clock is back (any date after 2023)
}

TEST(ClockTest, UnixTimeRoundTripsThroughLocalTime) {
    for (const int64_t t : {0LL, 1700000000LL, 1719835200LL, 2000000000LL}) {
        EXPECT_EQ(OleToUnix(UnixToOle(t)), t) << t;
    }
}

}  // namespace
}  // namespace zavrik
