/*
 * Converts text between the console's escaped one-line form and the program's own strings. Input
 * is cut into fields while still escaped, and each field then goes through ConsoleInputText, which
 * undoes the escapes, repairs the UTF-8 and widens the result. Output goes the other way through
 * Escape, with a flag that decides whether blanks are escaped too. Nothing here keeps state
 * between calls.
 */
#include "app/ConsoleText.h"

#include <cstdint>

namespace zavrik {
namespace {

void AppendHexEscape(AString& out, uint8_t byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    // The high half of the byte comes first: 0x1B gives digits 1 and 11, so "\x1b".
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

AString Escape(std::string_view text, bool field) {
    AString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<uint8_t>(c);
        if (c == '\r') {
            // Skipping the LF makes a CR LF pair one "\n" instead of two.
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            out += "\\n";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            // Doubling the backslash keeps a literal "\n" typed by someone distinct from an
            // escaped line break when the text is read back.
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F || (field && c == ' ')) {
            AppendHexEscape(out, byte);
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<uint8_t>(text[i + 1]) >= 0x80 &&
                   static_cast<uint8_t>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F: the 8-bit control characters (CSI among them).
            AppendHexEscape(out, byte);
            AppendHexEscape(out, static_cast<uint8_t>(text[i + 1]));
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// The length of the valid UTF-8 sequence at `pos`, or 0.
size_t ValidSequence(std::string_view text, size_t pos) {
    // The caller must pass a `pos` inside the text. ASCII leads also give 0 here, so RepairUtf8
    // copies those before it asks.
    const auto lead = static_cast<uint8_t>(text[pos]);
    size_t length = 0;
    uint32_t low = 0;  // the smallest code point of that length (no overlong forms)
    uint32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        low = 0x80;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = 0x800;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = 0x10000;
        value = lead & 0x07u;
    } else {
        return 0;
    }
    if (pos + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC starts at 0x02, becomes 0x82 and ends as
        // 0x20AC.
        value = (value << 6) | (next & 0x3Fu);
    }
    // E0 80 80 decodes to 0 and fails the lower limit; ED A0 80 decodes to 0xD800, a surrogate.
    if (value < low || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

AString UnescapeConsoleText(std::string_view text) {
    AString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            if (text[i + 1] == 'n') {
                out += "\r\n";
                ++i;
                continue;
            }
            if (text[i + 1] == '\\') {
                out += '\\';
                ++i;
                continue;
            }
            // Both digits must lie inside the text, so a cut "\x4" at the end is copied unchanged.
            if (text[i + 1] == 'x' && i + 3 < text.size()) {
                const int high = HexDigitValue(text[i + 2]);
                const int low = HexDigitValue(text[i + 3]);
                if (high >= 0 && low >= 0) {
                    out += static_cast<char>(high * 16 + low);
                    i += 3;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

AString EscapeConsoleText(std::string_view text) {
    return Escape(text, false);
}

AString EscapeConsoleField(std::string_view text) {
    return Escape(text, true);
}

AString RepairUtf8(std::string_view text, bool& damaged) {
    AString out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (static_cast<uint8_t>(text[i]) < 0x80) {
            out += text[i++];
            continue;
        }
        const size_t length = ValidSequence(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD for the one byte that cannot start a character
            damaged = true;
            // Only one byte is skipped, so E2 82 41 gives two U+FFFD and keeps the "A".
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

WString ConsoleInputText(std::string_view text) {
    bool damaged = false;
    // Repair must follow unescaping, because a "\xHH" escape can itself make invalid bytes.
    return Utf8ToWide(RepairUtf8(UnescapeConsoleText(text), damaged));
}

// The pieces are views into `line`, which must outlive them. With a count of 2, "p c hi all" gives
// "p", "c" and "hi all". Two blanks in a row give an empty field.
std::vector<std::string_view> SplitConsoleFields(std::string_view line, size_t count) {
    std::vector<std::string_view> fields;
    while (fields.size() < count && !line.empty()) {
        const size_t blank = line.find(' ');
        if (blank == std::string_view::npos) {
            fields.push_back(line);
            return fields;
        }
        fields.push_back(line.substr(0, blank));
        line.remove_prefix(blank + 1);
    }
    if (fields.size() == count) {
        fields.push_back(line);
    }
    return fields;
}

}  // namespace zavrik
