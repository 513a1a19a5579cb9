#pragma once
// The parts of drawing that do not depend on how a backend puts pixels on its surface:
// gradient steps, mnemonic prefixes, line breaking, where a line of text goes and what a
// scroll uncovers. Every device context uses these, so that the backends agree.

#include <cstddef>
#include <functional>
#include <vector>

#include "core/Text.h"
#include "platform/Geometry.h"

namespace zavrik::platform {

// `from` moved num / den of the way to `to`, channel by channel (truncated); `from` when den
// is not positive.
Color InterpolateColor(Color from, Color to, int num, int den);

// The text DrawText shows: without kTextNoPrefix "&x" shows as "x" (the mnemonic) and "&&"
// as "&".
WString ShownText(WStringView text, uint32_t flags);

// How many characters from the start of a paragraph fit on one line.
using FitCounter = std::function<size_t(WStringView paragraph)>;

// The lines DrawText draws: the whole text with kTextSingleLine, else one line per
// paragraph (line feeds break, a carriage return before one is dropped); with
// kTextWordBreak a paragraph is broken greedily between words where `fits` says the line
// would pass its end. A word wider than the line stands alone and overflows; the blanks at
// a break are dropped.
std::vector<WString> BreakTextLines(WStringView text, uint32_t flags, const FitCounter& fits);

// Where a line of text of this width and height starts in `rect`, as the alignment flags
// say (vertical alignment applies to single lines only).
int TextLineLeft(const Rect& rect, int width, uint32_t flags);
int TextTop(const Rect& rect, int lineHeight, uint32_t flags);

// The part of `area` left uncovered when its pixels move by dx, dy (the smallest rectangle
// holding it): the whole area when they move out of it, nothing when the area is empty.
Rect UncoveredByScroll(const Rect& area, int dx, int dy);

}  // namespace zavrik::platform
