/*
 * Replaces the five special characters by entities and turns those entities back, with one set of
 * templates for narrow and wide strings. Escaping measures the growth and builds a second string,
 * while unescaping compacts the text within its own storage. Working on UTF-8 bytes is sound
 * because every byte of a multi-byte character is 128 or more and so never equals one of the ASCII
 * characters sought here.
 */
#include "xml/XmlText.h"

#include <cstddef>

namespace zavrik {

namespace {

// The arrays are spelled out per character because a string literal has one fixed character type.
// Being static, they outlive the returned view, and the closing 0 gives the view its length. An
// empty view means the character needs no entity.
template <typename Char>
std::basic_string_view<Char> EntityFor(Char c) {
    static constexpr Char kAmp[] = {'&', 'a', 'm', 'p', ';', 0};
    static constexpr Char kLt[] = {'&', 'l', 't', ';', 0};
    static constexpr Char kGt[] = {'&', 'g', 't', ';', 0};
    static constexpr Char kQuot[] = {'&', 'q', 'u', 'o', 't', ';', 0};
    static constexpr Char kApos[] = {'&', 'a', 'p', 'o', 's', ';', 0};
    switch (c) {
        case '&':
            return kAmp;
        case '<':
            return kLt;
        case '>':
            return kGt;
        case '"':
            return kQuot;
        case '\'':
            return kApos;
        default:
            return {};
    }
}

template <typename Char>
void EscapeInPlace(std::basic_string<Char>& text) {
    size_t extra = 0;
    for (Char c : text) {
        const auto entity = EntityFor(c);
        if (!entity.empty()) {
            // The entity takes the place of one character, hence the minus one: "a<b" grows by 3,
            // from 3 to 6 characters.
            extra += entity.size() - 1;
        }
    }
    if (extra == 0) {
        return;
    }
    std::basic_string<Char> out;
    out.reserve(text.size() + extra);
    for (Char c : text) {
        const auto entity = EntityFor(c);
        if (entity.empty()) {
            out.push_back(c);
        } else {
            out.append(entity);
        }
    }
    text.swap(out);
}

// The character an entity starting at text[at] (the "&") stands for, and its length;
// length 0 when no known entity starts there.
template <typename Char>
size_t MatchEntity(const std::basic_string<Char>& text, size_t at, Char& decoded) {
    static constexpr struct {
        const char* name;
        size_t length;
        char value;
    } kEntities[] = {
        {"lt;", 3, '<'}, {"gt;", 3, '>'}, {"amp;", 4, '&'}, {"quot;", 5, '"'}, {"apos;", 5, '\''}};
    // Characters left after the "&"; at must be inside the text, or this would wrap. For "&lt" it
    // is 2, so "lt;" with its 3 characters is skipped and nothing is read past the end.
    const size_t rest = text.size() - at - 1;
    for (const auto& entity : kEntities) {
        if (entity.length > rest) {
            continue;
        }
        size_t i = 0;
        while (i < entity.length && text[at + 1 + i] == static_cast<Char>(entity.name[i])) {
            ++i;
        }
        if (i == entity.length) {
            decoded = static_cast<Char>(entity.value);
            return entity.length + 1;
        }
    }
    return 0;
}

template <typename Char>
void UnescapeInPlace(std::basic_string<Char>& text) {
    size_t read = text.find(static_cast<Char>('&'));
    if (read == std::basic_string<Char>::npos) {
        return;
    }
    // Decoding only shortens the text, so the write position never passes the read one.
    size_t write = read;
    // For "a&lt;b" both positions start at 1; "<" is written there, reading jumps to 5, "b" lands
    // at 2 and the text is cut to 3.
    while (read < text.size()) {
        const Char c = text[read];
        Char decoded = 0;
        const size_t length = c == '&' ? MatchEntity(text, read, decoded) : 0;
        if (length != 0) {
            text[write++] = decoded;
            read += length;
        } else {
            // An "&" that starts no known entity is copied alone, so the next character is still
            // examined: "&&lt;" becomes "&<".
            text[write++] = c;
            ++read;
        }
    }
    text.resize(write);
}

}  // namespace

void XmlEscape(AString& text) {
    EscapeInPlace(text);
}
void XmlEscape(WString& text) {
    EscapeInPlace(text);
}
void XmlUnescape(AString& text) {
    UnescapeInPlace(text);
}
void XmlUnescape(WString& text) {
    UnescapeInPlace(text);
}

WString DecodeXmlText(std::string_view bytes) {
    AString text(bytes);
    XmlUnescape(text);
    return Utf8ToWide(text);
}

AString EncodeXmlText(WStringView text) {
    WString escaped(text);
    XmlEscape(escaped);
    return WideToUtf8(escaped);
}

}  // namespace zavrik
