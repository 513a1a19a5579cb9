#pragma once
// MD5 (RFC 1321), for the challenge login. Incremental; one thread per object.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zavrik {

using Md5Digest = std::array<uint8_t, 16>;

class Md5 {
public:
    Md5();
    void Update(const void* data, size_t length);
    void Update(std::string_view data) { Update(data.data(), data.size()); }
    Md5Digest Finish();

    static Md5Digest Of(std::string_view data);

private:
    void Block(const uint8_t* block);

    std::array<uint32_t, 4> state_;
    uint64_t length_ = 0;  // bytes so far
    std::array<uint8_t, 64> buffer_{};
};

}  // namespace zavrik
