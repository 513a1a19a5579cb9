#pragma once
// The sound player seam: plays one sound synchronously on the calling thread (the
// notifier's sound workers call it, so sounds may overlap). Implementations must be
// callable from several threads at once. The installed player is read and replaced
// atomically; the installer keeps it alive.

#include <cstdint>
#include <string>
#include <string_view>

namespace zavrik::platform {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Plays a WAV file to the end; false when it cannot be opened or played.
    virtual bool PlayFile(int event, const std::string& path) = 0;
    // Plays a built-in sound (a whole WAV image) to the end.
    virtual bool PlayBuiltIn(int event, int resource, std::string_view wav) = 0;
};

// The installed player; without one, a silent player (desktops without audio).
SoundPlayer& GetSoundPlayer();
void InstallSoundPlayer(SoundPlayer* player);

}  // namespace zavrik::platform
