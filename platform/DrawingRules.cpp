/*
 * Holds drawing arithmetic that needs no surface: blending colours, turning text into shown lines,
 * placing those lines in a rectangle and finding what a scroll leaves to repaint. The functions
 * keep no state. Text widths come from the caller, through the fit counter or as plain numbers.
 */
#include "platform/DrawingRules.h"

#include <algorithm>
#include <cstdlib>

#include "platform/DeviceContext.h"

namespace zavrik::platform {
namespace {

// The difference is taken as int because it may be negative: from 200 to 100 at 1/4 gives 200 - 25
// = 175.
uint8_t Mix(uint8_t a, uint8_t b, int num, int den) {
    return static_cast<uint8_t>(a + (static_cast<int>(b) - a) * num / den);
}

}  // namespace

Color InterpolateColor(Color from, Color to, int num, int den) {
    // Avoids a division by zero for a gradient without extent.
    if (den <= 0) {
        return from;
    }
    return Rgb(Mix(RedOf(from), RedOf(to), num, den), Mix(GreenOf(from), GreenOf(to), num, den),
               Mix(BlueOf(from), BlueOf(to), num, den));
}

WString ShownText(WStringView text, uint32_t flags) {
    if (flags & kTextNoPrefix) {
        return WString(text);
    }
    WString shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // An ampersand is dropped and the character after it kept, whatever it is: "&File" becomes
        // "File" and "A && B" becomes "A & B". One at the very end has nothing to mark and stays.
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
        }
        shown += text[i];
    }
    return shown;
}

std::vector<WString> BreakTextLines(WStringView text, uint32_t flags, const FitCounter& fits) {
    std::vector<WString> lines;
    if (flags & kTextSingleLine) {
        lines.emplace_back(text);
        return lines;
    }
    size_t start = 0;
    // The <= lets a final line feed produce an empty last line and makes empty text one empty
    // line.
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == WStringView::npos) {
            end = text.size();
        }
        WStringView paragraph = text.substr(start, end - start);
        if (!paragraph.empty() && paragraph.back() == u'\r') {
            paragraph.remove_suffix(1);
        }
        if (!(flags & kTextWordBreak)) {
            lines.emplace_back(paragraph);
        } else {
            while (true) {
                // Caps the counter's answer at the length, so that a larger count also means
                // everything fits.
                const size_t fit = std::min(fits(paragraph), paragraph.size());
                if (fit == paragraph.size()) {
                    lines.emplace_back(paragraph);
                    break;
                }
                // The character at `fit` is the first that does not fit; a blank there is
                // a break of its own.
                size_t cut = paragraph.rfind(u' ', fit);
                size_t next = cut;
                // No usable blank before the limit: the word stays whole and sticks out up to the
                // next blank. With room for 4, "abcdefgh ij" becomes "abcdefgh" and "ij".
                if (cut == WStringView::npos || cut == 0) {
                    cut = paragraph.find(u' ', fit);
                    if (cut == WStringView::npos) {
                        lines.emplace_back(paragraph);
                        break;
                    }
                    next = cut;
                }
                // Blanks around the break belong to neither line. As `next` starts on a blank, the
                // loop below moves at least one character on, so the outer loop always ends.
                while (cut > 0 && paragraph[cut - 1] == u' ') {
                    --cut;
                }
                lines.emplace_back(paragraph.substr(0, cut));
                while (next < paragraph.size() && paragraph[next] == u' ') {
                    ++next;
                }
                paragraph.remove_prefix(next);
                // Only blanks followed the break, so they add no empty line.
                if (paragraph.empty()) {
                    break;
                }
            }
        }
        start = end + 1;
    }
    return lines;
}

int TextLineLeft(const Rect& rect, int width, uint32_t flags) {
    if (flags & kTextCenter) {
        // Text wider than the rectangle sticks out equally on both sides: 130 in a width of 100
        // starts 15 left of the edge.
        return rect.left + (rect.Width() - width) / 2;
    }
    if (flags & kTextRight) {
        return rect.right - width;
    }
    return rect.left;
}

int TextTop(const Rect& rect, int lineHeight, uint32_t flags) {
    // Vertical alignment applies to single-line text only; other text starts at the top. Bottom
    // wins over centred when both are set.
    if (flags & kTextSingleLine) {
        if (flags & kTextBottom) {
            return rect.bottom - lineHeight;
        }
        if (flags & kTextVCenter) {
            return rect.top + (rect.Height() - lineHeight) / 2;
        }
    }
    return rect.top;
}

Rect UncoveredByScroll(const Rect& area, int dx, int dy) {
    if (area.Empty()) {
        return {};
    }
    // Moved by its full width or height or more, the area keeps none of its old pixels.
    if (std::abs(dx) >= area.Width() || std::abs(dy) >= area.Height()) {
        return area;
    }
    // The strips the moved pixels left behind, and the smallest rectangle holding both.
    Rect uncovered;
    auto add = [&uncovered](const Rect& strip) {
        if (strip.Empty()) {
            return;
        }
        uncovered = uncovered.Empty() ? strip
                                      : Rect{std::min(uncovered.left, strip.left),
                                             std::min(uncovered.top, strip.top),
                                             std::max(uncovered.right, strip.right),
                                             std::max(uncovered.bottom, strip.bottom)};
    };
    // Content moving down uncovers the top, content moving up the bottom. For an area 50 high, dy
    // = -5 leaves the strip from 45 to 50. A diagonal scroll leaves an L shape, whose enclosing
    // rectangle is the whole area.
    if (dy > 0) {
        add({area.left, area.top, area.right, area.top + dy});
    } else if (dy < 0) {
        add({area.left, area.bottom + dy, area.right, area.bottom});
    }
    if (dx > 0) {
        add({area.left, area.top, area.left + dx, area.bottom});
    } else if (dx < 0) {
        add({area.right + dx, area.top, area.right, area.bottom});
    }
    return uncovered;
}

}  // namespace zavrik::platform
