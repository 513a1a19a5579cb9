#pragma once
// The skinned menu's memory of the items it is about to draw: every command item updated for
// a popup menu is recorded here with its text, picture and underline wish, so that the
// owner-drawn items can be measured and drawn by command id. Process-wide; the lock lets
// the record be read while another menu is being updated.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "core/CommandItem.h"
#include "core/Text.h"

namespace zavrik::ui {

struct MenuRecord {
    uint16_t id = 0;
    WString text;
    CommandItem::Picture picture = nullptr;
    bool underline = false;
    bool operator==(const MenuRecord&) const = default;
};

class MenuPainter {
public:
    // Records the item's id, the text the menu shows, and the item's picture; the item's
    // state bit asks for underlining. A record with the same id is replaced.
    void Record(const CommandItem& item, WStringView shownText);
    std::optional<MenuRecord> Find(uint16_t id) const;
    size_t Size() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<MenuRecord> records_;
};

MenuPainter& GetMenuPainter();

}  // namespace zavrik::ui
