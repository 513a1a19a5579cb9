#pragma once
// The stanza tables: element name -> handler, table A while negotiating, table B after
// log-in. Constant data; any thread may read them.

#include <span>
#include <string_view>

#include "core/Text.h"
#include "xml/XmlDocument.h"

namespace zavrik {

class XmppAccount;

struct XmppHandler {
    std::string_view name;
    bool (XmppAccount::*handle)(XmlRef stanza);
};

std::span<const XmppHandler> NegotiationHandlers();
std::span<const XmppHandler> SessionHandlers();

// The first entry named exactly `name` gets the parsed stanza; no entry: true (ignored).
bool Dispatch(std::span<const XmppHandler> table, XmppAccount& account, std::string_view name,
              const AString& elementText);

}  // namespace zavrik
