#pragma once
// The program's version: four numbers, shown by --version and in the about box. This is the
// one place it is kept.

#include <array>

#include "core/Text.h"

namespace zavrik {

inline constexpr std::array<unsigned, 4> kVersion = {0, 1, 0, 0};

// The four numbers with dots between them ("0.1.0.0").
AString VersionText();

}  // namespace zavrik
