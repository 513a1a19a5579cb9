#pragma once
// The Markup of one chat line and of one line of an information page. Message texts and
// values come from peers and servers: they are shown exactly as they are, so every "<" in
// them goes in as U+0001 (core/MarkupText.h) and no character of theirs can open a tag.
// Pure functions of their arguments (plus the settings, the clock and the current smileys
// in the short forms); any thread.

#include <cstdint>

#include "core/Text.h"
#include "history/MessageRecord.h"

namespace zavrik {

class SmileyTable;

// "<b>TIME</b> TEXT": TIME is "HH:MM" for a record of the last 24 hours, "DD.MM HH:MM" for
// an older one, and "[.....]" for an outgoing message not yet delivered; a service
// message's TEXT is underlined bold. Line feeds and tabs break the line; other control
// characters show as blanks. With `smileys` (null: none) their codes become pictures.
WString ChatLineMarkup(const MessageRecord& record, double now, const SmileyTable* smileys);
// The same now, with the current smileys when the setting "smiles" is on.
WString ChatLineMarkup(const MessageRecord& record);

// Appends "<b>LABEL:</b> VALUE<br>" (the label from the string table) unless the value is
// empty. With `escape` the value is outside text and shows as it is; without, it is
// Markup of the program's own. Line feeds break the line, other control characters (tabs too, but
// the U+0001 of Markup that is already neutral) show as blanks.
void InfoLine(WString& out, uint16_t label, WStringView value, bool escape);

}  // namespace zavrik
