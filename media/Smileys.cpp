#include "media/Smileys.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/Format.h"
#include "core/MarkupText.h"
#include "core/Strings.h"

namespace zavrik {

namespace {

constexpr BuiltInSmiley kBuiltIns[] = {
    {u":-)", 64, 0}, {u":-(", 65, 1}, {u"]:->", 68, 4},     {u"=-O", 70, 6},
    {u":'(", 71, 7}, {u":-*", 72, 8}, {u"*CRAZY*", 78, 14}, {u"*ROFL*", 80, 16},
};

struct Current {
    std::mutex mutex;
    std::shared_ptr<const SmileyTable> table = std::make_shared<const SmileyTable>();
};

Current& CurrentState() {
    static Current current;
    return current;
}

// Where the tag that starts at text[at] ("<") ends, as the Markup parser reads it: after
// the first ">", or one character after the first "/" (past the "/" of a closing tag);
// the end of the text without either.
size_t TagEnd(WStringView text, size_t at) {
    const size_t size = text.size();
    for (size_t i = at + 1 < size && text[at + 1] == u'/' ? at + 2 : at + 1; i < size; ++i) {
        if (text[i] == u'>') {
            return i + 1;
        }
        if (text[i] == u'/') {
            return std::min(i + 2, size);
        }
    }
    return size;
}

// TagEnd, for a tag that ends within the sixteen characters after its "<" (nearly all do)
// found by one comparison of all sixteen.
inline size_t ShortTagEnd(const char16_t* text, size_t at, size_t size) {
#if defined(__x86_64__) || defined(__i386__)
    if (size - at > 16) {
        const auto* from = reinterpret_cast<const __m128i*>(text + at + 1);  // NOLINT
        const __m128i first = _mm_loadu_si128(from);
        const __m128i second = _mm_loadu_si128(from + 1);
        const __m128i close = _mm_set1_epi16(u'>');
        const __m128i slash = _mm_set1_epi16(u'/');
        auto marks = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(
            _mm_or_si128(_mm_cmpeq_epi16(first, close), _mm_cmpeq_epi16(first, slash)),
            _mm_or_si128(_mm_cmpeq_epi16(second, close), _mm_cmpeq_epi16(second, slash)))));
        if (text[at + 1] == u'/') {
            marks &= ~1u;  // the "/" of a closing tag
        }
        if (marks != 0) {
            const size_t end = at + 1 + static_cast<size_t>(std::countr_zero(marks));
            return text[end] == u'>' ? end + 1 : std::min(end + 2, size);
        }
    }
#endif
    return TagEnd(WStringView(text, size), at);
}

// Up to sixteen characters as four words, for hashing and comparing them at once.
struct Words {
    uint64_t word[4] = {};
};

// The first `count` characters (all sixteen when there are as many), the rest zero.
inline Words LoadWords(const char16_t* text, size_t count) {
    Words words;
    if (count >= 16) {
        std::memcpy(words.word, text, sizeof(words.word));  // a fixed size: two plain loads
    } else {
        std::memcpy(words.word, text, count * sizeof(char16_t));
    }
    return words;
}

// The bits of the words that hold the first n characters.
constexpr std::array<std::array<uint64_t, 4>, 17> kWordMasks = [] {
    std::array<std::array<uint64_t, 4>, 17> masks{};
    for (size_t n = 0; n <= 16; ++n) {
        for (size_t w = 0; w < 4; ++w) {
            const size_t bits = std::min<size_t>(64, 16 * n - std::min(16 * n, 64 * w));
            masks[n][w] = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
        }
    }
    return masks;
}();

// The hash of the first `length` characters of the words.
inline uint64_t HashOf(const Words& words, size_t length) {
    const auto& masks = kWordMasks[length];
    uint64_t hash = (words.word[0] & masks[0]) * 0x9E3779B97F4A7C15u +
                    (words.word[1] & masks[1]) * 0xC2B2AE3D27D4EB4Fu +
                    (words.word[2] & masks[2]) * 0x165667B19E3779F9u +
                    (words.word[3] & masks[3]) * 0xD6E8FEB86659FD93u + length;
    hash ^= hash >> 32;
    hash *= 0xFF51AFD7ED558CCDu;
    hash ^= hash >> 29;
    return hash;
}

// Whether the first `length` characters of the two are the same.
inline bool SameWords(const Words& one, const Words& other, size_t length) {
    uint64_t differ = 0;
    for (size_t w = 0; w < 4; ++w) {
        differ |= (one.word[w] ^ other.word[w]) & kWordMasks[length][w];
    }
    return differ == 0;
}

// Where lengths_ keeps the codes that start with the two characters.
inline size_t LengthKey(char16_t first, char16_t second) {
    return ((size_t{first} * 61) ^ second) & 4095;
}

}  // namespace

SmileyTrie& SmileyTrie::operator=(SmileyTrie&& other) noexcept {
    if (this != &other) {
        nodes_ = std::move(other.nodes_);
        keys_ = std::move(other.keys_);
        pool_ = std::move(other.pool_);
        otherRoot_ = std::move(other.otherRoot_);
        stops_ = std::move(other.stops_);
        asciiStops_ = other.asciiStops_;
        otherStops_ = other.otherStops_;
        codes_ = other.codes_;
        entries_ = std::move(other.entries_);
        entryCount_ = other.entryCount_;
        lengths_ = std::move(other.lengths_);
        endings_ = other.endings_;
        other.Clear();
    }
    return *this;
}

void SmileyTrie::Clear() {
    nodes_.assign(129, Node{});
    keys_.assign(nodes_.size(), 0);
    pool_.assign(kPad, 0);
    otherRoot_.clear();
    stops_.assign(65536 / 64, 0);
    asciiStops_.fill(0);
    otherStops_ = false;
    codes_ = 0;
    entries_.clear();
    entryCount_ = 0;
    lengths_.assign(4096, 0);
    endings_.fill(0);
    SetStop(u'<');
}

void SmileyTrie::SetStop(char16_t character) {
    stops_[character >> 6] |= uint64_t{1} << (character & 63u);
    if (character < 128) {
        asciiStops_[character & 15u] |= static_cast<uint8_t>(1u << (character >> 4));
    } else {
        otherStops_ = true;
    }
}

uint32_t SmileyTrie::RootSlot(char16_t character) const {
    if (character < 128) {
        return 1u + character;
    }
    const auto it =
        std::ranges::lower_bound(otherRoot_, character, {}, &std::pair<char16_t, uint32_t>::first);
    return it != otherRoot_.end() && it->first == character ? it->second : 0;
}

uint32_t SmileyTrie::SortedChild(Node node, char16_t character) const {
    const uint32_t first = node.block & kBlock;
    const char16_t* const keys = keys_.data() + first;
    const uint32_t count = uint32_t{node.low} + 1;
    const char16_t* const found = std::lower_bound(keys, keys + count, character);
    return found != keys + count && *found == character
               ? first + static_cast<uint32_t>(found - keys)
               : 0;
}

inline uint32_t SmileyTrie::Walk(const char16_t* text, size_t size, size_t& length) const {
    length = 0;
    uint32_t at = RootSlot(text[0]);
    if (at == 0) {
        return 0;
    }
    const Node* const nodes = nodes_.data();
    Node node = nodes[at];
    uint32_t found = 0;
    if ((node.block & kEnds) != 0) {
        found = at;
        length = 1;
    }
    for (size_t i = 1; i < size; ++i) {
        // One subtraction and one comparison find a child of a direct block; an unused
        // slot has no flags and no span, so the next step ends the walk.
        const uint32_t offset = uint32_t{text[i]} - uint32_t{node.low};
        if (offset < node.span) {
            at = (node.block & kBlock) + offset;
        } else if ((node.block & kSorted) != 0) {
            at = SortedChild(node, text[i]);
            if (at == 0) {
                break;
            }
        } else {
            break;
        }
        node = nodes[at];
        if ((node.block & kEnds) != 0) {
            found = at;
            length = i + 1;
        }
    }
    return found;
}

uint32_t SmileyTrie::Allocate(size_t count) {
    const size_t first = nodes_.size();
    if (count > kBlock - first) {
        throw std::length_error("smiley trie too large");
    }
    nodes_.resize(first + count);
    keys_.resize(first + count);
    return static_cast<uint32_t>(first);
}

void SmileyTrie::MoveSlot(uint32_t from, uint32_t to) {
    nodes_[to] = nodes_[from];
    keys_[to] = keys_[from];
    nodes_[from] = Node{};
}

void SmileyTrie::SetChildren(uint32_t parent, uint32_t block, uint16_t low, uint16_t span) {
    Node& node = nodes_[parent];
    node.block = block | (node.block & kEnds);
    node.low = low;
    node.span = span;
}

uint32_t SmileyTrie::RootOrAdd(char16_t character) {
    if (const uint32_t slot = RootSlot(character); slot != 0) {
        return slot;
    }
    const uint32_t slot = Allocate(1);
    const auto it =
        std::ranges::lower_bound(otherRoot_, character, {}, &std::pair<char16_t, uint32_t>::first);
    otherRoot_.insert(it, {character, slot});
    return slot;
}

uint32_t SmileyTrie::ChildOrAdd(uint32_t parent, char16_t character) {
    const Node node = nodes_[parent];
    const uint32_t block = node.block & kBlock;
    if ((node.block & kSorted) != 0) {
        const uint32_t count = uint32_t{node.low} + 1;
        const char16_t* const keys = keys_.data() + block;
        const auto at =
            static_cast<uint32_t>(std::lower_bound(keys, keys + count, character) - keys);
        if (at < count && keys[at] == character) {
            return block + at;
        }
        // Room for a power of two of children: a full block moves to the end with twice the
        // room (its old place stays unused).
        uint32_t first = block;
        if (std::has_single_bit(count)) {
            first = Allocate(2 * size_t{count});
            for (uint32_t i = 0; i < count; ++i) {
                MoveSlot(block + i, first + i);
            }
        }
        for (uint32_t i = count; i > at; --i) {
            MoveSlot(first + i - 1, first + i);
        }
        keys_[first + at] = character;
        nodes_[first + at] = Node{};
        SetChildren(parent, first | kSorted, static_cast<uint16_t>(count), 0);
        return first + at;
    }
    if (node.span == 0) {  // the first child
        const uint32_t slot = Allocate(1);
        SetChildren(parent, slot, character, 1);
        return slot;
    }
    const uint32_t oldLow = node.low;
    const uint32_t oldEnd = oldLow + node.span;
    if (character >= oldLow && character < oldEnd) {
        return block + (character - oldLow);  // a child, or an unused slot that becomes one
    }
    uint32_t count = 1;
    for (uint32_t i = 0; i < node.span; ++i) {
        count += nodes_[block + i].block != 0 ? 1u : 0u;
    }
    const uint32_t low = std::min<uint32_t>(oldLow, character);
    const uint32_t end = std::max<uint32_t>(oldEnd, uint32_t{character} + 1);
    // A direct block may be a few times larger than its children: then a step of a walk
    // is one subtraction. Past that, the children are sorted and searched.
    const uint32_t most = std::min<uint32_t>(8 * count + 64, 65535);
    if (end - low <= most) {
        // Twice the room each time it grows (within the limit), towards the new character,
        // so that children added in order move a block only a few times.
        const uint32_t span = std::max(end - low, std::min(2u * node.span, most));
        uint32_t first = character < oldLow ? (end >= span ? end - span : 0) : low;
        first = std::min(first, 65536 - span);
        const uint32_t slots = Allocate(span);
        for (uint32_t i = 0; i < node.span; ++i) {
            if (nodes_[block + i].block != 0) {
                MoveSlot(block + i, slots + (oldLow + i - first));
            }
        }
        SetChildren(parent, slots, static_cast<uint16_t>(first), static_cast<uint16_t>(span));
        return slots + (character - first);
    }
    const uint32_t slots = Allocate(std::bit_ceil(count));
    uint32_t next = slots;
    const bool before = character < oldLow;
    if (before) {
        keys_[next++] = character;
    }
    for (uint32_t i = 0; i < node.span; ++i) {
        if (nodes_[block + i].block != 0) {
            MoveSlot(block + i, next);
            keys_[next++] = static_cast<char16_t>(oldLow + i);
        }
    }
    const uint32_t added = before ? slots : next;
    keys_[added] = character;
    SetChildren(parent, slots | kSorted, static_cast<uint16_t>(count - 1), 0);
    return added;
}

void SmileyTrie::Insert(WStringView code, WStringView replacement) {
    if (code.empty() || replacement.empty()) {
        return;
    }
    SetStop(code[0]);
    uint32_t slot = RootOrAdd(code[0]);
    for (const char16_t character : code.substr(1)) {
        slot = ChildOrAdd(slot, character);
    }
    if ((nodes_[slot].block & kEnds) == 0) {
        nodes_[slot].block |= kEnds;
        ++codes_;
    }
    // Offsets into the pool are 32 bits wide.
    if (replacement.size() + code.size() + 2 > UINT32_MAX - pool_.size()) {
        throw std::length_error("smiley table too large");
    }
    const auto length = static_cast<uint32_t>(replacement.size());
    pool_.resize(pool_.size() - kPad);
    pool_.push_back(static_cast<char16_t>(length & 0xFFFF));
    pool_.push_back(static_cast<char16_t>(length >> 16));
    pool_.append(code);
    const auto offset = static_cast<uint32_t>(pool_.size());
    pool_.append(replacement);
    pool_.append(kPad, 0);
    nodes_[slot].offset = offset;
    nodes_[slot].length = length;
    Index(code, offset);
}

void SmileyTrie::Index(WStringView code, uint32_t offset) {
    if (code.size() < 2) {
        return;  // the root's node has it
    }
    uint32_t& lengths = lengths_[LengthKey(code[0], code[1])];
    if (code.size() > kShort) {
        lengths |= kLong;  // found by walking
        return;
    }
    lengths |= 1u << code.size();
    endings_[code.size()] |= uint64_t{1} << (code.back() & 63u);
    if ((entryCount_ + 1) * 2 > entries_.size()) {
        Rehash(std::max<size_t>(64, 2 * entries_.size()));
    }
    const uint64_t hash = HashOf(LoadWords(code.data(), code.size()), code.size());
    const size_t mask = entries_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Entry& entry = entries_[at];
        if (entry.key == 0) {
            entry = {KeyOf(hash, code.size()), offset};
            ++entryCount_;
            return;
        }
        const size_t known = entry.key & kCodeBits;
        if (known == code.size() &&
            WStringView(pool_).substr(entry.offset - known, known) == code) {
            entry.offset = offset;
            return;
        }
    }
}

void SmileyTrie::Rehash(size_t capacity) {
    std::vector<Entry> old = std::exchange(entries_, std::vector<Entry>(capacity));
    const size_t mask = capacity - 1;
    for (const Entry& entry : old) {
        if (entry.key == 0) {
            continue;
        }
        const size_t code = entry.key & kCodeBits;
        const uint64_t hash = HashOf(LoadWords(pool_.data() + entry.offset - code, code), code);
        size_t at = hash & mask;
        while (entries_[at].key != 0) {
            at = (at + 1) & mask;
        }
        entries_[at] = entry;
    }
}

SmileyTrie::Match SmileyTrie::Find(const char16_t* text, size_t size) const {
    if (size >= 2) {
        const uint32_t lengths = lengths_[LengthKey(text[0], text[1])];
        if ((lengths & kLong) != 0) {
            size_t code = 0;
            const uint32_t slot = Walk(text, size, code);
            return slot != 0 ? Match{nodes_[slot].offset, nodes_[slot].length, code} : Match{};
        }
        // The lengths that fit in the text, longest first.
        uint32_t tries = lengths & ((2u << std::min(size, kShort)) - 1);
        if (tries != 0) {
            const Words words = LoadWords(text, size);
            const size_t mask = entries_.size() - 1;
            do {
                const auto code = static_cast<uint32_t>(31 - std::countl_zero(tries));
                tries &= ~(1u << code);
                if (((endings_[code] >> (text[code - 1] & 63u)) & 1u) == 0) {
                    continue;
                }
                const uint64_t hash = HashOf(words, code);
                const uint32_t key = KeyOf(hash, code);
                for (size_t at = hash & mask; entries_[at].key != 0; at = (at + 1) & mask) {
                    const Entry& entry = entries_[at];
                    if (entry.key == key &&
                        SameWords(LoadWords(pool_.data() + entry.offset - code, kShort), words,
                                  code)) {
                        return {entry.offset, ReplacementLength(entry), code};
                    }
                }
            } while (tries != 0);
        }
    }
    const uint32_t root = RootSlot(text[0]);
    if (root != 0 && (nodes_[root].block & kEnds) != 0) {
        return {nodes_[root].offset, nodes_[root].length, 1};
    }
    return {};
}

WStringView SmileyTrie::LongestMatch(WStringView text, size_t& length) const {
    length = 0;
    if (text.empty()) {
        return {};
    }
    const Match match = Find(text.data(), text.size());
    length = match.code;
    return WStringView(pool_).substr(match.offset, match.code != 0 ? match.length : 0);
}

#if defined(__x86_64__) || defined(__i386__)
// Eight characters as values 0..255 for a saturating pack, which is signed: anything above
// 255 (a surrogate half too) becomes 255.
__attribute__((target("ssse3"))) static __m128i Narrowable(__m128i eight) {
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    const __m128i above = _mm_cmpgt_epi16(_mm_srli_epi16(eight, 8), _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(eight, lowByte), _mm_and_si128(above, lowByte));
}

// Copies text to out sixteen characters at a time while none of them may stop, and returns
// how many it copied: up to the first candidate, or the last whole sixteen of `count`.
// Each character is narrowed to a byte (anything above 255 becomes 255, not ASCII), and its
// low four bits pick a row of the bitmap and its high four bits the bit in that row.
// Characters above ASCII are candidates when some of them stop; the caller's table has the
// last word. The sixteen are stored before they are looked at: out has room for `count`,
// and what lies past the candidate is written over later.
__attribute__((target("ssse3"))) static size_t CopyPlain(const char16_t* text, size_t count,
                                                         char16_t* out, const uint8_t* rows,
                                                         bool otherStops) {
    const __m128i bitmap = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows));  // NOLINT
    // Bit n for a high half n below 8; nothing for 8 and above (not ASCII).
    const __m128i bits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i low = _mm_set1_epi8(15);
    size_t at = 0;
    while (at + 16 <= count) {
        // Read once: the text ahead must not push the codes out of the cache.
        _mm_prefetch(reinterpret_cast<const char*>(text + at) + 512, _MM_HINT_NTA);  // NOLINT
        const auto* from = reinterpret_cast<const __m128i*>(text + at);              // NOLINT
        auto* to = reinterpret_cast<__m128i*>(out + at);                             // NOLINT
        const __m128i first = _mm_loadu_si128(from);
        const __m128i second = _mm_loadu_si128(from + 1);
        _mm_storeu_si128(to, first);
        _mm_storeu_si128(to + 1, second);
        const __m128i narrow = _mm_packus_epi16(Narrowable(first), Narrowable(second));
        const __m128i row = _mm_shuffle_epi8(bitmap, _mm_and_si128(narrow, low));
        const __m128i bit = _mm_shuffle_epi8(bits, _mm_and_si128(_mm_srli_epi16(narrow, 4), low));
        __m128i hit = _mm_cmpeq_epi8(_mm_and_si128(row, bit), _mm_setzero_si128());
        hit = _mm_xor_si128(hit, _mm_set1_epi8(-1));
        if (otherStops) {
            // Signed: above ASCII is 128..255, negative as a signed byte.
            hit = _mm_or_si128(hit, _mm_cmplt_epi8(narrow, _mm_setzero_si128()));
        }
        if (const int mask = _mm_movemask_epi8(hit); mask != 0) {
            return at + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        }
        at += 16;
    }
    return at;
}

// The same thirty-two characters at a time, where the processor has the wider registers.
// A character is narrowed by an unsigned minimum with 255; the pack works within each half
// of the register, and a cross-half shuffle puts the characters back in order.
__attribute__((target("avx2"))) static size_t CopyPlainWide(const char16_t* text, size_t count,
                                                            char16_t* out, const uint8_t* rows,
                                                            bool otherStops) {
    const __m256i bitmap = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows)));  // NOLINT
    const __m256i bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                          2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i low = _mm256_set1_epi8(15);
    const __m256i byte = _mm256_set1_epi16(0xFF);
    size_t at = 0;
    while (at + 32 <= count) {
        _mm_prefetch(reinterpret_cast<const char*>(text + at) + 512, _MM_HINT_NTA);  // NOLINT
        const auto* from = reinterpret_cast<const __m256i*>(text + at);              // NOLINT
        auto* to = reinterpret_cast<__m256i*>(out + at);                             // NOLINT
        const __m256i first = _mm256_loadu_si256(from);
        const __m256i second = _mm256_loadu_si256(from + 1);
        _mm256_storeu_si256(to, first);
        _mm256_storeu_si256(to + 1, second);
        const __m256i narrow = _mm256_permute4x64_epi64(
            _mm256_packus_epi16(_mm256_min_epu16(first, byte), _mm256_min_epu16(second, byte)),
            0xD8);
        const __m256i row = _mm256_shuffle_epi8(bitmap, _mm256_and_si256(narrow, low));
        const __m256i bit =
            _mm256_shuffle_epi8(bits, _mm256_and_si256(_mm256_srli_epi16(narrow, 4), low));
        auto mask = ~static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_and_si256(row, bit), _mm256_setzero_si256())));
        if (otherStops) {
            mask |= static_cast<uint32_t>(_mm256_movemask_epi8(narrow));  // 128..255
        }
        if (mask != 0) {
            return at + static_cast<size_t>(std::countr_zero(mask));
        }
        at += 32;
    }
    if (at + 16 <= count) {
        // The last sixteen or more go through the narrower one.
        return at + CopyPlain(text + at, count - at, out + at, rows, otherStops);
    }
    return at;
}

namespace {

// The ways of passing over plain text: sixteen or thirty-two characters at a time, or none
// (the loop then takes one character at a time).
struct NarrowScan {
    static constexpr bool kScans = true;
    static size_t Copy(const char16_t* text, size_t count, char16_t* out, const uint8_t* rows,
                       bool otherStops) {
        return CopyPlain(text, count, out, rows, otherStops);
    }
};
struct WideScan {
    static constexpr bool kScans = true;
    __attribute__((target("avx2"))) static size_t Copy(const char16_t* text, size_t count,
                                                       char16_t* out, const uint8_t* rows,
                                                       bool otherStops) {
        return CopyPlainWide(text, count, out, rows, otherStops);
    }
};
#endif
struct NoScan {
    static constexpr bool kScans = false;
    static size_t Copy(const char16_t*, size_t, char16_t*, const uint8_t*, bool) { return 0; }
};

}  // namespace

WString SmileyTrie::Replace(WStringView text) const {
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        return ReplaceWide(text);
    }
    if (ssse3) {
        return ReplaceWith<NarrowScan>(text);
    }
#endif
    return ReplaceWith<NoScan>(text);
}

#if defined(__x86_64__) || defined(__i386__)
// Everything the loop calls is built into it for the wider registers: the scan, the look-up
// and the output's growth run as one function, with no calls between them.
__attribute__((target("avx2"), flatten)) WString SmileyTrie::ReplaceWide(WStringView text) const {
    return ReplaceWith<WideScan>(text);
}
#else
WString SmileyTrie::ReplaceWide(WStringView text) const {
    return ReplaceWith<NoScan>(text);
}
#endif

template <typename Scan>
WString SmileyTrie::ReplaceWith(WStringView text) const {
    const size_t size = text.size();
    // The output grows a little at a time within the room reserved: the zeroes a resize
    // writes are still in the cache when the text overwrites them. The room a few resizes
    // ahead is fetched meanwhile, so that the zeroing does not wait for memory line by line
    // (a string cannot grow without it). kSlack keeps room for the single characters and
    // the sixteen a step may write.
    constexpr size_t kChunk = 512;
    constexpr size_t kAhead = 4 * kChunk;
    constexpr size_t kSlack = 64;
    constexpr size_t kLine = 64 / sizeof(char16_t);
    WString out;
    out.reserve(size + size / 2 + kSlack);  // room for some pictures' Markup
    char16_t* to = nullptr;
    size_t written = 0;
    const auto grow = [&](size_t need) {
        out.resize(written + std::max(need, std::min(kChunk, out.capacity() - written)));
        to = out.data();
        const size_t end = std::min(out.size() + kAhead, out.capacity());
        for (size_t at = std::max(out.size(), end - std::min(end, kChunk)); at < end; at += kLine) {
            __builtin_prefetch(to + at, 1);
        }
    };
    const auto put = [&](const char16_t* from, size_t count) {
        if (out.size() - written < count + kSlack) {
            grow(count + kSlack);
        }
        std::memcpy(to + written, from, count * sizeof(char16_t));
        written += count;
    };
    // A replacement goes over eight characters at a time: past its end the pool has kPad
    // more to read and the output kSlack more room.
    const auto putReplacement = [&](const char16_t* from, size_t count) {
        if (out.size() - written < count + kSlack) {
            grow(count + kSlack);
        }
        for (size_t at = 0; at < count; at += 8) {
            std::memcpy(to + written + at, from + at, 8 * sizeof(char16_t));
        }
        written += count;
    };
    const char16_t* const data = text.data();
    size_t i = 0;
    size_t plain = 0;  // where the run of text copied as it is began
    while (i < size) {
        if (out.size() - written < kSlack) {
            grow(kSlack);
        }
        if constexpr (Scan::kScans) {
            const size_t count = std::min(size - i, out.size() - written - 16);
            const size_t copied =
                Scan::Copy(data + i, count, to + written, asciiStops_.data(), otherStops_);
            i += copied;
            written += copied;
            if (i == size) {
                break;
            }
        }
        const char16_t character = data[i];
        // The second half of a pair inside a run is part of that character: a code of it
        // alone must not split the pair.
        if (!IsStop(character) ||
            (i > plain && IsLowSurrogate(character) && IsHighSurrogate(data[i - 1]))) {
            to[written++] = character;
            ++i;
            continue;
        }
        if (character == u'<') {
            // Codes never hold a raw "<" (the trie keeps it as U+0001), so a match cannot
            // start a tag; skipping the tag keeps one from starting or ending inside it.
            const size_t end = ShortTagEnd(data, i, size);
            if (end - i <= 16 && size - i >= 16 && out.size() - written >= kSlack) {
                std::memcpy(to + written, data + i, 16 * sizeof(char16_t));  // "<br>" and the like
                written += end - i;
            } else {
                put(data + i, end - i);
            }
            i = end;
        } else if (const Match match = Find(data + i, size - i); match.code != 0) {
            putReplacement(pool_.data() + match.offset, match.length);
            i += match.code;
        } else {
            // A character outside the Basic Multilingual Plane moves on as a whole.
            const bool pair =
                i + 1 < size && IsHighSurrogate(character) && IsLowSurrogate(data[i + 1]);
            const size_t step = pair ? 2 : 1;
            put(data + i, step);
            i += step;
        }
        plain = i;
    }
    out.resize(written);
    return out;
}

void SmileyTable::InsertCode(WStringView code, WStringView replacement) {
    trie_.Insert(NeutralMarkup(code), replacement);
}

void SmileyTable::MapPicture(WStringView code, WStringView path) {
    if (code.empty()) {
        return;
    }
    WString key(code);
    const auto [it, added] = pictureIndex_.try_emplace(key, pictures_.size());
    if (added) {
        pictures_.push_back({std::move(key), WString(path)});
    } else {
        pictures_[it->second].path.assign(path);
    }
}

void SmileyTable::AddSmiley(std::span<const WString> codes, WStringView mapKey, WStringView path,
                            WStringView replacement) {
    if (codes.empty()) {
        return;
    }
    MapPicture(mapKey.empty() ? WStringView(codes.front()) : mapKey, path);
    for (const WString& code : codes) {
        InsertCode(code, replacement);
    }
}

void SmileyTable::AddBuiltIns(bool withMenu) {
    builtIn_ = true;
    builtInMenu_ = withMenu;
    for (const BuiltInSmiley& smiley : kBuiltIns) {
        const WString key = Format(WStringView(u"smile:%d"), int{smiley.stripIndex});
        const WString replacement = Format(WStringView(u"<img src=\"fileZoom:%s\">"), key);
        const WString code(smiley.code);
        AddSmiley(std::span<const WString>(&code, 1), {}, key, replacement);
        if (withMenu && !GetString(smiley.name).empty()) {
            menu_.push_back({GetString(smiley.name), code});
        }
    }
}

const WString* SmileyTable::PictureOf(WStringView code) const {
    const auto it = pictureIndex_.find(WString(code));
    return it == pictureIndex_.end() ? nullptr : &pictures_[it->second].path;
}

std::span<const BuiltInSmiley> BuiltInSmileys() {
    return kBuiltIns;
}

WString ReplaceSmileys(const SmileyTable& table, WStringView text) {
    const SmileyTrie& trie = table.Trie();
    return trie.Empty() ? WString(text) : trie.Replace(text);
}

WString ReplaceSmileys(WStringView text) {
    return ReplaceSmileys(*CurrentSmileys(), text);
}

std::shared_ptr<const SmileyTable> CurrentSmileys() {
    Current& current = CurrentState();
    std::lock_guard lock(current.mutex);
    return current.table;
}

void SetCurrentSmileys(std::shared_ptr<const SmileyTable> table) {
    if (!table) {
        table = std::make_shared<const SmileyTable>();
    }
    Current& current = CurrentState();
    std::shared_ptr<const SmileyTable> old;
    {
        std::lock_guard lock(current.mutex);
        old = std::move(current.table);
        current.table = std::move(table);
    }
    // The old table (if this was its last holder) is freed outside the lock.
}

}  // namespace zavrik
