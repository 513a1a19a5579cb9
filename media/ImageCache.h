#pragma once
// Loading pictures: the program's own GIF resources, picture files (GIF, BMP) and the zoom
// wrapper, each kept in a process-wide cache so that one picture is loaded once however
// many rows and chat lines show it. A picture comes back at once with its size known; its
// frames are decoded by a background worker. Any thread.

#include <cstdint>

#include "core/Text.h"
#include "markup/Image.h"

namespace zavrik {

// The built-in GIF resource with that id; empty when there is none.
ImageRef LoadResourceImage(uint32_t id);
// The picture file at path (GIF or BMP); empty when it is neither. "\" in the path stands
// for "/" (Markup cannot carry "/" inside a tag). "smile:N" names icon N of the built-in
// smiley strip.
ImageRef LoadFileImage(WStringView path);
// As LoadFileImage; with zoom, wrapped so that it doubles while "zoomsmiles" is on.
ImageRef LoadZoomImage(WStringView path, bool zoom);
// Drops every cached picture nobody else holds.
void PurgeCaches();
// Set at start-up when the window is at least 500 pixels wide or high: selects the
// built-in smiley strip of the high resolution.
void SetHighResolution(bool on);
bool HighResolution();

}  // namespace zavrik
