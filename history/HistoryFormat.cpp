#include "history/HistoryFormat.h"

#include <array>

#include "core/Clock.h"
#include "core/DateFormat.h"
#include "core/Text.h"
#include "history/MessageRecord.h"

namespace zavrik {
namespace {

constexpr std::string_view kJoiner = "\xE2\x81\xA0";  // U+2060 WORD JOINER
constexpr size_t kMaxNameBytes = 200;

bool UnsafeByte(unsigned char byte, bool first) {
    return byte < 0x20 || byte == 0x7F || byte == '/' || byte == '\\' || byte == '%' ||
           (first && byte == '.');
}

bool LooksLikeHeader(std::string_view line) {
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// The line without the joiners in front, and whether what is left has a header's shape.
bool EscapedShape(std::string_view line) {
    while (line.starts_with(kJoiner)) {
        line.remove_prefix(kJoiner.size());
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);  // the reader strips it before it looks for a header
    }
    return LooksLikeHeader(line);
}

// Nothing but joiners (an empty line among them), with the reader's view of the line end.
bool OnlyJoiners(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    while (line.starts_with(kJoiner)) {
        line.remove_prefix(kJoiner.size());
    }
    return line.empty();
}

// Reads up to maxDigits digits; false when there is none.
bool TakeNumber(std::string_view& text, size_t maxDigits, int& value) {
    size_t i = 0;
    value = 0;
    while (i < text.size() && i < maxDigits && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        ++i;
    }
    text.remove_prefix(i);
    return i > 0;
}

bool TakeChar(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) {
        return false;
    }
    text.remove_prefix(1);
    return true;
}

}  // namespace

char TypeLetter(uint32_t type) {
    static constexpr std::array<char, 5> kLetters{'I', 'O', 'S', 'U', 'R'};
    return type < kLetters.size() ? kLetters[type] : 'S';
}

uint32_t TypeOfLetter(char letter) {
    switch (letter) {
        case 'I':
            return kMessageIncoming;
        case 'O':
            return kMessageOutgoing;
        case 'U':
            return kMessageLink;
        case 'R':
            return kMessageAuthRequest;
        default:
            return kMessageService;
    }
}

AString EncodeFileName(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    AString out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (UnsafeByte(byte, i == 0)) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += static_cast<char>(byte);
        }
    }
    if (out.size() > kMaxNameBytes) {
        static constexpr size_t kKeep = kMaxNameBytes - 18;
        const uint64_t hash = Fnv1a64(out);
        size_t keep = kKeep;
        // Never cut inside an escape or a UTF-8 sequence.
        while (keep > 0 && ((static_cast<unsigned char>(out[keep]) & 0xC0) == 0x80 ||
                            out[keep - 1] == '%' || (keep >= 2 && out[keep - 2] == '%'))) {
            --keep;
        }
        out.resize(keep);
        out += "%%";
        for (int shift = 60; shift >= 0; shift -= 4) {
            out += kHex[(hash >> shift) & 0xF];
        }
    }
    return out;
}

AString DecodeFileName(std::string_view name) {
    AString out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size() && HexDigitValue(name[i + 1]) >= 0 &&
            HexDigitValue(name[i + 2]) >= 0) {
            out += static_cast<char>(HexDigitValue(name[i + 1]) * 16 + HexDigitValue(name[i + 2]));
            i += 2;
        } else {
            out += name[i];
        }
    }
    return out;
}

AString ProfileFolderName(WStringView profile) {
    WString cleaned;
    cleaned.reserve(profile.size());
    for (size_t i = 0; i < profile.size(); ++i) {
        if (profile[i] == u':' || profile[i] == u'\\') {
            continue;
        }
        if (profile[i] == u'/' && i + 1 < profile.size() && profile[i + 1] == u'/') {
            ++i;
            continue;
        }
        cleaned += profile[i];
    }
    return EncodeFileName(WideToUtf8(cleaned));
}

AString FormatRecordHeader(uint32_t type, double time) {
    AString header = "[";
    header += TypeLetter(type);
    header += ' ';
    header += FormatDate(std::string_view("%d.%m.%Y %H:%M:%S"), time);
    header += ']';
    return header;
}

// The layout the program writes, "DD.MM.YYYY HH:MM:SS", read without any loop.
static bool ParseFixed(std::string_view t, DateTimeFields& f) {
    if (t.size() != 19 || t[2] != '.' || t[5] != '.' || t[10] != ' ' || t[13] != ':' ||
        t[16] != ':') {
        return false;
    }
    static constexpr size_t kDigits[] = {0, 1, 3, 4, 6, 7, 8, 9, 11, 12, 14, 15, 17, 18};
    for (size_t i : kDigits) {
        if (static_cast<unsigned>(t[i] - '0') > 9) {
            return false;
        }
    }
    const auto two = [&t](size_t i) { return (t[i] - '0') * 10 + (t[i + 1] - '0'); };
    f.day = two(0);
    f.month = two(3);
    f.year = two(6) * 100 + two(8);
    f.hour = two(11);
    f.minute = two(14);
    f.second = two(17);
    return true;
}

// Any digit counts, as written by hand or by older versions ("1.2.2024 3:04:05").
static bool ParseLoose(std::string_view text, DateTimeFields& f) {
    return TakeNumber(text, 2, f.day) && TakeChar(text, '.') && TakeNumber(text, 2, f.month) &&
           TakeChar(text, '.') && TakeNumber(text, 4, f.year) && TakeChar(text, ' ') &&
           TakeNumber(text, 2, f.hour) && TakeChar(text, ':') && TakeNumber(text, 2, f.minute) &&
           TakeChar(text, ':') && TakeNumber(text, 2, f.second);
}

std::optional<double> ParseHeaderTime(std::string_view text) {
    DateTimeFields f;
    if (!ParseFixed(text, f) && !ParseLoose(text, f)) {
        return std::nullopt;
    }
    static constexpr std::array<int, 12> kDays{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (f.month < 1 || f.month > 12 || f.day < 1 ||
        f.day > kDays[static_cast<size_t>(f.month - 1)] || f.hour > 23 || f.minute > 59 ||
        f.second > 59) {
        return std::nullopt;
    }
    // Consecutive records mostly share their day: keep the last day's date, since the
    // calendar arithmetic is the dearest part of reading a header.
    thread_local int cachedYear = -1, cachedMonth = -1, cachedDay = -1;
    thread_local double cachedDate = 0;
    if (f.year != cachedYear || f.month != cachedMonth || f.day != cachedDay) {
        cachedDate = FieldsToOle({f.year, f.month, f.day, 0, 0, 0});
        cachedYear = f.year;
        cachedMonth = f.month;
        cachedDay = f.day;
    }
    if (cachedDate < 0) {
        return FieldsToOle(f);  // before 1899 the fraction counts the other way
    }
    return cachedDate + static_cast<double>(f.hour * 3600 + f.minute * 60 + f.second) / 86400.0;
}

AString EscapeRecordText(std::string_view text) {
    AString out;
    out.reserve(text.size() + 8);
    size_t start = 0;
    for (;;) {
        const size_t lf = text.find('\n', start);
        const std::string_view line =
            text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        // Judged as the reader will see the line: a line feed in the text takes the carriage
        // return in front of it as its line end (the last line gets a CR LF of its own).
        std::string_view read = line;
        if (lf != std::string_view::npos && read.ends_with('\r')) {
            read.remove_suffix(1);
        }
        // An empty text stays empty (it is not read back, and that is meant).
        if (EscapedShape(read) || (start == 0 && !text.empty() && OnlyJoiners(read))) {
            out += kJoiner;
        }
        out += line;
        if (lf == std::string_view::npos) {
            return out;
        }
        out += '\n';
        start = lf + 1;
    }
}

std::string_view UnescapeRecordLine(std::string_view line) {
    if (line.starts_with(kJoiner) && EscapedShape(line)) {
        line.remove_prefix(kJoiner.size());
    }
    return line;
}

std::string_view UnescapeFirstRecordLine(std::string_view line) {
    if (line.starts_with(kJoiner) && (EscapedShape(line) || OnlyJoiners(line))) {
        line.remove_prefix(kJoiner.size());
    }
    return line;
}

}  // namespace zavrik
