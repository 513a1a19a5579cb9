/*
 * Keeps a process-wide list of resolver callbacks under a mutex, an atomic serial counter and an
 * atomic pointer to the installed placement service. Resolving copies the list under the lock and
 * calls the callbacks after releasing it, so a resolver removed meanwhile may still be called by a
 * resolution already under way.
 */
#include "markup/ImageSources.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace zavrik {
namespace {

struct Registry {
    std::mutex mutex;
    int nextId = 1;
    std::vector<std::pair<int, ImageResolver>> resolvers;
};

Registry& Resolvers() {
    // Built on first use, so registering during static initialisation works too.
    static Registry registry;
    return registry;
}

std::atomic<uint32_t> imageSerial{0};
std::atomic<ImagePlacements*> placements{nullptr};

}  // namespace

int RegisterImageResolver(ImageResolver resolver) {
    Registry& registry = Resolvers();
    std::lock_guard lock(registry.mutex);
    const int id = registry.nextId++;
    registry.resolvers.emplace_back(id, std::move(resolver));
    return id;
}

void UnregisterImageResolver(int id) {
    Registry& registry = Resolvers();
    std::lock_guard lock(registry.mutex);
    std::erase_if(registry.resolvers, [id](const auto& entry) { return entry.first == id; });
}

bool ResolveImageSource(WStringView src, ImageRef& out) {
    out.reset();
    const WString text(src.substr(0, kImageSourceMaxLength));
    // A copy of the list, so that a resolver may load pictures (and take other locks)
    // without holding the registry's.
    std::vector<ImageResolver> resolvers;
    {
        Registry& registry = Resolvers();
        std::lock_guard lock(registry.mutex);
        for (const auto& [id, resolver] : registry.resolvers) {
            resolvers.push_back(resolver);
        }
    }
    for (const ImageResolver& resolver : resolvers) {
        // There is no early stop: resolvers after a match still run and must leave a set `out`
        // alone.
        resolver(text, out);
    }
    return static_cast<bool>(out);
}

uint32_t NextImageSerial() {
    // fetch_add returns the old value, hence the + 1.
    return imageSerial.fetch_add(1, std::memory_order_relaxed) + 1;
}

void SetImagePlacements(ImagePlacements* service) {
    // Pairs with the acquire load in CurrentImagePlacements: whoever sees the pointer also sees
    // the finished service behind it. The pointer is not owned.
    placements.store(service, std::memory_order_release);
}

ImagePlacements* CurrentImagePlacements() {
    return placements.load(std::memory_order_acquire);
}

}  // namespace zavrik
