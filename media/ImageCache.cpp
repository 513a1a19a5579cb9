/*
 * Hands out shared pictures by resource id, by path or wrapped for zooming, building them on a
 * miss and remembering them in three process-wide maps. A smiley path becomes an icon over a
 * resource strip and a zoom wraps a file picture, so one request can pass through all three maps,
 * and an entry of one map may hold a picture of another. A load looks in its map, builds the
 * picture with no map locked, then adds it. Failed loads are not remembered and are tried again at
 * the next call.
 */
#include "media/ImageCache.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/Clock.h"
#include "core/RwLock.h"
#include "media/ImageLoader.h"
#include "media/ImageStream.h"
#include "media/Resources.h"
#include "media/StripIcon.h"
#include "media/ZoomImage.h"

namespace zavrik {
namespace {

constexpr WStringView kSmilePrefix = u"smile:";

struct Entry {
    double lastUse = 0;
    ImageRef picture;
};

// One cache: a map under its lock. Pictures are loaded outside the lock; when two threads
// load the same key at once, the first to come back wins and both get its picture.
template <typename Key>
class Cache {
public:
    ImageRef Find(const Key& key) {
        // A hit writes lastUse, so even a lookup takes the write lock. A lock that is not granted
        // counts as a miss.
        WriteGuard guard(lock_);
        if (!guard) {
            return {};
        }
        const auto found = entries_.find(key);
        if (found == entries_.end()) {
            return {};
        }
        found->second.lastUse = NowOle();
        return found->second.picture;
    }

    ImageRef Add(const Key& key, ImageRef picture) {
        WriteGuard guard(lock_);
        if (!guard) {
            return picture;  // shown all the same, only not shared
        }
        // try_emplace leaves an existing entry alone. When threads A and B both miss and A adds
        // first, B gets A's picture from here and lets go of its own.
        const auto [at, added] = entries_.try_emplace(key, Entry{NowOle(), picture});
        if (!added) {
            at->second.lastUse = NowOle();
        }
        return at->second.picture;
    }

    // Pictures the cache alone holds go; the others are marked as used now.
    void Purge() {
        std::vector<ImageRef> dropped;  // freed after the lock is let go
        WriteGuard guard(lock_);
        if (!guard) {
            return;
        }
        const double now = NowOle();
        for (auto at = entries_.begin(); at != entries_.end();) {
            // A count of 1 is the map's own reference. No thread can take another from this map
            // meanwhile, because Find needs the lock held here.
            if (at->second.picture->RefCount() == 1) {
                dropped.push_back(std::move(at->second.picture));
                at = entries_.erase(at);
            } else {
                at->second.lastUse = now;
                ++at;
            }
        }
    }

    // Drops matching entries even when others hold their pictures: those holders keep what they
    // have, and the next load builds a new one.
    template <typename Predicate>
    void EraseIf(Predicate predicate) {
        // Declared before the guard and so destroyed after it, which keeps picture destructors out
        // of the locked region.
        std::vector<ImageRef> dropped;
        WriteGuard guard(lock_);
        if (!guard) {
            return;
        }
        for (auto at = entries_.begin(); at != entries_.end();) {
            if (predicate(at->first)) {
                dropped.push_back(std::move(at->second.picture));
                at = entries_.erase(at);
            } else {
                ++at;
            }
        }
    }

    size_t Count() {
        WriteGuard guard(lock_);
        return guard ? entries_.size() : 0;
    }

private:
    RwLock lock_;
    std::unordered_map<Key, Entry> entries_;
};

struct Caches {
    Cache<uint32_t> resources;
    Cache<WString> files;
    Cache<const Image*> zooms;  // by source picture; the wrapper holds it alive
};

Caches& TheCaches() {
    // Built at the first call; C++ makes that initialization thread-safe.
    static Caches caches;
    return caches;
}

std::atomic<bool> highResolution{false};

struct LookupHolder {
    std::mutex mutex;
    ResourceLookup lookup;
};

LookupHolder& Lookup() {
    static LookupHolder holder;
    return holder;
}

std::span<const uint8_t> ResourceBytes(uint32_t id) {
    {
        LookupHolder& holder = Lookup();
        // The lookup runs under this mutex, so it must not call SetResourceLookup or start another
        // resource load, which would wait for the same mutex. The built-in table is asked after
        // the inner block has released it.
        std::lock_guard lock(holder.mutex);
        if (holder.lookup) {
            const std::span<const uint8_t> bytes = holder.lookup(id);
            if (!bytes.empty()) {
                return bytes;
            }
        }
    }
    return FindResource(ResourceType::Gif, id);
}

bool IsSmileKey(WStringView path) {
    // At least one character must follow the prefix: "smile:" alone is treated as a file path.
    return path.size() > kSmilePrefix.size() && path.starts_with(kSmilePrefix);
}

// "smile:12" gives icon 12 of the strip, which itself comes through the resource cache. Numbers
// above 65535 are held at 65535, where a plain cast would turn 65536 into icon 0.
ImageRef LoadSmile(WStringView path) {
    const uint32_t index = ParseDecimal(path.substr(kSmilePrefix.size()));
    ImageRef strip =
        LoadResourceImage(HighResolution() ? kSmileyStripHighResource : kSmileyStripResource);
    if (!strip) {
        return {};
    }
    return MakeRef<StripIcon>(std::move(strip), static_cast<uint16_t>(std::min(index, 0xFFFFu)));
}

// Markup writers put "\" where the path has "/".
std::string FilePath(WStringView path) {
    WString mapped(path);
    for (char16_t& c : mapped) {
        if (c == u'\\') {
            c = u'/';
        }
    }
    return WideToUtf8(mapped);
}

}  // namespace

ImageRef LoadResourceImage(uint32_t id) {
    Cache<uint32_t>& cache = TheCaches().resources;
    if (ImageRef found = cache.Find(id)) {
        return found;
    }
    const std::span<const uint8_t> bytes = ResourceBytes(id);
    if (bytes.empty()) {
        return {};
    }
    ImageRef picture = LoadImage(ImageStream::FromResource(bytes));
    return picture ? cache.Add(id, std::move(picture)) : ImageRef();
}

ImageRef LoadFileImage(WStringView path) {
    if (path.empty()) {
        return {};
    }
    Cache<WString>& cache = TheCaches().files;
    const WString key(path);
    if (ImageRef found = cache.Find(key)) {
        return found;
    }
    ImageRef picture =
        IsSmileKey(path) ? LoadSmile(path) : LoadImage(ImageStream::FromFile(FilePath(path)));
    return picture ? cache.Add(key, std::move(picture)) : ImageRef();
}

ImageRef LoadZoomImage(WStringView path, bool zoom) {
    ImageRef source = LoadFileImage(path);
    if (!zoom || !source) {
        return source;
    }
    Cache<const Image*>& cache = TheCaches().zooms;
    if (ImageRef found = cache.Find(source.get())) {
        return found;
    }
    // Read in its own statement: the order in which arguments are evaluated is not fixed, and the
    // move empties source.
    const Image* key = source.get();
    return cache.Add(key, MakeRef<ZoomImage>(std::move(source)));
}

void PurgeCaches() {
    Caches& caches = TheCaches();
    // Wrappers first: the file pictures they held may then go too, and the strip icons'
    // resource strips after them.
    caches.zooms.Purge();
    caches.files.Purge();
    caches.resources.Purge();
}

void SetHighResolution(bool on) {
    // exchange returns the previous value, so setting the same value again keeps the cached
    // smileys. The flag changes before the erase, so smileys loaded afterwards use the new strip.
    if (highResolution.exchange(on) != on) {
        // Strip icons made over the other strip.
        TheCaches().files.EraseIf([](const WString& key) { return IsSmileKey(key); });
    }
}

bool HighResolution() {
    return highResolution.load();
}

CachedImageCounts CountCachedImages() {
    Caches& caches = TheCaches();
    return {caches.resources.Count(), caches.files.Count(), caches.zooms.Count()};
}

void SetResourceLookup(ResourceLookup lookup) {
    LookupHolder& holder = Lookup();
    std::lock_guard lock(holder.mutex);
    holder.lookup = std::move(lookup);
}

}  // namespace zavrik
