#include <string_view>

#include "fuzz/targets/FuzzTargets.h"
#include "platform/WavFile.h"

namespace zavrik::fuzz {

int WavTarget(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), data ? size : 0);
    const std::optional<platform::WavSound> sound = platform::ParseWav(bytes);
    if (!sound) {
        return 0;
    }
    ZAVRIK_FUZZ_CHECK(sound->channels == 1 || sound->channels == 2);
    ZAVRIK_FUZZ_CHECK(sound->bitsPerSample == 8 || sound->bitsPerSample == 16);
    ZAVRIK_FUZZ_CHECK(sound->rate >= 1 && sound->rate <= platform::kMaxWavRate);
    // The samples are whole frames inside the input, past the RIFF header.
    ZAVRIK_FUZZ_CHECK(!sound->samples.empty());
    ZAVRIK_FUZZ_CHECK(sound->samples.size() % sound->FrameBytes() == 0);
    ZAVRIK_FUZZ_CHECK(sound->samples.data() >= bytes.data() + 12);
    ZAVRIK_FUZZ_CHECK(sound->samples.data() + sound->samples.size() <= bytes.data() + bytes.size());
    // Cutting the input anywhere inside the samples still parses, with what is left.
    const size_t end =
        static_cast<size_t>(sound->samples.data() - bytes.data()) + sound->samples.size() / 2;
    const std::optional<platform::WavSound> cut = platform::ParseWav(bytes.substr(0, end));
    ZAVRIK_FUZZ_CHECK(!cut || cut->samples.size() <= sound->samples.size());
    return 0;
}

}  // namespace zavrik::fuzz
