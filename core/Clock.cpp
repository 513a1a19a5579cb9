/*
 * Converts between Unix time, calendar fields and OLE dates, and supplies the current time from
 * either the system clock or an installed replacement. Calendar work goes through a day count from
 * 1 January 1970, shifted by kOleEpochUnixDays to reach the OLE epoch. Local time enters only
 * through localtime_r and mktime; the field conversions know no time zone. Elapsed times are taken
 * from the plain difference of two OLE dates, then truncated and clamped to 32 bits.
 */
#include "core/Clock.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

namespace zavrik {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr double kMsPerDay = 86400000.0;
// 30 December 1899 counted from 1 January 1970.
constexpr int64_t kOleEpochUnixDays = -25569;
// Far beyond any real date, near enough to keep every product below in range.
constexpr double kOleLimit = 1e9;

// Rounds towards minus infinity where C++ division rounds towards zero: -1 / 12 gives -1, not 0.
// Dates before an epoch need this so that the remainder stays non-negative.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// Days since 1 January 1970 of a proleptic Gregorian date (month 1..12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February therefore belong to the year before.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    // Days before the month, March being 0: (153 * 1 + 2) / 5 = 31 for April, (153 * 2 + 2) / 5 =
    // 61 for May.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years, always 146097 days. For 1 January 1970, era is 4 and doe 135080: 584388
    // + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, sharing its March-based year and 400-year eras.
void CivilFromDays(int64_t z, DateTimeFields& out) {
    z += 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. Day 0 has doe 135080: (135080 - 92 + 3 - 0)
    // / 365 = 369, which with era 4 and the January correction gives 1970.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    out.year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    out.month = static_cast<int>(m);
    out.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
}

DateTimeFields FieldsFromTm(const std::tm& tm) {
    DateTimeFields f;
    f.year = tm.tm_year + 1900;
    f.month = tm.tm_mon + 1;
    f.day = tm.tm_mday;
    f.hour = tm.tm_hour;
    f.minute = tm.tm_min;
    f.second = tm.tm_sec;
    return f;
}

// Gives 0, the OLE epoch itself, when the time stamp cannot be converted.
double LocalOle(std::time_t seconds) {
    std::tm tm{};
    if (localtime_r(&seconds, &tm) == nullptr) {
        return 0;
    }
    return FieldsToOle(FieldsFromTm(tm));
}

class SystemClock final : public Clock {
public:
    double Now() const override {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
        // localtime_r takes whole seconds, so the milliseconds are split off and added back as a
        // fraction of a day.
        const int64_t seconds = FloorDiv(ms, 1000);
        return LocalOle(static_cast<std::time_t>(seconds)) +
               static_cast<double>(ms - seconds * 1000) / kMsPerDay;
    }

    uint64_t TickMs() const override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }
};

SystemClock gSystemClock;
std::atomic<Clock*> gInstalled{nullptr};

// Seconds between two dates, nudged up by a tenth of a millisecond: a difference of whole
// seconds comes out of the subtraction a few microseconds short at today's dates (the
// dates' last bit is about a microsecond), and truncation must not turn 20 s into 19.
double ElapsedSecondsOf(double earlier, double later) {
    if (!(later > earlier)) {
        return 0;  // also NaN
    }
    return (later - earlier) * kSecondsPerDay + 1e-4;
}

uint32_t SaturatingUnsigned(double value) {
    // Written as a negation so that NaN also ends here; converting NaN or an out-of-range double
    // to an integer is undefined.
    if (!(value > 0)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max())) {
        return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

Clock& GetClock() {
    // Acquire pairs with the release in InstallClock: a thread that sees the new pointer also sees
    // the clock object fully built.
    Clock* clock = gInstalled.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : gSystemClock;
}

void InstallClock(Clock* clock) {
    gInstalled.store(clock, std::memory_order_release);
}

double NowOle() {
    return GetClock().Now();
}

uint32_t ElapsedSeconds(double earlier, double later) {
    return SaturatingUnsigned(std::floor(ElapsedSecondsOf(earlier, later)));
}

uint32_t ElapsedMinutes(double earlier, double later) {
    // The nudge is added before the division, so a difference of 119.99999 s still counts as 2
    // minutes.
    return SaturatingUnsigned(std::floor(ElapsedSecondsOf(earlier, later) / 60));
}

DateTimeFields OleToFields(double ole) {
    DateTimeFields fields;
    // NaN, infinities and far-off values yield the default fields, 30 December 1899 at midnight.
    if (!std::isfinite(ole) || std::fabs(ole) >= kOleLimit) {
        return fields;
    }
    // The integer part counts days, the fraction is the time of day even for dates
    // before the epoch (-1.25 is 29 December 1899, 06:00).
    int64_t days = static_cast<int64_t>(std::trunc(ole));
    int64_t seconds = std::llround(std::fabs(ole - static_cast<double>(days)) * kSecondsPerDay);
    // Rounding to the nearest second can reach 86400, which is midnight of the following day.
    // Adding one is right for negative dates too: -1.9999999 becomes day 0.
    if (seconds >= kSecondsPerDay) {
        ++days;
        seconds = 0;
    }
    CivilFromDays(days + kOleEpochUnixDays, fields);
    fields.hour = static_cast<int>(seconds / 3600);
    fields.minute = static_cast<int>(seconds / 60 % 60);
    fields.second = static_cast<int>(seconds % 60);
    return fields;
}

double FieldsToOle(const DateTimeFields& f) {
    // Out-of-range months carry into the year; days, hours, minutes and seconds overflow
    // into the next unit on their own.
    const int64_t monthIndex = static_cast<int64_t>(f.month) - 1;
    // Month 14 of 2025 has index 13 and becomes February 2026; month 0 has index -1 and becomes
    // December of the year before.
    const int64_t year = static_cast<int64_t>(f.year) + FloorDiv(monthIndex, 12);
    const int64_t month = monthIndex - FloorDiv(monthIndex, 12) * 12 + 1;
    const int64_t days = DaysFromCivil(year, month, 1) + (f.day - 1) - kOleEpochUnixDays;
    const int64_t total = days * kSecondsPerDay + static_cast<int64_t>(f.hour) * 3600 +
                          static_cast<int64_t>(f.minute) * 60 + f.second;
    const int64_t wholeDays = FloorDiv(total, kSecondsPerDay);
    const double fraction =
        static_cast<double>(total - wholeDays * kSecondsPerDay) / kSecondsPerDay;
    // Before the epoch the fraction is subtracted, as OleToFields expects: 29 December 1899, 06:00
    // has wholeDays -1 and fraction 0.25, giving -1.25.
    return wholeDays >= 0 ? static_cast<double>(wholeDays) + fraction
                          : static_cast<double>(wholeDays) - fraction;
}

double UnixToOle(int64_t unixSeconds) {
    return LocalOle(static_cast<std::time_t>(unixSeconds));
}

int64_t OleToUnix(double ole) {
    const DateTimeFields f = OleToFields(ole);
    std::tm tm{};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    // A negative value makes mktime work out itself whether daylight saving time applies on that
    // date.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

FakeClock::FakeClock(double start, bool skipWaits)
    : ms_(std::llround(start * kMsPerDay)), skipWaits_(skipWaits) {}

double FakeClock::Now() const {
    return static_cast<double>(ms_.load()) / kMsPerDay;
}

uint64_t FakeClock::TickMs() const {
    return tick_.load();
}

void FakeClock::Advance(uint32_t ms) {
    // Both counters move together here, so dates and tick measurements agree on the time passed.
    ms_.fetch_add(ms);
    tick_.fetch_add(ms);
}

void FakeClock::AdvanceSeconds(double seconds) {
    const int64_t delta = std::llround(seconds * 1000);
    ms_.fetch_add(delta);
    // A negative step sets only the date back; the tick counter must stay monotonic.
    if (delta > 0) {
        tick_.fetch_add(static_cast<uint64_t>(delta));
    }
}

// Jumps the date alone and leaves TickMs where it was, like a user changing the system time.
void FakeClock::Set(double ole) {
    ms_.store(std::llround(ole * kMsPerDay));
}

}  // namespace zavrik
