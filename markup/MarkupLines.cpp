/*
 * Encodes and decodes the packed line stream. The writer reserves a header, lets the items follow
 * and fills the header in last, because the item byte count is known only then. The line reader
 * uses that count to hand out one line's items as a span, which the item reader decodes in turn.
 * Both readers hold views into the stream, so its bytes must stay in place while they are in use.
 */
#include "markup/MarkupLines.h"

#include <algorithm>

namespace zavrik {
namespace {

constexpr size_t kHeaderBytes = 4 + 2 + 4 + 1;

uint32_t ReadU32(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void WriteU32(uint8_t* to, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        to[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void AppendU32(std::vector<uint8_t>& stream, uint32_t value) {
    uint8_t bytes[4];
    WriteU32(bytes, value);
    stream.insert(stream.end(), bytes, bytes + 4);
}

size_t PayloadBytes(MarkupItemKind kind) {
    return kind == MarkupItemKind::Text ? 4 + 1 + 4 : 4;
}

}  // namespace

bool MarkupLineReader::Next(MarkupLine& line) {
    if (rest_.size() < kHeaderBytes) {
        return false;
    }
    const uint32_t items = ReadU32(rest_, 0);
    // The size check above keeps this subtraction from wrapping. A count of 20 with 15 bytes left
    // after the header ends the walk, with rest_ and line untouched.
    if (items > rest_.size() - kHeaderBytes) {
        return false;
    }
    line.height = static_cast<uint32_t>(rest_[4]) | static_cast<uint32_t>(rest_[5]) << 8;
    line.width = static_cast<int32_t>(ReadU32(rest_, 6));
    line.align = rest_[10];
    line.items = rest_.subspan(kHeaderBytes, items);
    rest_ = rest_.subspan(kHeaderBytes + items);
    return true;
}

bool MarkupItemReader::Next(MarkupItem& item) {
    // A kind above Link has no known payload size, so the walk can't step over it and ends.
    if (rest_.empty() || rest_[0] > static_cast<uint8_t>(MarkupItemKind::Link)) {
        return false;
    }
    const auto kind = static_cast<MarkupItemKind>(rest_[0]);
    const size_t payload = PayloadBytes(kind);
    if (rest_.size() < 1 + payload) {
        return false;
    }
    item.kind = kind;
    item.value = ReadU32(rest_, 1);
    item.count = 0;
    item.width = 0;
    if (kind == MarkupItemKind::Text) {
        item.count = rest_[5];
        item.width = static_cast<int32_t>(ReadU32(rest_, 6));
    }
    rest_ = rest_.subspan(1 + payload);
    return true;
}

void MarkupLineWriter::BeginLine() {
    header_ = stream_.size();
    stream_.resize(stream_.size() + kHeaderBytes, 0);
}

size_t MarkupLineWriter::CurrentItemBytes() const {
    return stream_.size() - header_ - kHeaderBytes;
}

void MarkupLineWriter::FinishLine(uint32_t height, int32_t width, uint8_t align) {
    // The pointer is taken only now, since appending items may have moved the vector's storage.
    uint8_t* header = stream_.data() + header_;
    WriteU32(header, static_cast<uint32_t>(CurrentItemBytes()));
    // The header has 16 bits for the height: 70000 is stored as 65535 instead of wrapping to 4464.
    const uint32_t clamped = std::min<uint32_t>(height, 0xFFFF);
    header[4] = static_cast<uint8_t>(clamped);
    header[5] = static_cast<uint8_t>(clamped >> 8);
    WriteU32(header + 6, static_cast<uint32_t>(width));
    header[10] = align;
}

void MarkupLineWriter::Item(MarkupItemKind kind, uint32_t value) {
    stream_.push_back(static_cast<uint8_t>(kind));
    AppendU32(stream_, value);
}

void MarkupLineWriter::Text(uint32_t offset, uint8_t count, int32_t width) {
    Item(MarkupItemKind::Text, offset);
    stream_.push_back(count);
    AppendU32(stream_, static_cast<uint32_t>(width));
}

}  // namespace zavrik
