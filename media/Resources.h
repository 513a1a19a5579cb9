#pragma once
// The program's built-in resources: its own pictures (GIF), the built-in skins (XML) and
// sound files, compiled into the binary from media/resources/, where each file is named
// "ID-name.ext" (the id the program asks for, then a free name). Read-only; any thread.

#include <cstddef>
#include <cstdint>
#include <span>

namespace zavrik {

enum class ResourceType : uint8_t { Gif, Xml, Wave };

struct EmbeddedResource {
    ResourceType type;
    uint32_t id;
    const uint8_t* data;
    size_t size;
};

// The bytes of that resource; empty when the program has none of this type and id.
std::span<const uint8_t> FindResource(ResourceType type, uint32_t id);

// The generated table (every resource once).
extern const EmbeddedResource kEmbeddedResources[];
extern const size_t kEmbeddedResourceCount;

}  // namespace zavrik
