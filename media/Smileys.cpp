#include "media/Smileys.h"

#include <algorithm>
#include <mutex>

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
        replacementOf_ = std::move(other.replacementOf_);
        replacements_ = std::move(other.replacements_);
        slots_ = std::move(other.slots_);
        stops_ = std::move(other.stops_);
        asciiRoot_ = other.asciiRoot_;
        other.Clear();
    }
    return *this;
}

void SmileyTrie::Clear() {
    replacementOf_.assign(1, 0);
    replacements_.clear();
    slots_.assign(16, Slot{});
    stops_.assign(65536, 0);
    stops_[u'<'] = 1;
    asciiRoot_.fill(0);
}

size_t SmileyTrie::SlotOf(uint32_t parent, char16_t character) const {
    uint32_t h = parent * 0x9E3779B1u ^ static_cast<uint32_t>(character) * 0x85EBCA77u;
    h ^= h >> 15;
    const size_t mask = slots_.size() - 1;
    size_t at = h & mask;
    while (slots_[at].edge != 0 &&
           (slots_[at].parent != parent || slots_[at].character != character)) {
        at = (at + 1) & mask;
    }
    return at;
}

uint32_t SmileyTrie::Child(uint32_t parent, char16_t character) const {
    if (parent == 0 && character < asciiRoot_.size()) {
        return asciiRoot_[character];
    }
    return slots_[SlotOf(parent, character)].edge;
}

void SmileyTrie::Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
        if (slot.edge != 0) {
            slots_[SlotOf(slot.parent, slot.character)] = slot;
        }
    }
}

uint32_t SmileyTrie::AddChild(uint32_t parent, char16_t character) {
    const auto edge = static_cast<uint32_t>(replacementOf_.size());
    replacementOf_.push_back(0);
    if (2 * replacementOf_.size() > slots_.size()) {
        Grow();
    }
    slots_[SlotOf(parent, character)] = {parent, edge, character};
    if (parent == 0 && character < asciiRoot_.size()) {
        asciiRoot_[character] = edge;
    }
    return edge;
}

void SmileyTrie::Insert(WStringView code, WStringView replacement) {
    if (code.empty() || replacement.empty()) {
        return;
    }
    stops_[code[0]] = 1;
    uint32_t edge = 0;
    for (const char16_t character : code) {
        const uint32_t next = Child(edge, character);
        edge = next != 0 ? next : AddChild(edge, character);
    }
    uint32_t& index = replacementOf_[edge];
    if (index == 0) {
        replacements_.emplace_back(replacement);
        index = static_cast<uint32_t>(replacements_.size());
    } else {
        replacements_[index - 1].assign(replacement);
    }
}

const WString* SmileyTrie::LongestMatch(WStringView text, size_t& length) const {
    const WString* found = nullptr;
    length = 0;
    uint32_t edge = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        edge = Child(edge, text[i]);
        if (edge == 0) {
            break;
        }
        if (const uint32_t index = replacementOf_[edge]; index != 0) {
            found = &replacements_[index - 1];
            length = i + 1;
        }
    }
    return found;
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
        if (const WString* replacement = trie.LongestMatch(text.substr(i), length)) {
            out += *replacement;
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
