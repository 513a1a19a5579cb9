/*
 * Turns the time stamp inside a message into a number the rest of the program can use. The parser
 * walks the text once with a shared position that small readers advance, checks the ranges, then
 * does calendar arithmetic without the C library's time zone state. The lookup over the message's
 * children feeds it each matching stamp and converts the first one that parses.
 */
#include "xmpp/XmppDelay.h"

#include <vector>

#include "core/Clock.h"

namespace zavrik {

namespace {

// Reads exactly `count` digits at `pos`.
bool Digits(std::string_view text, size_t& pos, size_t count, int& value) {
    // On failure pos stays where it was, but value may already hold some of the digits.
    if (pos + count > text.size()) {
        return false;
    }
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

// Moves pos only on a match, so an optional character can be probed without losing the place.
bool Expect(std::string_view text, size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day) {
    // Years are counted from March, which puts the leap day at the end: January and February
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    // Day of the March-based year from 0: 1 March gives 0, 1 April gives (153 + 2) / 5 = 31.
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01: era 4, yoe 369, doy 306, doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<int64_t> ParseXmppStamp(std::string_view stamp) {
    size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // In the dashed form index 8 is a digit of the day, so a 'T' there marks the compact date.
    const bool legacy = stamp.size() > 8 && stamp[8] == 'T';
    if (!Digits(stamp, pos, 4, year) || (!legacy && !Expect(stamp, pos, '-')) ||
        !Digits(stamp, pos, 2, month) || (!legacy && !Expect(stamp, pos, '-')) ||
        !Digits(stamp, pos, 2, day) || !Expect(stamp, pos, 'T') || !Digits(stamp, pos, 2, hour) ||
        !Expect(stamp, pos, ':') || !Digits(stamp, pos, 2, minute) || !Expect(stamp, pos, ':') ||
        !Digits(stamp, pos, 2, second)) {
        return std::nullopt;
    }
    // The month is tested first because DaysInMonth indexes its table with it. Second 60 admits a
    // leap second, which the sum below carries into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 60) {
        return std::nullopt;
    }
    int offset = 0;  // seconds east of UTC
    if (!legacy) {
        if (Expect(stamp, pos, '.')) {
            const size_t start = pos;
            while (pos < stamp.size() && stamp[pos] >= '0' && stamp[pos] <= '9') {
                ++pos;
            }
            // The fraction is dropped, but a point needs at least one digit after it.
            if (pos == start) {
                return std::nullopt;
            }
        }
        if (Expect(stamp, pos, 'Z')) {
            offset = 0;
        } else if (pos < stamp.size() && (stamp[pos] == '+' || stamp[pos] == '-')) {
            const int sign = stamp[pos] == '-' ? -1 : 1;
            ++pos;
            int hours = 0, minutes = 0;
            if (!Digits(stamp, pos, 2, hours) || !Expect(stamp, pos, ':') ||
                !Digits(stamp, pos, 2, minutes) || hours > 23 || minutes > 59) {
                return std::nullopt;
            }
            offset = sign * (hours * 3600 + minutes * 60);
        } else {
            return std::nullopt;  // a time without its zone is no point in time
        }
    }
    if (pos != stamp.size()) {
        return std::nullopt;
    }
    // Local time runs ahead of UTC east of it, hence the subtraction: 12:00:00+02:00 has offset
    // 7200 and yields 10:00:00 UTC.
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

double DelayedTime(XmlRef message) {
    std::vector<XmlRef> children;
    // The newer form wins when both are present; a stamp that does not parse just passes the
    // search on to the next child.
    for (const std::string_view name : {std::string_view("delay"), std::string_view("x")}) {
        children.clear();
        ChildrenByName(message, name, children);
        const std::string_view xmlns = name == "delay" ? "urn:xmpp:delay" : "jabber:x:delay";
        for (const XmlRef child : children) {
            if (!SpanIs(Attribute(child, "xmlns"), xmlns)) {
                continue;
            }
            if (const std::optional<int64_t> seconds =
                    ParseXmppStamp(Attribute(child, "stamp").View())) {
                return UnixToOle(*seconds);
            }
        }
    }
    return 0;
}

}  // namespace zavrik
