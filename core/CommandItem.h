#pragma once
// The state of one command (menu item or soft key) while a view updates or carries it out.
// Lives on the user-interface thread for the duration of one update; not shared. Only the
// serial counter is process-wide (atomic).

#include <cstdint>

#include "core/Text.h"

namespace zavrik {

class CommandItem {
public:
    enum Flag : uint32_t {
        kExecute = 0x01,  // carry the command out, not only describe it
        kChanged = 0x02,  // some view handled the item and changed its state
        kEnabled = 0x04,
        kChecked = 0x08,
        kState = 0x10,  // a further state bit with its own get/set pair
    };

    // The menu and owner are handles of the window layer; this class only carries them.
    using MenuHandle = void*;
    using OwnerHandle = void*;
    // Stands for the item's picture until the image layer provides its reference type.
    using Picture = const void*;

    CommandItem(uint16_t id, bool execute, CommandItem* parent = nullptr);
    CommandItem(const CommandItem&) = delete;
    CommandItem& operator=(const CommandItem&) = delete;

    virtual ~CommandItem();
    virtual bool IsChanged() const;
    virtual void SetChanged(bool changed);
    virtual bool IsEnabled() const;
    virtual void SetEnabled(bool enabled);
    virtual bool IsChecked() const;
    virtual void SetChecked(bool checked);
    virtual const WString& GetText() const;
    virtual void SetText(WStringView text);
    virtual void SetTextFromResource(uint16_t stringId);
    virtual bool GetStateBit() const;
    virtual void SetStateBit(bool on);
    virtual Picture GetPicture() const;
    virtual void SetPicture(Picture picture);
    virtual uint16_t GetId() const;
    virtual bool IsExecute() const;
    virtual void SetMenu(MenuHandle menu);
    virtual MenuHandle GetMenu() const;
    virtual void SetOwner(OwnerHandle owner);
    virtual OwnerHandle GetOwner() const;
    virtual CommandItem* GetParent() const;
    virtual void SetSerial(uint16_t serial);
    virtual uint16_t GetSerial() const;

    // Operations on the item's menu. Items without a native menu have none: positions are
    // -1, counts 0, and changes report false.
    virtual int FindPosition(uint16_t id) const;
    virtual int Count() const;
    virtual bool InsertSubmenu(int position, WStringView text);
    // Id 0 inserts a separator.
    virtual bool Insert(int position, uint16_t id, WStringView text);
    virtual bool Delete(int position);
    virtual bool Check(uint16_t id, bool on);
    virtual bool SetItemText(uint16_t id, WStringView text);

    uint32_t flags() const { return flags_; }

private:
    void SetFlag(uint32_t flag, bool on);

    uint32_t flags_;
    uint16_t id_;
    uint16_t serial_;
    MenuHandle menu_ = nullptr;
    OwnerHandle owner_ = nullptr;
    CommandItem* parent_;
    WString text_;
    Picture picture_ = nullptr;
};

}  // namespace zavrik
