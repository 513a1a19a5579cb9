/*
 * Converts between raw bytes and the text forms that the log-in exchanges carry. Encoding packs
 * three bytes into a 24-bit group and cuts it into four digits. Decoding shifts digits into a bit
 * buffer and takes a byte out whenever eight bits are there, so it needs neither whole groups nor
 * padding.
 */
#include "xmpp/SaslEncoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zavrik {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DecodeDigit(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    return c == '/' ? 63 : -1;
}

}  // namespace

AString Base64Encode(std::string_view data, bool lineBreaks) {
    AString out;
    // Four characters for each started group of three bytes, plus one CR LF for every 57 input
    // bytes, which fill a line.
    out.reserve((data.size() + 2) / 3 * 4 + data.size() / 57 * 2 + 2);
    size_t groups = 0;
    for (size_t i = 0; i < data.size(); i += 3) {
        const size_t n = std::min<size_t>(3, data.size() - i);
        uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << 16;
        if (n > 1) {
            v |= static_cast<uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
        }
        if (n > 2) {
            v |= static_cast<unsigned char>(data[i + 2]);
        }
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        // Missing bytes count as zero bits and their digits become "=": the single byte "M" (0x4D)
        // gives "TQ==".
        out += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        out += n > 2 ? kAlphabet[v & 63] : '=';
        // 19 groups of 4 characters make one line of 76.
        if (lineBreaks && ++groups % 19 == 0) {
            out += "\r\n";
        }
    }
    return out;
}

AString Base64Decode(std::string_view text) {
    AString out;
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const int digit = DecodeDigit(c);
        if (digit < 0) {
            continue;
        }
        // At most 12 bits are pending, so older ones may shift out of the top unharmed. For
        // "TQ==", T and Q bring 12 bits; the upper eight give 0x4D and the other four are never
        // output.
        bits = (bits << 6) | static_cast<uint32_t>(digit);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

AString FormEncode(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    AString out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == ' ') {
            out += '+';
        } else if (static_cast<signed char>(c) < 33 || std::strchr("=&+%?@:/", c) != nullptr) {
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace zavrik
