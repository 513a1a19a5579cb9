#pragma once
// The program's built-in notification sounds: short WAV images (16-bit PCM, mono) of our
// own making, synthesised on first use. Read-only afterwards; safe from any thread.

#include <string_view>

namespace zavrik::platform {

// The WAV image of a built-in sound resource (145, 146, 147, 165, 169, 198); empty for any
// other number.
std::string_view BuiltInSound(int resource);

}  // namespace zavrik::platform
