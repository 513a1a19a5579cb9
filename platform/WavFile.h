#pragma once
// Reading RIFF/WAVE sound files: the sample format and the PCM samples of a file the user
// or a skin names, so every length and offset in it is checked against the bytes at hand.
// Pure functions; safe from any thread.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zavrik::platform {

struct WavSound {
    uint16_t channels = 0;       // 1 or 2
    uint16_t bitsPerSample = 0;  // 8 (unsigned) or 16 (signed, little-endian)
    uint32_t rate = 0;           // frames per second
    // The sample bytes, a whole number of frames; a view into the parsed bytes.
    std::string_view samples;

    uint32_t FrameBytes() const { return uint32_t{channels} * bitsPerSample / 8; }
};

// The highest rate taken; anything above is not a sound file but damage.
inline constexpr uint32_t kMaxWavRate = 384000;

// The sound in a WAV image: PCM (also in the extensible format) of 8 or 16 bits, mono or
// stereo, any rate from 1 to kMaxWavRate, at least one frame. A data chunk cut short by the
// end of the file plays what is there. Nothing for anything else.
std::optional<WavSound> ParseWav(std::string_view bytes);

}  // namespace zavrik::platform
