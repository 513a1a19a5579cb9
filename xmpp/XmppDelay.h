#pragma once
// The original time of a message the server kept for us while we were away (delayed
// delivery, and the older jabber:x:delay form). Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "xml/XmlDocument.h"

namespace zavrik {

// Seconds since 1970 (UTC) of a stamp "CCYY-MM-DDThh:mm:ss[.fff](Z|+hh:mm|-hh:mm)", or of
// the older "CCYYMMDDThh:mm:ss" (UTC); nothing when the text is not such a time.
std::optional<int64_t> ParseXmppStamp(std::string_view stamp);
// The message's original time as an OLE date in local time; 0 when it carries none.
double DelayedTime(XmlRef message);

}  // namespace zavrik
