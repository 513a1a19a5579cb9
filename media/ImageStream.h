#pragma once
// The whole content of a picture resource or file, held in memory, read front to back by a
// decoder. A resource stream points at the built-in bytes (they live as long as the
// program); a file stream reads the whole file into its own buffer when it is opened. The
// position belongs to the one decoder reading it: the decode worker reads a picture's
// stream on its own thread, one job at a time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/RefCounted.h"

namespace zavrik {

class ImageStream : public RefCounted {
public:
    // Files larger than this are not pictures this program shows.
    static constexpr size_t kMaxFileSize = size_t{64} << 20;

    // Owns a copy of the bytes.
    static Ref<ImageStream> FromBytes(std::vector<uint8_t> bytes);
    // Points at bytes that outlive the stream (the built-in resources).
    static Ref<ImageStream> FromResource(std::span<const uint8_t> data);
    // The whole file; an empty stream when it cannot be read (or is too large).
    static Ref<ImageStream> FromFile(const std::string& path);

    // Copies n bytes and moves on; false (and nothing moves) when fewer than n remain.
    bool Read(void* out, size_t n);
    // The next byte, or 0 at the end.
    uint8_t ReadByte();
    // Little-endian 16 and 32 bits; false without moving when too few bytes remain.
    bool ReadU16(uint16_t& value);
    bool ReadU32(uint32_t& value);
    // Moves on by n bytes, stopping at the end.
    void Skip(size_t n);
    size_t Tell() const { return position_; }
    // Moves to pos (the end at most).
    void Seek(size_t pos);
    size_t Remaining() const { return data_.size() - position_; }
    bool AtEnd() const { return position_ >= data_.size(); }
    size_t Size() const { return data_.size(); }
    std::span<const uint8_t> Data() const { return data_; }

private:
    ImageStream() = default;

    std::vector<uint8_t> owned_;
    std::span<const uint8_t> data_;
    size_t position_ = 0;
};

}  // namespace zavrik
