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

const SmileyEdge* SmileyNode::Find(char16_t character) const {
    for (const SmileyEdge& edge : edges) {
        if (edge.character == character) {
            return &edge;
        }
    }
    return nullptr;
}

SmileyEdge* SmileyNode::Find(char16_t character) {
    for (SmileyEdge& edge : edges) {
        if (edge.character == character) {
            return &edge;
        }
    }
    return nullptr;
}

SmileyTrie& SmileyTrie::operator=(SmileyTrie&& other) noexcept {
    if (this != &other) {
        Clear();
        root_ = std::move(other.root_);
    }
    return *this;
}

void SmileyTrie::Clear() {
    std::vector<std::unique_ptr<SmileyNode>> pending;
    auto takeChildren = [&pending](SmileyNode& node) {
        for (SmileyEdge& edge : node.edges) {
            if (edge.child) {
                pending.push_back(std::move(edge.child));
            }
        }
    };
    takeChildren(root_);
    while (!pending.empty()) {
        std::unique_ptr<SmileyNode> node = std::move(pending.back());
        pending.pop_back();
        takeChildren(*node);
    }
    root_.edges.clear();
}

void SmileyTrie::Insert(WStringView code, WStringView replacement) {
    if (code.empty() || replacement.empty()) {
        return;
    }
    SmileyNode* node = &root_;
    for (size_t i = 0;; ++i) {
        SmileyEdge* edge = node->Find(code[i]);
        if (edge == nullptr) {
            edge = &node->edges.emplace_back();
            edge->character = code[i];
        }
        if (i + 1 == code.size()) {
            edge->replacement.assign(replacement);
            return;
        }
        if (!edge->child) {
            edge->child = std::make_unique<SmileyNode>();
        }
        node = edge->child.get();
    }
}

const WString* SmileyTrie::LongestMatch(WStringView text, size_t& length) const {
    const WString* found = nullptr;
    length = 0;
    const SmileyNode* node = &root_;
    for (size_t i = 0; node != nullptr && i < text.size(); ++i) {
        const SmileyEdge* edge = node->Find(text[i]);
        if (edge == nullptr) {
            break;
        }
        if (!edge->replacement.empty()) {
            found = &edge->replacement;
            length = i + 1;
        }
        node = edge->child.get();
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
    out.reserve(text.size());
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
        size_t length = 0;
        if (const WString* replacement = trie.LongestMatch(text.substr(i), length)) {
            out += *replacement;
            i += length;
        } else {
            out += text[i++];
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
