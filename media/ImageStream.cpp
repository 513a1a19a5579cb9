/*
 * Serves picture bytes from memory through a view and a position that stays between 0 and the
 * size. The view covers either the stream's own buffer or bytes owned elsewhere, and the reading
 * methods do not care which.
 */
#include "media/ImageStream.h"

#include <algorithm>
#include <cstring>

#include "core/FileSystem.h"

namespace zavrik {

Ref<ImageStream> ImageStream::FromBytes(std::vector<uint8_t> bytes) {
    Ref<ImageStream> stream(new ImageStream);
    stream->owned_ = std::move(bytes);
    // Set after the move, so that the view points into the buffer the stream now owns.
    stream->data_ = stream->owned_;
    return stream;
}

Ref<ImageStream> ImageStream::FromResource(std::span<const uint8_t> data) {
    Ref<ImageStream> stream(new ImageStream);
    stream->data_ = data;
    return stream;
}

Ref<ImageStream> ImageStream::FromFile(const std::string& path) {
    AString bytes;
    if (!ReadWholeFile(path, bytes, kMaxFileSize)) {
        // A failed read still gives a stream, with no bytes in it, rather than an empty reference.
        bytes.clear();
    }
    return FromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

bool ImageStream::Read(void* out, size_t n) {
    // Compared with what remains, since position_ + n could overflow for a huge n.
    if (n > Remaining()) {
        return false;
    }
    // An empty stream may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (n != 0) {
        std::memcpy(out, data_.data() + position_, n);
    }
    position_ += n;
    return true;
}

uint8_t ImageStream::ReadByte() {
    return AtEnd() ? 0 : data_[position_++];
}

bool ImageStream::ReadU16(uint16_t& value) {
    uint8_t bytes[2];
    if (!Read(bytes, sizeof bytes)) {
        return false;
    }
    // The low byte comes first: 0x2C, 0x01 gives 300.
    value = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    return true;
}

bool ImageStream::ReadU32(uint32_t& value) {
    uint8_t bytes[4];
    if (!Read(bytes, sizeof bytes)) {
        return false;
    }
    // Widened before shifting, because a byte of 128 or more shifted by 24 would not fit an int.
    value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

void ImageStream::Skip(size_t n) {
    position_ += std::min(n, Remaining());
}

void ImageStream::Seek(size_t pos) {
    position_ = std::min(pos, data_.size());
}

}  // namespace zavrik
