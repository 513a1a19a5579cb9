/*
 * Keeps the latest text, picture and underline wish of menu items by command id, and measures and
 * draws the items from them. Recording comes first: MeasureItem and DrawItem both go through
 * ItemMarkup, which looks the record up and falls back to the menu's own text. The lock covers the
 * records and the icon size; it is not recursive, so no method may call another locking one while
 * holding it.
 */
#include "ui/MenuPainter.h"

#include <algorithm>

#include "core/MarkupText.h"
#include "core/Settings.h"
#include "markup/MarkupDocument.h"
#include "markup/MarkupPaint.h"
#include "media/SkinManager.h"

namespace zavrik::ui {

void MenuPainter::Record(const CommandItem& item, WStringView shownText) {
    // Built before the lock is taken, so the item's getters run outside it.
    MenuRecord record{item.GetId(), WString(shownText), item.GetPicture(), item.GetStateBit()};
    std::lock_guard lock(mutex_);
    auto found = std::find_if(records_.begin(), records_.end(),
                              [&](const MenuRecord& r) { return r.id == record.id; });
    if (found != records_.end()) {
        *found = std::move(record);
    } else {
        records_.push_back(std::move(record));
    }
}

std::optional<MenuRecord> MenuPainter::Find(uint16_t id) const {
    std::lock_guard lock(mutex_);
    for (const MenuRecord& record : records_) {
        if (record.id == id) {
            // A copy, which stays valid when the record is replaced or cleared after the lock is
            // released.
            return record;
        }
    }
    return std::nullopt;
}

size_t MenuPainter::Size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

void MenuPainter::Clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

void MenuPainter::SetIconSize(int size) {
    std::lock_guard lock(mutex_);
    iconSize_ = std::max(size, 1);
}

int MenuPainter::IconSize() const {
    std::lock_guard lock(mutex_);
    return iconSize_;
}

namespace {

// A document in the skin's menu font and the given colour, without wrapping when nowrap.
void PrepareDocument(MarkupDocument& document, const Skin& skin, platform::Color color,
                     WStringView markup) {
    MarkupStyle& style = document.DefaultStyle();
    style.textColor = color;
    ApplySkinFont(style, skin.menu.font);
    document.SetText(markup);
}

}  // namespace

WString MenuPainter::ItemMarkup(const platform::MenuItem& item) const {
    const std::optional<MenuRecord> record = Find(item.id);
    const WString& text = record ? record->text : item.text;
    // "Exit", a tab and "Alt+X" become "Exit <i>[Alt+X]</i>"; without a tab the whole text is the
    // label.
    const size_t tab = text.find(u'\t');
    WString markup = tab == WString::npos
                         ? NeutralMarkup(text)
                         : FormatMarkup(u"%s <i>[%s]</i>", WStringView(text).substr(0, tab),
                                        WStringView(text).substr(tab + 1));
    if (item.checked || (record && record->underline)) {
        markup = u"<u>" + markup + u"</u>";
    }
    return markup;
}

platform::Size MenuPainter::MeasureItem(platform::TextMeasurer& dc, const platform::MenuItem& item,
                                        int clientWidth) const {
    if (item.separator) {
        return {0, 5};
    }
    const int s = IconSize();
    const std::shared_ptr<const Skin> skin = CurrentSkin();
    MarkupDocument document;
    PrepareDocument(document, *skin, skin->menu.text, ItemMarkup(item));
    // Text wider than the window wraps here and makes the item higher; the height limit is just a
    // large number.
    const platform::Size text = document.Measure(dc, {0, 0, std::max(clientWidth, 1), 0x7FFF});

    int space = 0;
    if (const platform::Font* font = skin->menu.font.Resolve()) {
        dc.SelectFont(font);
    }
    platform::Size spaceSize;
    if (dc.TextExtent(u" ", spaceSize)) {
        // The skin gives the least item height as a percentage of the height of a blank in the
        // menu font: 20 pixels at 150 make 30. If the extent can't be had, the text alone decides.
        space = spaceSize.cy * skin->menu.height / 100;
    }
    // A quarter of the icon size is left free on both sides: 8 pixels in all for size 16. DrawItem
    // indents by the same quarter, so change both together.
    return {text.cx + 2 * (s / 4), std::max(text.cy, space)};
}

void MenuPainter::DrawItem(platform::DeviceContext& dc, const platform::MenuItem& item,
                           const platform::Rect& rect, bool selected) const {
    const int s = IconSize();
    const std::shared_ptr<const Skin> skin = CurrentSkin();
    const bool gradients = GetSettings().IsOn(Setting::gradient);
    if (item.separator) {
        FillSolid(dc, rect, skin->menu.background.base);
        platform::DeviceContextState keep(dc);
        dc.SetPen({skin->menu.line, 1});
        const int y = rect.top + rect.Height() / 2;
        const platform::Point line[] = {{rect.left + s / 8, y}, {rect.right - s / 8, y}};
        dc.Polyline(line);
        return;
    }
    platform::Color color = skin->menu.text;
    // Points into the skin, which the shared pointer above keeps alive until the fill is done.
    const SkinFill* fill = &skin->menu.background;
    // Selection is tested first, so a disabled item under the selection takes the selected
    // colours.
    if (selected) {
        color = skin->menu.selected;
        fill = &skin->menu.selectedBackground;
    } else if (!item.enabled) {
        color = skin->menu.disabled;
    }
    FillWithSkinFill(*fill, dc, rect, gradients);

    MarkupDocument document;
    PrepareDocument(document, *skin, color, u"<font nowrap=\"1\">" + ItemMarkup(item) + u"</font>");
    platform::Rect text = rect;
    text.left += s / 4;
    document.Draw(dc, text, std::nullopt, kDrawMiddle);
}

MenuPainter& GetMenuPainter() {
    static MenuPainter painter;
    return painter;
}

}  // namespace zavrik::ui
