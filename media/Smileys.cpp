#include "media/Smileys.h"

#include <algorithm>
#include <bit>
#include <mutex>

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
    const size_t name = at + 1 < text.size() && text[at + 1] == u'/' ? at + 2 : at + 1;
    const size_t stop = text.find_first_of(u"/>", name);
    if (stop == WStringView::npos) {
        return text.size();
    }
    return text[stop] == u'/' ? std::min(stop + 2, text.size()) : stop + 1;
}

}  // namespace

SmileyTrie& SmileyTrie::operator=(SmileyTrie&& other) noexcept {
    if (this != &other) {
        edges_ = std::move(other.edges_);
        pool_ = std::move(other.pool_);
        replacements_ = std::move(other.replacements_);
        asciiRoot_ = other.asciiRoot_;
        otherRoot_ = std::move(other.otherRoot_);
        stops_ = std::move(other.stops_);
        asciiStops_ = other.asciiStops_;
        otherStops_ = other.otherStops_;
        other.Clear();
    }
    return *this;
}

void SmileyTrie::Clear() {
    edges_.assign(1, Edge{});
    pool_.clear();
    replacements_.clear();
    asciiRoot_.fill(0);
    otherRoot_.clear();
    stops_.assign(65536, 0);
    asciiStops_.fill(0);
    otherStops_ = false;
    SetStop(u'<');
}

void SmileyTrie::SetStop(char16_t character) {
    stops_[character] = 1;
    if (character < 128) {
        asciiStops_[character & 15u] |= static_cast<uint8_t>(1u << (character >> 4));
    } else {
        otherStops_ = true;
    }
}

uint32_t SmileyTrie::RootEdge(char16_t character) const {
    if (character < asciiRoot_.size()) {
        return asciiRoot_[character];
    }
    const auto it =
        std::ranges::lower_bound(otherRoot_, character, {}, &std::pair<char16_t, uint32_t>::first);
    return it != otherRoot_.end() && it->first == character ? it->second : 0;
}

uint32_t SmileyTrie::Child(uint32_t parent, char16_t character) const {
    const Edge& above = edges_[parent];
    const Edge* const block = edges_.data() + above.children;
    const uint32_t count = above.count;
    if (count <= 8) {
        for (uint32_t at = 0; at < count; ++at) {
            if (block[at].character == character) {
                return above.children + at;
            }
        }
        return 0;
    }
    const Edge* const found =
        std::lower_bound(block, block + count, character,
                         [](const Edge& edge, char16_t c) { return edge.character < c; });
    return found != block + count && found->character == character
               ? above.children + static_cast<uint32_t>(found - block)
               : 0;
}

uint32_t SmileyTrie::AddRootEdge(char16_t character) {
    const auto edge = static_cast<uint32_t>(edges_.size());
    edges_.push_back({character, 0, 0, 0});
    if (character < asciiRoot_.size()) {
        asciiRoot_[character] = edge;
    } else {
        const auto it = std::ranges::lower_bound(otherRoot_, character, {},
                                                 &std::pair<char16_t, uint32_t>::first);
        otherRoot_.insert(it, {character, edge});
    }
    return edge;
}

uint32_t SmileyTrie::AddChild(uint32_t parent, char16_t character) {
    uint32_t first = edges_[parent].children;
    const uint32_t count = edges_[parent].count;
    // Blocks have room for a power of two of edges: a full one moves to the end with twice
    // the room (its old place stays unused).
    if (count == 0 || std::has_single_bit(count)) {
        const auto moved = static_cast<uint32_t>(edges_.size());
        edges_.resize(edges_.size() + (count == 0 ? 1 : 2 * size_t{count}));
        std::copy_n(edges_.begin() + first, count, edges_.begin() + moved);
        first = moved;
        edges_[parent].children = first;
    }
    // Sorted by character, for the binary search of a large block.
    Edge* const block = edges_.data() + first;
    uint32_t at = 0;
    while (at < count && block[at].character < character) {
        ++at;
    }
    std::copy_backward(block + at, block + count, block + count + 1);
    block[at] = {character, 0, 0, 0};
    edges_[parent].count = count + 1;
    return first + at;
}

void SmileyTrie::Insert(WStringView code, WStringView replacement) {
    if (code.empty() || replacement.empty()) {
        return;
    }
    SetStop(code[0]);
    uint32_t edge = RootEdge(code[0]);
    if (edge == 0) {
        edge = AddRootEdge(code[0]);
    }
    for (const char16_t character : code.substr(1)) {
        const uint32_t next = Child(edge, character);
        edge = next != 0 ? next : AddChild(edge, character);
    }
    const Span span{static_cast<uint32_t>(pool_.size()), static_cast<uint32_t>(replacement.size())};
    pool_.append(replacement);
    uint32_t& index = edges_[edge].replacement;
    if (index == 0) {
        replacements_.push_back(span);
        index = static_cast<uint32_t>(replacements_.size());
    } else {
        replacements_[index - 1] = span;
    }
}

WStringView SmileyTrie::LongestMatch(WStringView text, size_t& length) const {
    length = 0;
    if (text.empty()) {
        return {};
    }
    uint32_t edge = RootEdge(text[0]);
    if (edge == 0) {
        return {};
    }
    uint32_t found = edges_[edge].replacement;
    length = found != 0 ? 1 : 0;
    for (size_t i = 1; i < text.size() && edges_[edge].count != 0; ++i) {
        edge = Child(edge, text[i]);
        if (edge == 0) {
            break;
        }
        if (const uint32_t index = edges_[edge].replacement; index != 0) {
            found = index;
            length = i + 1;
        }
    }
    if (found == 0) {
        length = 0;
        return {};
    }
    const Span span = replacements_[found - 1];
    return WStringView(pool_).substr(span.offset, span.length);
}

#if defined(__x86_64__) || defined(__i386__)
// Eight characters as values 0..255 for a saturating pack, which is signed: anything above
// 255 (a surrogate half too) becomes 255.
__attribute__((target("ssse3"))) static __m128i Narrowable(__m128i eight) {
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    const __m128i above = _mm_cmpgt_epi16(_mm_srli_epi16(eight, 8), _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(eight, lowByte), _mm_and_si128(above, lowByte));
}

// Sixteen characters at a time: each is narrowed to a byte (anything above 255 becomes
// 255, not ASCII), and its low four bits pick a row of the bitmap and its high four bits the
// bit in that row. Characters above ASCII are looked up in the table when some of them
// stop. The first candidate goes back to the caller's table loop, which has the last word.
__attribute__((target("ssse3"))) static size_t SkipAscii(const char16_t* text, size_t from,
                                                         size_t size, const uint8_t* rows,
                                                         bool otherStops) {
    const __m128i bitmap = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows));  // NOLINT
    // Bit n for a high half n below 8; nothing for 8 and above (not ASCII).
    const __m128i bits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i low = _mm_set1_epi8(15);
    while (from + 16 <= size) {
        // Read once: the text ahead must not push the codes out of the cache.
        _mm_prefetch(reinterpret_cast<const char*>(text + from) + 512, _MM_HINT_NTA);  // NOLINT
        const auto* at = reinterpret_cast<const __m128i*>(text + from);                // NOLINT
        const __m128i narrow =
            _mm_packus_epi16(Narrowable(_mm_loadu_si128(at)), Narrowable(_mm_loadu_si128(at + 1)));
        const __m128i row = _mm_shuffle_epi8(bitmap, _mm_and_si128(narrow, low));
        const __m128i bit = _mm_shuffle_epi8(bits, _mm_and_si128(_mm_srli_epi16(narrow, 4), low));
        __m128i hit = _mm_cmpeq_epi8(_mm_and_si128(row, bit), _mm_setzero_si128());
        hit = _mm_xor_si128(hit, _mm_set1_epi8(-1));
        if (otherStops) {
            // Signed: above ASCII is 128..255, negative as a signed byte.
            hit = _mm_or_si128(hit, _mm_cmplt_epi8(narrow, _mm_setzero_si128()));
        }
        if (const int mask = _mm_movemask_epi8(hit); mask != 0) {
            return from + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        }
        from += 16;
    }
    return from;
}
#endif

size_t SmileyTrie::SkipPlain(WStringView text, size_t from) const {
    const uint8_t* stops = stops_.data();
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    while (ssse3) {
        from = SkipAscii(text.data(), from, text.size(), asciiStops_.data(), otherStops_);
        if (from + 16 > text.size()) {
            break;  // the last few go through the table
        }
        if (stops[text[from]] != 0) {
            return from;
        }
        ++from;  // a character above ASCII that starts no code
    }
#endif
    while (from < text.size() && stops[text[from]] == 0) {
        ++from;
    }
    return from;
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
    if (trie.Empty()) {
        return WString(text);
    }
    WString out;
    out.reserve(text.size() + text.size() / 2);  // room for some pictures' Markup
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == u'<') {
            // Codes never hold a raw "<" (the trie keeps it as U+0001), so a match cannot
            // start a tag; skipping the tag keeps one from starting or ending inside it.
            const size_t end = TagEnd(text, i);
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        // The run of characters that start neither a code nor a tag goes over at once.
        size_t run = trie.SkipPlain(text, i);
        if (run > i && run < text.size() && IsLowSurrogate(text[run]) &&
            IsHighSurrogate(text[run - 1])) {
            --run;  // a pair stays whole: the step below takes it at once
        }
        if (run != i) {
            out.append(text.substr(i, run - i));
            i = run;
            continue;
        }
        size_t length = 0;
        if (const WStringView replacement = trie.LongestMatch(text.substr(i), length);
            length != 0) {
            out += replacement;
            i += length;
        } else {
            // A character outside the Basic Multilingual Plane moves on as a whole: a code
            // made of its second half alone must not split the pair.
            const bool pair =
                i + 1 < text.size() && IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1]);
            const size_t step = pair ? 2 : 1;
            out.append(text.substr(i, step));
            i += step;
        }
    }
    return out;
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
