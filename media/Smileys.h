#pragma once
// The smiley table: every code of every smiley pack merged into one character trie that maps
// a code to the Markup of its picture, the picture map (code -> picture path, for the smiley
// menu and the picker) and the smiley menu's names and codes. Built once by LoadSmileys
// (SmileyPacks.h) and then only read: the current table is published as a shared, immutable
// object, so chat lines may be built on any thread while a new table replaces it.
//
// Picture paths in the table are in Markup form: "\" separators (the Markup parser ends a
// tag at any "/"; the file layer maps "\" back). Codes are kept as typed; inside the trie a
// "<" of a code is stored as U+0001, the form the chat view gives a "<" of the message text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Settings.h"
#include "core/Text.h"

namespace zavrik {

// The codes of all packs in one character trie, kept flat in one array of sixteen-byte
// nodes, so that freeing needs no recursion however long a code is. The children of a node
// are one block of that array: indexed directly by the character when they lie close
// together (an unused slot reads as a node with neither children nor code), or sorted by
// character when they are spread too far apart. Codes of up to kShort characters, nearly
// all codes of real packs, are in a hash table as well: matching one reads an entry or two
// and the code's text, where a walk reads one node per character, one after the other.
class SmileyTrie {
public:
    SmileyTrie() { Clear(); }
    SmileyTrie(SmileyTrie&& other) noexcept : SmileyTrie() { *this = std::move(other); }
    SmileyTrie& operator=(SmileyTrie&& other) noexcept;

    void Clear();

    // Walks or creates one node per character and stores the replacement on the last one,
    // replacing an earlier one. An empty code or replacement is ignored.
    void Insert(WStringView code, WStringView replacement);
    // The replacement of the longest code that starts the text, its length in `length`;
    // empty when no code does.
    WStringView LongestMatch(WStringView text, size_t& length) const;
    bool Empty() const { return codes_ == 0; }
    // The text with its codes replaced, as ReplaceSmileys describes.
    WString Replace(WStringView text) const;

private:
    struct Node {
        uint32_t block = 0;  // the first slot of the children, with the flags below
        uint16_t low = 0;    // the character of a direct block's first slot; count - 1 if sorted
        uint16_t span = 0;   // the slots of a direct block; 0 when sorted or without children
        // The replacement of a code that ends here, in pool_: beside the node, so that a
        // match reads the replacement text right away.
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    static constexpr uint32_t kEnds = 1u << 31;    // a code ends here
    static constexpr uint32_t kSorted = 1u << 30;  // the children are sorted, not direct
    static constexpr uint32_t kBlock = kSorted - 1;
    // The root's child for the character; 0 when there is none.
    uint32_t RootSlot(char16_t character) const;
    // The slot of the longest code that starts text[0, size) (size > 0), its length in
    // `length`; 0 when no code does.
    uint32_t Walk(const char16_t* text, size_t size, size_t& length) const;

    // Codes of two to kShort characters are found by hashing as well: the first two
    // characters of a position tell which lengths to try, and each try reads one entry
    // whatever the code's length, where a walk reads one node per character.
    static constexpr size_t kShort = 16;
    static constexpr uint32_t kLong = 1u << 31;  // in lengths_: a longer code starts so
    static constexpr size_t kPad = kShort;       // zeroes at the end of pool_
    // Eight bytes, so that the table stays small enough for the cache: the replacement's
    // length is in pool_, in the two characters before the code.
    struct Entry {
        uint32_t key = 0;     // high bits of the hash, the code's length in the low five; 0 unused
        uint32_t offset = 0;  // the replacement in pool_; the code stands right before it
    };
    static constexpr uint32_t kCodeBits = 31;  // in Entry::key: the code's length
    static uint32_t KeyOf(uint64_t hash, size_t code) {
        return (static_cast<uint32_t>(hash >> 32) & ~kCodeBits) | static_cast<uint32_t>(code);
    }
    uint32_t ReplacementLength(const Entry& entry) const {
        const char16_t* const code = pool_.data() + entry.offset - (entry.key & kCodeBits);
        return uint32_t{code[-2]} | uint32_t{code[-1]} << 16;
    }
    struct Match {
        uint32_t offset = 0;
        uint32_t length = 0;
        size_t code = 0;  // 0 when no code starts the text
    };
    // The longest code that starts text[0, size) (size > 0) and its replacement.
    Match Find(const char16_t* text, size_t size) const;
    // Replace with Scan's way of passing over plain text; ReplaceWide is the same built for
    // the wider registers, so that the scan is part of the loop rather than a call.
    template <typename Scan>
    WString ReplaceWith(WStringView text) const;
    WString ReplaceWide(WStringView text) const;
    void Index(WStringView code, uint32_t offset);
    void Rehash(size_t capacity);
    uint32_t SortedChild(Node node, char16_t character) const;
    uint32_t RootOrAdd(char16_t character);
    uint32_t ChildOrAdd(uint32_t parent, char16_t character);
    uint32_t Allocate(size_t count);
    void MoveSlot(uint32_t from, uint32_t to);
    // Hangs a block of children below the node, which keeps its own code.
    void SetChildren(uint32_t parent, uint32_t block, uint16_t low, uint16_t span);
    bool IsStop(char16_t character) const {
        return ((stops_[character >> 6] >> (character & 63u)) & 1u) != 0;
    }
    void SetStop(char16_t character);

    // nodes_[0] is no node, so that 0 can say "none"; nodes_[1 + c] is the root's child for
    // an ASCII c (pack codes nearly all start with one), the root's other children are
    // found through otherRoot_. keys_ runs beside nodes_, slot for slot.
    std::vector<Node> nodes_;
    std::vector<char16_t> keys_;  // the character of a slot in a sorted block
    // All replacements in one string, each after its code, so the few a chat text uses stay
    // close together (a replaced replacement leaves its old text unused); kPad zeroes at the
    // end let sixteen characters be read from any code.
    WString pool_;
    std::vector<std::pair<char16_t, uint32_t>> otherRoot_;  // {character, slot}, sorted
    std::vector<uint64_t> stops_;  // bit per character: it starts a code or is "<"
    // The ASCII part of stops_ as a bitmap for comparing sixteen characters at once:
    // asciiStops_[c & 15] has bit c >> 4 set when c stops.
    std::array<uint8_t, 16> asciiStops_{};
    bool otherStops_ = false;  // some character above ASCII stops
    size_t codes_ = 0;
    std::vector<Entry> entries_;  // open addressing, at most half full
    size_t entryCount_ = 0;
    // By the first two characters (folded, so some share an entry): bit n is set when a
    // code of n characters (2 to kShort) starts with them, kLong when a longer one does.
    std::vector<uint32_t> lengths_;
    // By length: bit c & 63 is set when a code of that length (2 to kShort) ends with c, so
    // that most lengths that cannot match are not looked up.
    std::array<uint64_t, kShort + 1> endings_{};
};

// One entry of the picture map.
struct SmileyPicture {
    WString code;  // as typed: what the picker inserts
    WString path;  // Markup form, or "smile:N" for a built-in strip icon
};

class SmileyTable {
public:
    // The trie part: the code with each "<" as U+0001.
    void InsertCode(WStringView code, WStringView replacement);
    // The picture map: a new code is appended; a known code takes the new path in place.
    void MapPicture(WStringView code, WStringView path);
    // One smiley: the first code (or mapKey when it is not empty) enters the picture map,
    // every code enters the trie. Nothing happens without a code.
    void AddSmiley(std::span<const WString> codes, WStringView mapKey, WStringView path,
                   WStringView replacement);
    // The eight built-in smileys; with withMenu their names become the menu list too.
    void AddBuiltIns(bool withMenu);

    const SmileyTrie& Trie() const { return trie_; }
    // In first-insertion order.
    const std::vector<SmileyPicture>& Pictures() const { return pictures_; }
    // The picture path of a code; null when the map has none.
    const WString* PictureOf(WStringView code) const;

    // The smiley menu: {display name, code}, in order.
    const std::vector<KeyValue>& Menu() const { return menu_; }
    void SetMenu(std::vector<KeyValue> menu) { menu_ = std::move(menu); }

    // Set when no pack contributed a code (the built-ins are in use).
    bool BuiltIn() const { return builtIn_; }
    // Set when the menu list was empty and the built-in names were added.
    bool BuiltInMenu() const { return builtInMenu_; }

private:
    SmileyTrie trie_;
    std::vector<SmileyPicture> pictures_;
    std::unordered_map<WString, size_t> pictureIndex_;
    std::vector<KeyValue> menu_;
    bool builtIn_ = false;
    bool builtInMenu_ = false;
};

// A built-in smiley: its code, the string-table id of its name, its icon in the strip.
struct BuiltInSmiley {
    WStringView code;
    uint16_t name;
    uint16_t stripIndex;
};
std::span<const BuiltInSmiley> BuiltInSmileys();

// Replaces smiley codes in chat Markup, left to right, the longest code at each position
// (case-sensitive, no word boundaries); inserted Markup is never scanned again. The text is
// Markup whose user "<" are U+0001 already: the tags in it (the "<br>" of line breaks) are
// copied unchanged, so that a code such as ">:)" cannot split one.
WString ReplaceSmileys(const SmileyTable& table, WStringView text);
// The same with the current table.
WString ReplaceSmileys(WStringView text);

// The table in use; an empty table until the packs have been loaded. Any thread.
std::shared_ptr<const SmileyTable> CurrentSmileys();
void SetCurrentSmileys(std::shared_ptr<const SmileyTable> table);

}  // namespace zavrik
