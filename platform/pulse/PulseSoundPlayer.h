#pragma once
// The desktop's sound player: WAV files and the built-in sounds through PulseAudio's simple
// API (PipeWire serves the same protocol). Every play opens a stream of its own, so plays
// from several threads overlap and no state is shared between them. Without an audio
// server a play fails at its connection, at once, and the program stays silent.

#include <string>
#include <string_view>

#include "core/QuitSignal.h"
#include "platform/Sound.h"

namespace zavrik::platform {

class PulseSoundPlayer final : public SoundPlayer {
public:
    // server: a PulseAudio server string ("unix:/run/user/1000/pulse/native"); empty takes
    // the usual one (PULSE_SERVER, client.conf, the session's). A raised quit ends a play
    // within a fraction of a second, so shutdown does not wait for a long file.
    explicit PulseSoundPlayer(QuitSignal& quit = GetQuitSignal(), std::string server = {});

    // False when the file cannot be read, is not a sound this player takes (see ParseWav),
    // or the server cannot be reached.
    bool PlayFile(int event, const std::string& path) override;
    bool PlayBuiltIn(int event, int resource, std::string_view wav) override;
    // Plays a whole WAV image to the end, or until quit is raised (still true); once quit
    // was raised nothing starts (false).
    bool PlayWav(int event, std::string_view wav);

private:
    QuitSignal& quit_;
    const std::string server_;
};

// A player for the whole process (on the process-wide quit signal), installed as the
// process-wide sound player. Call once from a front end's Start, after any other device
// installer that also sets a sound player.
void InstallPulseSoundPlayer();

}  // namespace zavrik::platform
