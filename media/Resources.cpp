/*
 * Finds an embedded resource by scanning the generated table for the first entry that matches both
 * type and id.
 */
#include "media/Resources.h"

namespace zavrik {

std::span<const uint8_t> FindResource(ResourceType type, uint32_t id) {
    for (size_t i = 0; i < kEmbeddedResourceCount; ++i) {
        const EmbeddedResource& resource = kEmbeddedResources[i];
        if (resource.type == type && resource.id == id) {
            return {resource.data, resource.size};
        }
    }
    return {};
}

}  // namespace zavrik
