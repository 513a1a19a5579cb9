#pragma once
// A CommandItem that stands for an entry of a popup menu model, so that a view filling the
// item can also change the menu it belongs to (the group filter and profile submenus insert
// their entries after a marker item). The menu handle is the menu's list of entries.

#include <vector>

#include "core/CommandItem.h"
#include "platform/Window.h"

namespace zavrik::ui {

class MenuCommandItem final : public CommandItem {
public:
    using Items = std::vector<platform::MenuItem>;
    MenuCommandItem(uint16_t id, bool execute, Items* menu, CommandItem* parent = nullptr);

    int FindPosition(uint16_t id) const override;
    int Count() const override;
    bool InsertSubmenu(int position, WStringView text) override;
    bool Insert(int position, uint16_t id, WStringView text) override;
    bool Delete(int position) override;
    bool Check(uint16_t id, bool on) override;
    bool SetItemText(uint16_t id, WStringView text) override;

private:
    Items* Model() const { return static_cast<Items*>(GetMenu()); }
    platform::MenuItem* Find(uint16_t id) const;
    // A position at or before the end (-1 or past it: the end).
    size_t Clamp(int position) const;
};

}  // namespace zavrik::ui
