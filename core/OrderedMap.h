#pragma once
// A small map that keeps its pairs in insertion order. Look-ups are linear with exact key
// comparison: the maps it serves hold a handful of entries. Pointers and references into
// it stay valid only until the next insertion or erasure.
// Not thread-safe: its owner's lock guards it.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace zavrik {

template <typename K, typename V>
class OrderedMap {
public:
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    // Any key type comparable with K (a string view for a string key) can be looked up.
    template <typename Q>
    V* Find(const Q& key) {
        const auto found = Position(key);
        return found != pairs_.end() ? &found->second : nullptr;
    }

    template <typename Q>
    const V* Find(const Q& key) const {
        const auto found =
            std::find_if(pairs_.begin(), pairs_.end(),
                         [&key](const value_type& pair) { return pair.first == key; });
        return found != pairs_.end() ? &found->second : nullptr;
    }

    // The value of key; a new pair {key, V{}} at the end when it is missing.
    V& FindOrInsert(const K& key) {
        if (V* value = Find(key)) {
            return *value;
        }
        pairs_.emplace_back(key, V{});
        return pairs_.back().second;
    }

    // Replaces the value in place, or appends a new pair.
    void Set(const K& key, V value) { FindOrInsert(key) = std::move(value); }

    // False when the key was not there.
    template <typename Q>
    bool Erase(const Q& key) {
        const auto found = Position(key);
        if (found == pairs_.end()) {
            return false;
        }
        pairs_.erase(found);
        return true;
    }

    void Clear() { pairs_.clear(); }
    size_t size() const { return pairs_.size(); }
    bool empty() const { return pairs_.empty(); }

    iterator begin() { return pairs_.begin(); }
    iterator end() { return pairs_.end(); }
    const_iterator begin() const { return pairs_.begin(); }
    const_iterator end() const { return pairs_.end(); }

private:
    template <typename Q>
    iterator Position(const Q& key) {
        return std::find_if(pairs_.begin(), pairs_.end(),
                            [&key](const value_type& pair) { return pair.first == key; });
    }

    std::vector<value_type> pairs_;
};

}  // namespace zavrik
