#pragma once
// A skin's fill: a base colour and vertical gradient stops, or "none" (nothing is drawn).
// Skins read it from their XML; the drawing helpers paint it. A plain value.

#include <cstdint>
#include <vector>

#include "platform/Geometry.h"

namespace zavrik {

struct SkinFillStop {
    uint8_t position = 0;  // per cent of the filled height, 0..100
    platform::Color color = 0;
    bool operator==(const SkinFillStop&) const = default;
};

struct SkinFill {
    platform::Color base = 0;
    bool none = true;
    std::vector<SkinFillStop> stops;  // ordered by position, at most one per position
    bool operator==(const SkinFill&) const = default;

    static SkinFill Solid(platform::Color color) { return {color, false, {}}; }
};

}  // namespace zavrik
