#include "platform/pulse/PulseSoundPlayer.h"

#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "core/QuitSignal.h"
#include "core/WorkerThread.h"
#include "platform/BuiltInSounds.h"
#include "tests/support/PulseAudioServer.h"

namespace zavrik::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kRecordRate = 48000;
constexpr size_t kWindow = 2048;  // frames per analysed window (43 ms)
constexpr size_t kHop = 1024;

void PutU16(std::string& out, uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void PutU32(std::string& out, uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

// A steady tone per channel (the right one only in stereo) at the given amplitude.
std::string ToneWav(uint16_t channels, uint16_t bits, uint32_t rate, double seconds, double leftHz,
                    double rightHz, double amplitude = 0.5) {
    std::string samples;
    const auto frames = static_cast<uint32_t>(rate * seconds);
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint16_t c = 0; c < channels; ++c) {
            const double hz = c == 0 ? leftHz : rightHz;
            const double value = amplitude * std::sin(2 * std::numbers::pi * hz * i / rate);
            if (bits == 8) {
                samples += static_cast<char>(static_cast<uint8_t>(std::lround(128 + 127 * value)));
            } else {
                PutU16(samples, static_cast<uint16_t>(static_cast<int16_t>(value * 32767)));
            }
        }
    }
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    std::string out = "RIFF";
    PutU32(out, static_cast<uint32_t>(36 + samples.size()));
    out += "WAVEfmt ";
    PutU32(out, 16);
    PutU16(out, 1);
    PutU16(out, channels);
    PutU32(out, rate);
    PutU32(out, rate * align);
    PutU16(out, align);
    PutU16(out, bits);
    out += "data";
    PutU32(out, static_cast<uint32_t>(samples.size()));
    return out + samples;
}

// What the null sink's monitor hears, as interleaved 16-bit stereo at kRecordRate, read
// on a worker until Stop.
class MonitorRecorder {
public:
    ~MonitorRecorder() { Stop(); }

    bool Start(const std::string& server, const std::string& source) {
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_S16LE;
        spec.rate = kRecordRate;
        spec.channels = 2;
        pa_buffer_attr buffer{};
        buffer.maxlength = static_cast<uint32_t>(-1);
        buffer.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20 * 1000, &spec));
        int error = 0;
        stream_ = pa_simple_new(server.c_str(), "zavrik-test", PA_STREAM_RECORD, source.c_str(),
                                "monitor", &spec, nullptr, &buffer, &error);
        if (!stream_) {
            return false;
        }
        // An idle null sink renders in blocks of up to 2 s and takes the recorder's short
        // latency only after its current block: the first block read means it now runs in
        // real time, so what plays next is heard as it plays.
        if (!ReadBlock()) {
            return false;
        }
        return worker_.Start([this] {
            while (!stop_.load() && ReadBlock()) {
            }
        });
    }

    std::vector<int16_t> Stop() {
        stop_.store(true);
        worker_.Join();
        if (stream_) {
            pa_simple_free(stream_);
            stream_ = nullptr;
        }
        std::lock_guard lock(mutex_);
        return samples_;
    }

private:
    bool ReadBlock() {
        std::vector<int16_t> block(960 * 2);  // 20 ms
        int error = 0;
        if (pa_simple_read(stream_, block.data(), block.size() * sizeof(int16_t), &error) < 0) {
            return false;
        }
        std::lock_guard lock(mutex_);
        samples_.insert(samples_.end(), block.begin(), block.end());
        return true;
    }

    pa_simple* stream_ = nullptr;
    FunctionWorker worker_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<int16_t> samples_;  // guarded by mutex_
};

// The amplitude (fraction of full scale) of one frequency in one channel's window, from a
// Hann-windowed Goertzel filter.
double Amplitude(const std::vector<int16_t>& stereo, int channel, size_t firstFrame, double hz) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / kRecordRate);
    double previous = 0, older = 0, weights = 0;
    for (size_t i = 0; i < kWindow; ++i) {
        const double weight =
            0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / (kWindow - 1));
        weights += weight;
        const double x =
            weight * stereo[(firstFrame + i) * 2 + static_cast<size_t>(channel)] / 32768.0;
        const double next = x + coefficient * previous - older;
        older = previous;
        previous = next;
    }
    const double power = previous * previous + older * older - coefficient * previous * older;
    return 2 * std::sqrt(std::max(power, 0.0)) / weights;
}

// How long (seconds) the channel carries hz above the threshold with every other listed
// frequency well below it.
double SecondsOf(const std::vector<int16_t>& stereo, int channel, double hz,
                 const std::vector<double>& others, double threshold = 0.1) {
    const size_t frames = stereo.size() / 2;
    size_t windows = 0;
    for (size_t first = 0; first + kWindow <= frames; first += kHop) {
        const double wanted = Amplitude(stereo, channel, first, hz);
        bool clean = wanted > threshold;
        for (const double other : others) {
            clean = clean && Amplitude(stereo, channel, first, other) < wanted / 10;
        }
        windows += clean ? 1 : 0;
    }
    return static_cast<double>(windows * kHop) / kRecordRate;
}

double Loudest(const std::vector<int16_t>& stereo, int channel, double hz) {
    double loudest = 0;
    for (size_t first = 0; first + kWindow <= stereo.size() / 2; first += kHop) {
        loudest = std::max(loudest, Amplitude(stereo, channel, first, hz));
    }
    return loudest;
}

// The client would otherwise make a cookie in the user's home; the test server takes
// anonymous clients anyway. Set before any test (and any stream's thread) runs.
class CookieInATempFolder : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<test::TempFolder>();
        setenv("PULSE_COOKIE", (folder_->path() + "/cookie").c_str(), 1);
    }
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<test::TempFolder> folder_;
};

[[maybe_unused]] ::testing::Environment* const kCookieEnvironment =
    ::testing::AddGlobalTestEnvironment(new CookieInATempFolder);

class PulseSoundPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PulseAudioServer::Installed()) {
            GTEST_SKIP() << "pulseaudio is not installed (scripts/setup)";
        }
        ASSERT_TRUE(server_.Start()) << server_.LogText();
    }

    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const std::string path = folder_.path() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Records while body plays, then a little longer so that the end is heard too.
    template <typename Body>
    std::vector<int16_t> Record(Body body) {
        MonitorRecorder recorder;
        EXPECT_TRUE(recorder.Start(server_.Server(), server_.MonitorName()));
        body();
        sleep_.Wait(300);
        return recorder.Stop();
    }

    test::PulseAudioServer server_;
    test::TempFolder folder_;
    QuitSignal quit_;
    QuitSignal sleep_;  // never raised: a plain bounded sleep
};

struct FormatCase {
    const char* name;
    uint16_t channels;
    uint16_t bits;
    uint32_t rate;
    double leftHz;
    double rightHz;
};

TEST_F(PulseSoundPlayerTest, AFilePlaysItsTonesInTheirChannelsForTheirLength) {
    const FormatCase cases[] = {
        {"mono 16-bit", 1, 16, 22050, 440, 440},
        {"stereo 8-bit", 2, 8, 8000, 440, 660},
        {"stereo 16-bit", 2, 16, 48000, 660, 440},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            WriteFile("tone.wav", ToneWav(c.channels, c.bits, c.rate, 0.5, c.leftHz, c.rightHz));
        PulseSoundPlayer player(quit_, server_.Server());
        bool played = false;
        const std::vector<int16_t> heard = Record([&] { played = player.PlayFile(0, path); });
        EXPECT_TRUE(played);
        // The whole half second, and nothing of the other channel's tone mixed in.
        const double left =
            SecondsOf(heard, 0, c.leftHz, {c.rightHz == c.leftHz ? 1000 : c.rightHz});
        const double right =
            SecondsOf(heard, 1, c.rightHz, {c.rightHz == c.leftHz ? 1000 : c.leftHz});
        EXPECT_NEAR(left, 0.5, 0.1);
        EXPECT_NEAR(right, 0.5, 0.1);
    }
}

TEST_F(PulseSoundPlayerTest, ABuiltInSoundPlaysItsNotes) {
    PulseSoundPlayer player(quit_, server_.Server());
    bool played = false;
    const std::vector<int16_t> heard =
        Record([&] { played = player.PlayBuiltIn(0, 145, BuiltInSound(145)); });
    EXPECT_TRUE(played);
    // The incoming-message sound: 880 Hz, then 1175 Hz; nothing at 440 Hz.
    EXPECT_GT(Loudest(heard, 0, 880), 0.1);
    EXPECT_GT(Loudest(heard, 0, 1175), 0.1);
    EXPECT_LT(Loudest(heard, 0, 440), 0.02);
}

TEST_F(PulseSoundPlayerTest, SoundsFromTwoThreadsOverlap) {
    const std::string low = ToneWav(1, 16, 22050, 0.6, 440, 440, 0.3);
    const std::string high = ToneWav(1, 16, 22050, 0.6, 660, 660, 0.3);
    PulseSoundPlayer player(quit_, server_.Server());
    std::atomic<int> played{0};
    const std::vector<int16_t> heard = Record([&] {
        FunctionWorker first, second;
        first.Start([&] { played += player.PlayWav(0, low) ? 1 : 0; });
        second.Start([&] { played += player.PlayWav(2, high) ? 1 : 0; });
        first.Join();
        second.Join();
    });
    EXPECT_EQ(played.load(), 2);
    // Windows in which both tones sound at once.
    size_t together = 0;
    for (size_t first = 0; first + kWindow <= heard.size() / 2; first += kHop) {
        const bool both =
            Amplitude(heard, 0, first, 440) > 0.1 && Amplitude(heard, 0, first, 660) > 0.1;
        together += both ? 1 : 0;
    }
    EXPECT_GT(static_cast<double>(together * kHop) / kRecordRate, 0.3);
}

TEST_F(PulseSoundPlayerTest, WhatCannotBePlayedIsRefusedAndSilent) {
    std::string floatWav = ToneWav(1, 16, 8000, 0.2, 440, 440);
    floatWav[20] = 3;  // the format tag: floating point
    const std::string cut = ToneWav(1, 16, 8000, 0.2, 440, 440).substr(0, 30);
    PulseSoundPlayer player(quit_, server_.Server());
    const std::vector<int16_t> heard = Record([&] {
        EXPECT_FALSE(player.PlayFile(0, WriteFile("float.wav", floatWav)));
        EXPECT_FALSE(player.PlayFile(0, WriteFile("cut.wav", cut)));
        EXPECT_FALSE(player.PlayFile(0, WriteFile("text.wav", "not a sound")));
        EXPECT_FALSE(player.PlayFile(0, folder_.path() + "/missing.wav"));
        EXPECT_FALSE(player.PlayFile(0, folder_.path()));  // a folder
        EXPECT_FALSE(player.PlayBuiltIn(4, 0, BuiltInSound(0)));
    });
    EXPECT_LT(Loudest(heard, 0, 440), 0.01);
}

TEST_F(PulseSoundPlayerTest, RaisingQuitCutsALongSoundShort) {
    const std::string longTone = ToneWav(1, 16, 8000, 20, 440, 440);
    PulseSoundPlayer player(quit_, server_.Server());
    FunctionWorker raiser;
    const auto start = Clock::now();
    raiser.Start([this] {
        sleep_.Wait(300);
        quit_.Raise();
    });
    EXPECT_TRUE(player.PlayWav(0, longTone));
    raiser.Join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    // Once quitting, nothing more starts.
    EXPECT_FALSE(player.PlayBuiltIn(0, 145, BuiltInSound(145)));
}

// Needs no daemon: a server that is not there fails the play at its connection.
TEST(PulseSoundPlayerWithoutServerTest, FailsAtOnce) {
    test::TempFolder folder;
    QuitSignal quit;
    PulseSoundPlayer player(quit, "unix:" + folder.path() + "/no-server");
    const auto start = Clock::now();
    EXPECT_FALSE(player.PlayBuiltIn(0, 145, BuiltInSound(145)));
    EXPECT_FALSE(player.PlayWav(3, BuiltInSound(147)));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
}  // namespace zavrik::platform
