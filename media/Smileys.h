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

// The codes of all packs in one character trie, kept flat: every node's edges are one block
// of an edge array, sorted by character, so a walk reads a few neighbouring entries per step
// instead of probing a table spread over the memory, and freeing needs no recursion however
// long a code is. A block that fills up moves to the array's end with twice the room; the
// edges a new code adds are appended one after the other, so its walk stays close together.
class SmileyTrie {
public:
    SmileyTrie() { Clear(); }
    SmileyTrie(SmileyTrie&& other) noexcept : SmileyTrie() { *this = std::move(other); }
    SmileyTrie& operator=(SmileyTrie&& other) noexcept;

    void Clear();

    // Walks or creates one edge per character and stores the replacement on the last one,
    // replacing an earlier one. An empty code or replacement is ignored.
    void Insert(WStringView code, WStringView replacement);
    // The replacement of the longest code that starts the text, its length in `length`;
    // empty when no code does.
    WStringView LongestMatch(WStringView text, size_t& length) const;
    bool Empty() const { return replacements_.empty(); }
    // The first position at or after `from` whose character starts a code or a tag ("<");
    // the text's size when there is none. Most characters of a text are neither, and this
    // passes over them without a walk.
    size_t SkipPlain(WStringView text, size_t from) const;

private:
    // Sixteen bytes, the character beside what hangs below it: a step of a walk reads the
    // block it compares in, and the edge it finds there is already at hand for the next.
    struct Edge {
        char16_t character = 0;
        uint32_t replacement = 0;  // index + 1 in replacements_; 0 when no code ends here
        uint32_t children = 0;     // where the block of the edges below starts in edges_
        uint32_t count = 0;        // how many edges that block has (0: none)
    };
    // Where a replacement is in pool_.
    struct Span {
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    // The root's edge of the character, an index in edges_; 0 when there is none.
    uint32_t RootEdge(char16_t character) const;
    // The edge below edges_[parent] for the character; 0 when there is none.
    uint32_t Child(uint32_t parent, char16_t character) const;
    uint32_t AddRootEdge(char16_t character);
    uint32_t AddChild(uint32_t parent, char16_t character);
    void SetStop(char16_t character);

    // edges_[0] is no edge, so that 0 can say "none". Root edges stand alone (they never
    // move); every other edge is in the block of its parent.
    std::vector<Edge> edges_;
    std::vector<Span> replacements_;
    // All replacements in one string, so the few a chat text uses stay close together (a
    // replaced replacement leaves its old text unused).
    WString pool_;
    // The root's edges: directly for ASCII (pack codes nearly all start with it), the rest
    // as {character, edge} sorted by character.
    std::array<uint32_t, 128> asciiRoot_{};
    std::vector<std::pair<char16_t, uint32_t>> otherRoot_;
    std::vector<uint8_t> stops_;  // per character: 1 when it starts a code or is "<"
    // The ASCII part of stops_ as a bitmap for comparing sixteen characters at once:
    // asciiStops_[c & 15] has bit c >> 4 set when c stops.
    std::array<uint8_t, 16> asciiStops_{};
    bool otherStops_ = false;  // some character above ASCII stops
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
