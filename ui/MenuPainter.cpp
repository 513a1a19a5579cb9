#include "ui/MenuPainter.h"

#include <algorithm>

namespace zavrik::ui {

void MenuPainter::Record(const CommandItem& item, WStringView shownText) {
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

MenuPainter& GetMenuPainter() {
    static MenuPainter painter;
    return painter;
}

}  // namespace zavrik::ui
