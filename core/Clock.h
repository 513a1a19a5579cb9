#pragma once
// The one source of time. Dates are OLE automation dates (days since 30 December 1899,
// local time). Tests install a FakeClock so that timed logic runs without sleeping.
// Thread-safe: the installed clock may be read from any thread.

#include <atomic>
#include <cstdint>

namespace zavrik {

struct DateTimeFields {
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Local time as an OLE date.
    virtual double Now() const = 0;
    // Monotonic milliseconds, for elapsed-time measurements that must not jump.
    virtual uint64_t TickMs() const = 0;
    // Fake clocks advance their time by the given milliseconds instead of sleeping; real
    // ones return false and let the caller block.
    virtual bool SkipsWaits() const { return false; }
    virtual void Advance(uint32_t /*ms*/) {}
};

// The installed clock (the system clock unless a test installed another).
Clock& GetClock();
// Installs a clock; nullptr restores the system clock. The caller keeps it alive.
void InstallClock(Clock* clock);

double NowOle();

// Whole seconds / minutes between two OLE dates (later - earlier), truncated; 0 when
// the later date is not later.
uint32_t ElapsedSeconds(double earlier, double later);
uint32_t ElapsedMinutes(double earlier, double later);

// Calendar conversions of OLE dates (proleptic Gregorian calendar, no time zone).
DateTimeFields OleToFields(double ole);
double FieldsToOle(const DateTimeFields& fields);
// Local time of a Unix time stamp, and back.
double UnixToOle(int64_t unixSeconds);
int64_t OleToUnix(double ole);

// A clock for tests: starts at a given date and moves only when told.
class FakeClock : public Clock {
public:
    // 46000.5 is 9 December 2025, noon. With skipWaits, every bounded wait of the
    // program returns at once as if its time had passed, moving this clock on.
    explicit FakeClock(double start = 46000.5, bool skipWaits = true);
    double Now() const override;
    uint64_t TickMs() const override;
    bool SkipsWaits() const override { return skipWaits_; }
    void Advance(uint32_t ms) override;
    void AdvanceSeconds(double seconds);
    void Set(double ole);

private:
    std::atomic<int64_t> ms_;  // milliseconds since the OLE epoch
    std::atomic<uint64_t> tick_{0};
    bool skipWaits_;
};

}  // namespace zavrik
