/*
 * Builds WAV files in memory and checks what ParseWav accepts, refuses and returns. Small helpers
 * nest to make a file: numbers go into chunks, chunks into a RIFF wrapper, and optional arguments
 * let a test write a header that disagrees with its contents. A successful parse yields a view
 * into the bytes passed in, so these must outlive the result. The last tests run the built-in
 * sounds and each possible truncation of one file through the same parser.
 */
#include "platform/WavFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/BuiltInSounds.h"

namespace zavrik::platform {
namespace {

// Low byte first, as RIFF stores its numbers. Bits above the lower 16 are dropped.
std::string U16(uint32_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// The low half goes first: 11025, which is 0x2B11, becomes the bytes 11 2B 00 00.
std::string U32(uint32_t value) {
    return U16(value & 0xFFFF) + U16(value >> 16);
}

// A chunk with its pad byte; declared overrides the size written in its header.
std::string Chunk(const std::string& id, const std::string& body,
                  std::optional<uint32_t> declared = std::nullopt) {
    // The size in the header leaves out the pad byte: "INFOabc" is written with size 7 but takes 8
    // bytes.
    std::string out = id + U32(declared.value_or(static_cast<uint32_t>(body.size()))) + body;
    // With a declared size no pad is added, so a test controls exactly which bytes follow the
    // header.
    if (body.size() % 2 != 0 && !declared) {
        out += '\0';
    }
    return out;
}

std::string FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                    std::optional<uint16_t> blockAlign = std::nullopt) {
    // One frame holds a sample for each channel: stereo 16-bit gives 2 * 16 / 8 = 4 bytes. The
    // override lets a test state a value that doesn't match.
    const uint16_t align = blockAlign.value_or(static_cast<uint16_t>(channels * bits / 8));
    return U16(tag) + U16(channels) + U32(rate) + U32(rate * align) + U16(align) + U16(bits);
}

std::string Fmt(uint16_t channels, uint32_t rate, uint16_t bits) {
    return Chunk("fmt ", FmtBody(1, channels, rate, bits));
}

// The length is given explicitly because the text begins with a zero byte, at which a plain C
// string would end.
const std::string kPcmGuidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);

// The 16 basic bytes are followed by a size field of 22, which counts what comes after it: 2 + 4 +
// 2 for the numbers and 14 for the tail. The real format is then in subFormat, not in the leading
// tag.
std::string ExtensibleFmt(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t subFormat) {
    return Chunk("fmt ", FmtBody(0xFFFE, channels, rate, bits) + U16(22) + U16(bits) + U32(3) +
                             U16(subFormat) + kPcmGuidTail);
}

std::string Wave(const std::string& chunks, std::optional<uint32_t> riffSize = std::nullopt) {
    // The RIFF size covers "WAVE" and the chunks but not the eight bytes before them, hence the 4.
    return "RIFF" + U32(riffSize.value_or(static_cast<uint32_t>(4 + chunks.size()))) + "WAVE" +
           chunks;
}

// Eight bytes divide evenly into frames of 1, 2 or 4 bytes, so no test loses samples to rounding
// by accident.
const std::string kSamples = "\x01\x02\x03\x04\x05\x06\x07\x08";

struct GoodCase {
    const char* name;
    std::string bytes;
    uint16_t channels;
    uint16_t bits;
    uint32_t rate;
    std::string samples;
};

TEST(WavFileTest, ReadsPcmInEveryLayoutItTakes) {
    // The sample length is first limited to what the file holds, then rounded down to whole
    // frames. The cut file declares 1000 bytes, holds 6 and has 4-byte frames, so 4 remain. Three
    // bytes of mono 16-bit leave 2.
    const GoodCase cases[] = {
        {"canonical mono 16-bit", Wave(Fmt(1, 11025, 16) + Chunk("data", kSamples)), 1, 16, 11025,
         kSamples},
        // Unknown chunks, one of odd length with its pad byte, before and between.
        {"stereo 8-bit among other chunks",
         Wave(Chunk("LIST", "INFOabc") + Fmt(2, 8000, 8) + Chunk("fact", U32(4)) +
              Chunk("data", kSamples)),
         2, 8, 8000, kSamples},
        {"extensible stereo 16-bit", Wave(ExtensibleFmt(2, 48000, 16, 1) + Chunk("data", kSamples)),
         2, 16, 48000, kSamples},
        {"data before the format", Wave(Chunk("data", kSamples) + Fmt(1, 22050, 8)), 1, 8, 22050,
         kSamples},
        // A download cut short: what is there plays, in whole frames only.
        {"data cut by the end of the file",
         Wave(Fmt(2, 44100, 16) + Chunk("data", "", 1000) + "\x01\x02\x03\x04\x05\x06"), 2, 16,
         44100, "\x01\x02\x03\x04"},
        {"a streaming writer's RIFF size of 0", Wave(Fmt(1, 8000, 16) + Chunk("data", kSamples), 0),
         1, 16, 8000, kSamples},
        {"an odd data length ends on whole frames",
         Wave(Fmt(1, 8000, 16) + Chunk("data", "\x01\x02\x03")), 1, 16, 8000, "\x01\x02"},
        {"only the first data chunk",
         Wave(Fmt(1, 8000, 8) + Chunk("data", "\x01") + Chunk("data", kSamples)), 1, 8, 8000,
         "\x01"},
        {"the highest rate", Wave(Fmt(1, kMaxWavRate, 8) + Chunk("data", kSamples)), 1, 8,
         kMaxWavRate, kSamples},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<WavSound> sound = ParseWav(c.bytes);
        // Must stop the case here, since the checks below read through the optional.
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->channels, c.channels);
        EXPECT_EQ(sound->bitsPerSample, c.bits);
        EXPECT_EQ(sound->rate, c.rate);
        EXPECT_EQ(sound->samples, c.samples);
        // A view into the bytes given, not a copy.
        EXPECT_GE(sound->samples.data(), c.bytes.data());
        EXPECT_LE(sound->samples.data() + sound->samples.size(), c.bytes.data() + c.bytes.size());
    }
}

struct BadCase {
    const char* name;
    std::string bytes;
};

TEST(WavFileTest, RefusesWhatIsNotPcmItCanPlay) {
    // A valid data chunk, so that a case that changes the format is refused for its format and not
    // for missing samples.
    const std::string data = Chunk("data", kSamples);
    // Several rows sit just past a limit: 11 bytes where the RIFF header needs 12, a format body
    // of 14 instead of 16, three bytes for a 4-byte frame, and one above the highest rate, which
    // the accepted cases include. The row without channels states a block align of 2, as the
    // computed one would be 0.
    const BadCase cases[] = {
        {"empty", ""},
        {"a RIFF header alone", "RIFF" + U32(4) + "WAV"},
        {"not WAVE", "RIFF" + U32(12) + "AVI " + Fmt(1, 8000, 8) + data},
        {"big-endian RIFX", "RIFX" + U32(36) + "WAVE" + Fmt(1, 8000, 8) + data},
        {"no format", Wave(data)},
        {"no data", Wave(Fmt(1, 8000, 8))},
        {"empty data", Wave(Fmt(1, 8000, 8) + Chunk("data", ""))},
        {"data shorter than one frame", Wave(Fmt(2, 8000, 16) + Chunk("data", "\x01\x02\x03"))},
        {"format too short", Wave(Chunk("fmt ", FmtBody(1, 1, 8000, 8).substr(0, 14)) + data)},
        {"format cut by the end of the file", Wave(Chunk("fmt ", FmtBody(1, 1, 8000, 8), 40))},
        {"floating point", Wave(Chunk("fmt ", FmtBody(3, 1, 8000, 32)) + data)},
        {"compressed (MP3)", Wave(Chunk("fmt ", FmtBody(0x55, 1, 8000, 16)) + data)},
        {"extensible floating point", Wave(ExtensibleFmt(2, 48000, 16, 3) + data)},
        {"extensible without its extension",
         Wave(Chunk("fmt ", FmtBody(0xFFFE, 1, 8000, 16)) + data)},
        {"24-bit", Wave(Fmt(1, 8000, 24) + data)},
        {"no channels", Wave(Chunk("fmt ", FmtBody(1, 0, 8000, 16, 2)) + data)},
        {"three channels", Wave(Fmt(3, 8000, 16) + data)},
        {"rate 0", Wave(Fmt(1, 0, 16) + data)},
        {"rate too high", Wave(Fmt(1, kMaxWavRate + 1, 16) + data)},
        {"block align that is not a frame", Wave(Chunk("fmt ", FmtBody(1, 2, 8000, 16, 2)) + data)},
        // A chunk claiming 4 GB stops the walk before the format is found.
        {"a huge chunk before the format",
         Wave(Chunk("junk", "abcd", 0xFFFFFFFF) + Fmt(1, 8000, 8) + data)},
        {"a chunk header cut short", Wave(Fmt(1, 8000, 8) + "dat")},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ParseWav(c.bytes));
    }
}

TEST(WavFileTest, EveryBuiltInSoundParses) {
    // The format checks below hold these sounds to mono 16-bit, which is narrower than what
    // ParseWav accepts.
    for (const int resource : {145, 146, 147, 165, 169, 198}) {
        SCOPED_TRACE(resource);
        const std::optional<WavSound> sound = ParseWav(BuiltInSound(resource));
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->channels, 1);
        EXPECT_EQ(sound->bitsPerSample, 16);
        EXPECT_FALSE(sound->samples.empty());
    }
}

// Every prefix of a file is parsed without reading past its end (the sanitizer builds
// catch an overread) and never yields more samples than the whole file.
TEST(WavFileTest, EveryPrefixIsSafe) {
    // The odd-length chunk, the longer format and the data make 92 bytes, so the cuts fall inside
    // headers, bodies and the pad byte alike.
    const std::string whole =
        Wave(Chunk("LIST", "INFOabc") + ExtensibleFmt(2, 8000, 16, 1) + Chunk("data", kSamples));
    // Runs from the empty string up to and including the whole file.
    for (size_t length = 0; length <= whole.size(); ++length) {
        const std::string prefix = whole.substr(0, length);  // its own allocation
        const std::optional<WavSound> sound = ParseWav(prefix);
        if (sound) {
            EXPECT_LE(sound->samples.size(), kSamples.size()) << length;
            // Stereo 16-bit frames take 4 bytes. The samples start at byte 84, so a 90-byte prefix
            // holds 6 of them and may yield only 4.
            EXPECT_EQ(sound->samples.size() % 4, 0u) << length;
        }
    }
    // Without this the loop could pass with no prefix parsed at all, because its checks are
    // skipped on refusal.
    EXPECT_TRUE(ParseWav(whole));
}

}  // namespace
}  // namespace zavrik::platform
