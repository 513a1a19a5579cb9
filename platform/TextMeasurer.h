#pragma once
// Measuring text in the selected font, which is all line breaking needs: the extent of a
// run, and how many of its characters fit in a given width. Characters are UTF-16 code
// units, one per count. A measurer belongs to one thread at a time (its owner's); the
// selected font is its state.

#include "core/Text.h"
#include "platform/Font.h"
#include "platform/Geometry.h"

namespace zavrik::platform {

struct TextFit {
    int count = 0;  // characters from the start of the run that fit
    Size extent;    // the extent of those characters (height: the font's, also for none)
};

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // Selects a font for the following measuring and drawing; returns the one selected
    // before (the backend's default font at first). Null selects nothing and returns null.
    virtual const Font* SelectFont(const Font* font) = 0;
    virtual const Font* SelectedFont() const = 0;
    virtual FontMetrics Metrics() const = 0;
    // The cache this measurer's fonts come from.
    virtual FontCache& Fonts() = 0;
    virtual int PixelsPerInch() const = 0;

    // Width and height of the whole run on one line; false when the backend cannot measure.
    virtual bool TextExtent(WStringView text, Size& extent) = 0;
    // How many characters from the start of the run fit in maxExtent pixels, and their
    // extent; false when the backend cannot measure. A negative maxExtent fits nothing.
    virtual bool FitText(WStringView text, int maxExtent, TextFit& fit) = 0;
};

}  // namespace zavrik::platform
