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
#include "platform/DeviceContext.h"
#include "platform/Geometry.h"
#include "platform/TextMeasurer.h"
#include "platform/Window.h"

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

    // The skinned menu's items ("newMenu"): measured for a window of clientWidth pixels and
    // drawn into rect, in the current skin's menu colours and font. A separator is 5 pixels
    // high; an item's text is its record's (or the menu's), "<" shown as it is, and a tab
    // followed by an accelerator shown as the label and the accelerator in brackets, in
    // italics. Checked items and records that ask for it are underlined.
    platform::Size MeasureItem(platform::TextMeasurer& dc, const platform::MenuItem& item,
                               int clientWidth) const;
    void DrawItem(platform::DeviceContext& dc, const platform::MenuItem& item,
                  const platform::Rect& rect, bool selected) const;

    // The status icon size the paddings derive from (the status strip's height).
    void SetIconSize(int size);
    int IconSize() const;

private:
    // The item's Markup, with the underline when checked or asked for.
    WString ItemMarkup(const platform::MenuItem& item) const;

    mutable std::mutex mutex_;
    std::vector<MenuRecord> records_;
    int iconSize_ = 16;
};

MenuPainter& GetMenuPainter();

}  // namespace zavrik::ui
