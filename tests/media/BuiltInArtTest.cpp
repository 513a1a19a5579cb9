#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media/Resources.h"

// The pictures drawn by tools/art/make_art.py: each must be compiled in, be a GIF89a of the
// size its users rely on (strips are square icons side by side), and be well formed enough
// that a decoder walks it block by block to the trailer.

namespace zavrik {
namespace {

struct ArtCase {
    uint32_t id;
    const char* what;
    int count;  // icons side by side (1 for a single picture)
    int side;   // icon height = width
    int frames;
};

// Normal and high-resolution pictures; the skin picks the second set in windows of 500
// pixels and more.
constexpr ArtCase kArt[] = {
    {185, "status strip", 13, 16, 1},   {186, "status strip, large", 13, 32, 1},
    {183, "x-status strip", 32, 16, 1}, {182, "x-status strip, large", 32, 32, 1},
    {178, "unread envelope", 1, 16, 2}, {177, "unread envelope, large", 1, 32, 2},
    {174, "traffic strip", 2, 16, 1},   {175, "traffic strip, large", 2, 32, 1},
    {132, "left button", 1, 24, 1},     {149, "left button, large", 1, 48, 1},
    {134, "right button", 1, 24, 1},    {150, "right button, large", 1, 48, 1},
    {133, "send button", 1, 24, 1},     {151, "send button, large", 1, 48, 1},
    {135, "enter button", 1, 24, 1},    {152, "enter button, large", 1, 48, 1},
    {195, "check mark", 1, 16, 1},      {196, "check mark, large", 1, 32, 1},
    {142, "delete button", 1, 24, 1},   {153, "delete button, large", 1, 48, 1},
    {187, "smiley strip", 17, 16, 1},   {188, "smiley strip, large", 17, 32, 1},
    {210, "about logo", 1, 64, 1},      {211, "about logo, large", 1, 128, 1},
};

struct GifFacts {
    int width = 0;
    int height = 0;
    int frames = 0;
    int transparentFrames = 0;
    int delayedFrames = 0;  // frames whose graphic control gives a delay
};

int U16(std::span<const uint8_t> d, size_t at) {
    return d[at] | (d[at + 1] << 8);
}

// Skips a chain of data sub-blocks; false when it runs past the end.
bool SkipSubBlocks(std::span<const uint8_t> d, size_t& at) {
    while (at < d.size()) {
        const size_t length = d[at++];
        if (length == 0) {
            return true;
        }
        at += length;
    }
    return false;
}

// Walks the blocks to the trailer without decoding pixels; nothing when the structure is
// broken (truncated blocks, frames outside the screen, no trailer).
std::optional<GifFacts> Walk(std::span<const uint8_t> d) {
    if (d.size() < 13 || std::string(d.begin(), d.begin() + 6) != "GIF89a") {
        return std::nullopt;
    }
    GifFacts facts;
    facts.width = U16(d, 6);
    facts.height = U16(d, 8);
    const uint8_t packed = d[10];
    if ((packed & 0x80) == 0) {
        return std::nullopt;  // our pictures always carry a global palette
    }
    size_t at = 13 + 3 * (size_t{2} << (packed & 7));
    bool transparent = false;
    bool delayed = false;
    while (at < d.size()) {
        const uint8_t block = d[at++];
        if (block == 0x3B) {
            return facts;
        }
        if (block == 0x21) {
            if (at + 1 >= d.size()) {
                return std::nullopt;
            }
            const uint8_t label = d[at++];
            if (label == 0xF9) {
                if (at + 6 > d.size() || d[at] != 4 || d[at + 5] != 0) {
                    return std::nullopt;
                }
                transparent = (d[at + 1] & 1) != 0;
                delayed = U16(d, at + 2) > 0;
                at += 6;
            } else if (!SkipSubBlocks(d, at)) {
                return std::nullopt;
            }
        } else if (block == 0x2C) {
            if (at + 10 > d.size()) {
                return std::nullopt;
            }
            const int left = U16(d, at), top = U16(d, at + 2);
            const int w = U16(d, at + 4), h = U16(d, at + 6);
            if (w == 0 || h == 0 || left + w > facts.width || top + h > facts.height ||
                (d[at + 8] & 0x80) != 0) {
                return std::nullopt;
            }
            const uint8_t minCodeSize = d[at + 9];
            if (minCodeSize < 2 || minCodeSize > 8) {
                return std::nullopt;
            }
            at += 10;
            if (!SkipSubBlocks(d, at)) {
                return std::nullopt;
            }
            ++facts.frames;
            facts.transparentFrames += transparent ? 1 : 0;
            facts.delayedFrames += delayed ? 1 : 0;
            transparent = delayed = false;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;  // no trailer
}

TEST(BuiltInArtTest, EveryPictureIsEmbeddedWithTheSizeItsUsersNeed) {
    for (const ArtCase& art : kArt) {
        SCOPED_TRACE(art.what);
        const auto data = FindResource(ResourceType::Gif, art.id);
        ASSERT_FALSE(data.empty()) << art.id;
        const auto facts = Walk(data);
        ASSERT_TRUE(facts.has_value()) << art.id << " is not a well-formed GIF89a";
        EXPECT_EQ(facts->height, art.side);
        EXPECT_EQ(facts->width, art.count * art.side);
        EXPECT_EQ(facts->frames, art.frames);
        // Every frame has a transparent colour: the pictures sit on skinned backgrounds.
        EXPECT_EQ(facts->transparentFrames, facts->frames);
        // Palette pictures stay small.
        EXPECT_LT(data.size(), size_t{24 * 1024});
    }
}

TEST(BuiltInArtTest, TheUnreadEnvelopeBlinks) {
    for (const uint32_t id : {177u, 178u}) {
        const auto facts = Walk(FindResource(ResourceType::Gif, id));
        ASSERT_TRUE(facts.has_value()) << id;
        EXPECT_GE(facts->frames, 2) << id;
        EXPECT_EQ(facts->delayedFrames, facts->frames) << id;
    }
}

TEST(BuiltInArtTest, TheWalkerRejectsBrokenPictures) {
    const auto good = FindResource(ResourceType::Gif, 195);
    ASSERT_TRUE(Walk(good).has_value());
    // Cut before the trailer, and a different signature.
    EXPECT_FALSE(Walk(good.first(good.size() - 1)).has_value());
    EXPECT_FALSE(Walk(good.first(good.size() / 2)).has_value());
    std::vector<uint8_t> gif87(good.begin(), good.end());
    gif87[4] = '7';
    EXPECT_FALSE(Walk(gif87).has_value());
}

}  // namespace
}  // namespace zavrik
