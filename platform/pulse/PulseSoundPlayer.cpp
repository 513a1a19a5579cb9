#include "platform/pulse/PulseSoundPlayer.h"

#include <dlfcn.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <memory>

#include "core/FileSystem.h"
#include "platform/WavFile.h"

namespace zavrik::platform {
namespace {

// Notification sounds are short; a bigger file is refused rather than read into memory.
constexpr size_t kMaxFileBytes = size_t{64} << 20;
// How much the server buffers ahead, and how much one write hands it: small enough that a
// raised quit silences a long sound quickly.
constexpr pa_usec_t kBufferUs = 200 * 1000;
constexpr pa_usec_t kChunkUs = 50 * 1000;

// The stream's name is what a mixer shows: the [sound] key of the event.
const char* StreamName(int event) {
    static constexpr const char* kNames[] = {"msgIn",      "msgSending", "msgOut",    "connect",
                                             "disconnect", "notify",     "userOnline"};
    return event >= 0 && static_cast<size_t>(event) < std::size(kNames)
               ? kNames[static_cast<size_t>(event)]
               : "sound";
}

// libpulse-simple is loaded at the first sound, not when the program starts: with libpulse
// it brings a dozen libraries (sound file codecs among them) whose loading and linking would
// slow every start of the window.
struct PulseApi {
    decltype(&pa_simple_new) simpleNew = nullptr;
    decltype(&pa_simple_write) simpleWrite = nullptr;
    decltype(&pa_simple_drain) simpleDrain = nullptr;
    decltype(&pa_simple_flush) simpleFlush = nullptr;
    decltype(&pa_simple_free) simpleFree = nullptr;
    decltype(&pa_sample_spec_valid) sampleSpecValid = nullptr;
    decltype(&pa_usec_to_bytes) usecToBytes = nullptr;

    bool Loaded() const { return usecToBytes != nullptr; }
};

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

PulseApi LoadPulse() {
    PulseApi api;
    // The library stays loaded for the rest of the process; dlsym finds libpulse's own
    // functions through it too.
    void* library = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return api;
    }
    PulseApi found;
    if (Find(library, "pa_simple_new", found.simpleNew) &&
        Find(library, "pa_simple_write", found.simpleWrite) &&
        Find(library, "pa_simple_drain", found.simpleDrain) &&
        Find(library, "pa_simple_flush", found.simpleFlush) &&
        Find(library, "pa_simple_free", found.simpleFree) &&
        Find(library, "pa_sample_spec_valid", found.sampleSpecValid) &&
        Find(library, "pa_usec_to_bytes", found.usecToBytes)) {
        api = found;
    }
    return api;
}

// Loaded once, at the first play, from any thread.
const PulseApi& Pulse() {
    static const PulseApi api = LoadPulse();
    return api;
}

struct SimpleFree {
    void operator()(pa_simple* stream) const { Pulse().simpleFree(stream); }
};

}  // namespace

PulseSoundPlayer::PulseSoundPlayer(QuitSignal& quit, std::string server)
    : quit_(quit), server_(std::move(server)) {}

bool PulseSoundPlayer::PlayFile(int event, const std::string& path) {
    AString bytes;
    if (!ReadWholeFile(path, bytes, kMaxFileBytes)) {
        return false;
    }
    return PlayWav(event, bytes);
}

bool PulseSoundPlayer::PlayBuiltIn(int event, int, std::string_view wav) {
    return PlayWav(event, wav);
}

bool PulseSoundPlayer::PlayWav(int event, std::string_view wav) {
    const std::optional<WavSound> sound = ParseWav(wav);
    if (!sound || quit_.IsQuitting()) {
        return false;
    }
    const PulseApi& pulse = Pulse();
    if (!pulse.Loaded()) {
        return false;  // no PulseAudio library: silent, as without a server
    }
    pa_sample_spec spec{};
    spec.format = sound->bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    spec.rate = sound->rate;
    spec.channels = static_cast<uint8_t>(sound->channels);
    if (pulse.sampleSpecValid(&spec) == 0) {
        return false;
    }
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.tlength = static_cast<uint32_t>(pulse.usecToBytes(kBufferUs, &spec));
    buffer.prebuf = static_cast<uint32_t>(-1);
    buffer.minreq = static_cast<uint32_t>(-1);
    buffer.fragsize = static_cast<uint32_t>(-1);
    int error = 0;
    const std::unique_ptr<pa_simple, SimpleFree> stream(
        pulse.simpleNew(server_.empty() ? nullptr : server_.c_str(), "zavrik", PA_STREAM_PLAYBACK,
                        nullptr, StreamName(event), &spec, nullptr, &buffer, &error));
    if (!stream) {
        return false;  // no server: the program goes on silent
    }
    const size_t frame = sound->FrameBytes();
    const size_t chunk = std::max(frame, pulse.usecToBytes(kChunkUs, &spec) / frame * frame);
    std::string_view left = sound->samples;
    while (!left.empty()) {
        if (quit_.IsQuitting()) {
            pulse.simpleFlush(stream.get(), &error);
            return true;
        }
        const std::string_view piece = left.substr(0, chunk);
        if (pulse.simpleWrite(stream.get(), piece.data(), piece.size(), &error) < 0) {
            return false;
        }
        left.remove_prefix(piece.size());
    }
    return pulse.simpleDrain(stream.get(), &error) >= 0;
}

void InstallPulseSoundPlayer() {
    static PulseSoundPlayer player;
    InstallSoundPlayer(&player);
}

}  // namespace zavrik::platform

#if defined(__SANITIZE_THREAD__)
#define ZAVRIK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZAVRIK_THREAD_SANITIZER 1
#endif
#endif

#ifdef ZAVRIK_THREAD_SANITIZER
// libpulse is not instrumented and hands memory between its threads through lock-free
// lists of its own, so ThreadSanitizer sees races in what its calls to memcpy, malloc and
// the socket functions touch. Only reports from inside the library are dropped; the one
// definition of this hook in the program (a second one would not link).
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libpulse.so\n"
           "called_from_lib:libpulse-simple.so\n"
           "called_from_lib:libpulsecommon\n";
}
#endif
