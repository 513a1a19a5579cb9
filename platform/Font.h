#pragma once
// A font of the drawing seam and the cache that creates fonts. A font is immutable once
// created and lives as long as its cache (fonts are few and reused: the Markup layout and
// the skins ask for the same handful again and again), so a `const Font*` from a cache
// stays valid, and may be read from any thread, until the cache is destroyed. Each font has
// a small handle (never 0) for packed layouts that cannot hold a pointer.

#include <cstdint>

#include "core/Text.h"

namespace zavrik::platform {

// How the requested height is meant: the whole cell (ascent plus descent, a pixel size) or
// the character height without the internal leading (a point size turned into pixels).
enum class FontHeight : uint8_t { Cell, Character };

struct FontSpec {
    int height = 12;  // pixels, as `heightKind` says
    FontHeight heightKind = FontHeight::Cell;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    WString face = u"Arial";
    bool operator==(const FontSpec&) const = default;
};

// All in pixels; height = ascent + descent, and internalLeading is part of the ascent.
struct FontMetrics {
    int height = 0;
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0;
    int averageCharWidth = 0;
    bool operator==(const FontMetrics&) const = default;
};

class Font {
public:
    virtual ~Font() = default;
    virtual const FontSpec& Spec() const = 0;
    virtual FontMetrics Metrics() const = 0;
    // 1 for the first font of its cache, 2 for the next, ...
    virtual uint32_t Handle() const = 0;
};

// Thread-safe: layout runs on whichever thread rebuilds a view's Markup.
class FontCache {
public:
    virtual ~FontCache() = default;
    // The font for this spec: the cached one when the same spec was asked for before, else
    // a new one. Never null; a face the system lacks falls back to its default face.
    virtual const Font* GetFont(const FontSpec& spec) = 0;
    // The font with this handle, or null for a handle this cache never gave out.
    virtual const Font* FromHandle(uint32_t handle) const = 0;
    // The screen's vertical resolution (pixels per inch), for turning point sizes into
    // pixels when no device context is at hand.
    virtual int ScreenPixelsPerInch() const = 0;
};

}  // namespace zavrik::platform
