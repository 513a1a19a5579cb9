#pragma once
// Escaping for XML character data and attribute values, and the conversions between the
// stream's UTF-8 bytes and wide text. All functions are pure and thread-safe.

#include <string_view>

#include "core/Text.h"

namespace zavrik {

// Replaces "&", "<", ">", "\"" and "'" by their entities, in place.
void XmlEscape(AString& text);
void XmlEscape(WString& text);

// Decodes "&lt;", "&gt;", "&amp;", "&quot;" and "&apos;" in place, in one pass: the text an
// entity produces is never decoded again, so "&amp;quot;" becomes "&quot;". Every other
// "&" sequence, numeric references included, stays as it is.
void XmlUnescape(AString& text);
void XmlUnescape(WString& text);

// Character data from the stream: XmlUnescape, then Utf8ToWide.
WString DecodeXmlText(std::string_view bytes);

// Wide text for the stream: XmlEscape, then WideToUtf8.
AString EncodeXmlText(WStringView text);

}  // namespace zavrik
