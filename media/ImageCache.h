#pragma once
// Loading pictures: the program's own GIF resources, picture files (GIF, BMP) and the zoom
// wrapper, each kept in a process-wide cache so that one picture is loaded once however
// many rows and chat lines show it. A picture comes back at once with its size known; its
// frames are decoded by a background worker. Any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "core/Text.h"
#include "markup/Image.h"

namespace zavrik {

// The built-in smiley strips ("smile:N"), for ordinary and high-resolution screens.
inline constexpr uint32_t kSmileyStripResource = 187;
inline constexpr uint32_t kSmileyStripHighResource = 188;

// The built-in GIF resource with that id; empty when there is none.
ImageRef LoadResourceImage(uint32_t id);
// The picture file at path (GIF or BMP); empty when it is neither. "\" in the path stands
// for "/" (Markup cannot carry "/" inside a tag); the cache key is the path as given.
// "smile:N" names icon N of the built-in smiley strip.
ImageRef LoadFileImage(WStringView path);
// As LoadFileImage; with zoom, wrapped so that it doubles while "zoomsmiles" is on (one
// wrapper per picture).
ImageRef LoadZoomImage(WStringView path, bool zoom);
// Drops every cached picture nobody else holds; the others count as used now.
void PurgeCaches();
// Set at start-up when the window is at least 500 pixels wide or high: selects the
// built-in smiley strip of the high resolution.
void SetHighResolution(bool on);
bool HighResolution();

struct CachedImageCounts {
    size_t resources = 0;
    size_t files = 0;
    size_t zooms = 0;
};
CachedImageCounts CountCachedImages();

// Where LoadResourceImage finds its bytes: the lookup is asked first and the built-in
// table when it answers with nothing. The bytes must outlive every picture made from them.
// For tests; null removes it.
using ResourceLookup = std::function<std::span<const uint8_t>(uint32_t id)>;
void SetResourceLookup(ResourceLookup lookup);

}  // namespace zavrik
