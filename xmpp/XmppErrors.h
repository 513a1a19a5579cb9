#pragma once
// Reading the error elements of streams and stanzas: the defined condition, the server's
// own words, and which stream errors only say that the server is going away for a while.
// Pure functions over one parsed document; any thread.

#include <string_view>

#include "core/Text.h"
#include "xml/XmlDocument.h"

namespace zavrik {

// The name of the condition element inside an error element ("system-shutdown",
// "item-not-found"); empty when there is none.
std::string_view ErrorCondition(XmlRef error);
// The error's "text" child, decoded; otherwise the condition's name; otherwise empty.
WString ErrorReason(XmlRef error);
// A stream error that ends this connection but says nothing against trying again later:
// the server shuts down or restarts, or lost something on its side.
bool StreamErrorIsTransient(std::string_view condition);

}  // namespace zavrik
