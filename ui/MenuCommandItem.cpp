/*
 * Edits a popup menu's list of entries through the command item interface. The methods reach the
 * list through the base item's menu handle; when that is null, lookups find nothing and edits
 * return false. Positions are indexes into the list, so an insertion or deletion shifts the
 * entries behind it.
 */
#include "ui/MenuCommandItem.h"

namespace zavrik::ui {

MenuCommandItem::MenuCommandItem(uint16_t id, bool execute, Items* menu, CommandItem* parent)
    : CommandItem(id, execute, parent) {
    SetMenu(menu);
}

// Separators and submenus are passed over even when their id matches. With duplicate ids the first
// entry wins.
int MenuCommandItem::FindPosition(uint16_t id) const {
    const Items* menu = Model();
    if (menu == nullptr) {
        return -1;
    }
    for (size_t i = 0; i < (*menu).size(); ++i) {
        const platform::MenuItem& item = (*menu)[i];
        if (!item.separator && !item.popup && item.id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int MenuCommandItem::Count() const {
    const Items* menu = Model();
    return menu == nullptr ? 0 : static_cast<int>((*menu).size());
}

// Reads the list without a null check, so callers test Model() first. With 3 entries, 1 stays 1,
// while -1 and 7 both become 3, the end.
size_t MenuCommandItem::Clamp(int position) const {
    const size_t size = (*Model()).size();
    return position < 0 || static_cast<size_t>(position) > size ? size
                                                                : static_cast<size_t>(position);
}

bool MenuCommandItem::InsertSubmenu(int position, WStringView text) {
    if (Model() == nullptr) {
        return false;
    }
    platform::MenuItem item;
    item.text.assign(text);
    item.popup = true;
    auto& items = (*Model());
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(Clamp(position)), std::move(item));
    return true;
}

bool MenuCommandItem::Insert(int position, uint16_t id, WStringView text) {
    if (Model() == nullptr) {
        return false;
    }
    platform::MenuItem item;
    item.id = id;
    // Id 0 makes a separator, and the text is ignored.
    if (id == 0) {
        item.separator = true;
    } else {
        item.text.assign(text);
    }
    auto& items = (*Model());
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(Clamp(position)), std::move(item));
    return true;
}

bool MenuCommandItem::Delete(int position) {
    // Positions are not clamped here: -1 or Count() is refused, because erasing at the end is
    // undefined.
    if (Model() == nullptr || position < 0 || position >= Count()) {
        return false;
    }
    auto& items = (*Model());
    items.erase(items.begin() + position);
    return true;
}

// The pointer leads into the vector, so use it before the next insertion or deletion.
platform::MenuItem* MenuCommandItem::Find(uint16_t id) const {
    const int position = FindPosition(id);
    return position < 0 ? nullptr : &(*Model())[static_cast<size_t>(position)];
}

bool MenuCommandItem::Check(uint16_t id, bool on) {
    platform::MenuItem* item = Find(id);
    if (item == nullptr) {
        return false;
    }
    item->checked = on;
    return true;
}

bool MenuCommandItem::SetItemText(uint16_t id, WStringView text) {
    platform::MenuItem* item = Find(id);
    if (item == nullptr) {
        return false;
    }
    item->text.assign(text);
    return true;
}

}  // namespace zavrik::ui
