#pragma once
// The line stream: what layout makes of a Markup document and what drawing and measuring
// read. It is a packed byte sequence of lines, top line first; each line is a header
//   u32 item bytes, u16 height, i32 content width, u8 alignment   (little-endian, unaligned)
// followed by its items, each a kind byte and its payload:
//   Font   u32 font handle (FontCache::FromHandle)    Text   u32 offset, u8 count, i32 width
//   Color  u32 text colour                            Image  u32 index into the image list
//   Back   u32 background colour, kMarkupNoColor      Link   u32 offset of the src value
// Offsets count characters from the start of the document's text copy. Font, Color and Back
// items appear only where the value changes, so their state carries from line to line and a
// reader walks the stream from its first line. The fields are wide enough for any document
// (long chat messages included); a Text item covers at most 255 characters.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/Geometry.h"

namespace zavrik {

// The background colour that means none (transparent).
inline constexpr platform::Color kMarkupNoColor = 0xFFFFFFFF;

enum class MarkupItemKind : uint8_t {
    Font = 0,
    Color = 1,
    Back = 2,
    Text = 3,
    Image = 4,
    Link = 5
};

// Line alignment.
enum MarkupAlign : uint8_t { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2 };

inline constexpr size_t kMarkupTextItemMax = 255;

struct MarkupItem {
    MarkupItemKind kind = MarkupItemKind::Font;
    uint32_t value = 0;  // handle, colour, text or link offset, image index
    uint32_t count = 0;  // Text: characters
    int32_t width = 0;   // Text: pixels
};

struct MarkupLine {
    uint32_t height = 0;
    int32_t width = 0;
    uint8_t align = kAlignLeft;
    std::span<const uint8_t> items;
};

// Walks the lines of a stream; stops at the end (or at a truncated record).
class MarkupLineReader {
public:
    explicit MarkupLineReader(std::span<const uint8_t> stream) : rest_(stream) {}
    bool Next(MarkupLine& line);

private:
    std::span<const uint8_t> rest_;
};

// Walks the items of one line.
class MarkupItemReader {
public:
    explicit MarkupItemReader(std::span<const uint8_t> items) : rest_(items) {}
    bool Next(MarkupItem& item);

private:
    std::span<const uint8_t> rest_;
};

// Appends lines and items; used by layout.
class MarkupLineWriter {
public:
    explicit MarkupLineWriter(std::vector<uint8_t>& stream) : stream_(stream) {}

    // Appends a blank header for the next line and makes it the current one.
    void BeginLine();
    // Item bytes appended since the current line's header.
    size_t CurrentItemBytes() const;
    // Writes the current line's header in place.
    void FinishLine(uint32_t height, int32_t width, uint8_t align);

    void Font(uint32_t handle) { Item(MarkupItemKind::Font, handle); }
    void Color(platform::Color color) { Item(MarkupItemKind::Color, color); }
    void Back(platform::Color color) { Item(MarkupItemKind::Back, color); }
    void Text(uint32_t offset, uint8_t count, int32_t width);
    void Image(uint32_t index) { Item(MarkupItemKind::Image, index); }
    void Link(uint32_t offset) { Item(MarkupItemKind::Link, offset); }

private:
    void Item(MarkupItemKind kind, uint32_t value);

    std::vector<uint8_t>& stream_;
    size_t header_ = 0;
};

}  // namespace zavrik
