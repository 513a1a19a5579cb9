/*
 * Holds one command's state as bits in flags_, plus its text, picture and handles. The constructor
 * fixes whether the item executes; setters for enabled, checked, text, picture and the state bit
 * also raise kChanged, even when the new value equals the old one. A caller that wants a clean
 * mark must therefore call SetChanged(false) after them, not before. The menu operations here are
 * fixed "no menu" answers that a derived class can override.
 */
#include "core/CommandItem.h"

#include <atomic>

#include "core/Strings.h"

namespace zavrik {
namespace {

std::atomic<uint16_t> gNextSerial{0};

}  // namespace

// A new item starts neither enabled nor changed. fetch_add returns the old count, so the first
// item gets serial 1; the 16-bit value wraps, giving 0 after 65535. Relaxed order is enough
// because no other data is published through the counter.
CommandItem::CommandItem(uint16_t id, bool execute, CommandItem* parent)
    : flags_(execute ? kExecute : 0u),
      id_(id),
      serial_(static_cast<uint16_t>(gNextSerial.fetch_add(1, std::memory_order_relaxed) + 1)),
      parent_(parent) {}

CommandItem::~CommandItem() = default;

void CommandItem::SetFlag(uint32_t flag, bool on) {
    flags_ = on ? (flags_ | flag) : (flags_ & ~flag);
}

bool CommandItem::IsChanged() const {
    return (flags_ & kChanged) != 0;
}
void CommandItem::SetChanged(bool changed) {
    SetFlag(kChanged, changed);
}

bool CommandItem::IsEnabled() const {
    return (flags_ & kEnabled) != 0;
}
void CommandItem::SetEnabled(bool enabled) {
    SetFlag(kEnabled, enabled);
    SetFlag(kChanged, true);
}

bool CommandItem::IsChecked() const {
    return (flags_ & kChecked) != 0;
}
void CommandItem::SetChecked(bool checked) {
    SetFlag(kChecked, checked);
    SetFlag(kChanged, true);
}

const WString& CommandItem::GetText() const {
    return text_;
}
void CommandItem::SetText(WStringView text) {
    text_.assign(text);
    SetFlag(kChanged, true);
}
// Goes through the virtual SetText, so an override there sees resource text too, and kChanged is
// raised in one place.
void CommandItem::SetTextFromResource(uint16_t stringId) {
    SetText(GetString(stringId));
}

bool CommandItem::GetStateBit() const {
    return (flags_ & kState) != 0;
}
void CommandItem::SetStateBit(bool on) {
    SetFlag(kState, on);
    SetFlag(kChanged, true);
}

CommandItem::Picture CommandItem::GetPicture() const {
    return picture_;
}
void CommandItem::SetPicture(Picture picture) {
    picture_ = picture;
    SetFlag(kChanged, true);
}

uint16_t CommandItem::GetId() const {
    return id_;
}
bool CommandItem::IsExecute() const {
    return (flags_ & kExecute) != 0;
}
// Unlike the state setters, this leaves kChanged alone, as do SetOwner and SetSerial.
void CommandItem::SetMenu(MenuHandle menu) {
    menu_ = menu;
}
CommandItem::MenuHandle CommandItem::GetMenu() const {
    return menu_;
}
void CommandItem::SetOwner(OwnerHandle owner) {
    owner_ = owner;
}
CommandItem::OwnerHandle CommandItem::GetOwner() const {
    return owner_;
}
CommandItem* CommandItem::GetParent() const {
    return parent_;
}
void CommandItem::SetSerial(uint16_t serial) {
    serial_ = serial;
}
uint16_t CommandItem::GetSerial() const {
    return serial_;
}

int CommandItem::FindPosition(uint16_t) const {
    return -1;
}
int CommandItem::Count() const {
    return 0;
}
bool CommandItem::InsertSubmenu(int, WStringView) {
    return false;
}
bool CommandItem::Insert(int, uint16_t, WStringView) {
    return false;
}
bool CommandItem::Delete(int) {
    return false;
}
bool CommandItem::Check(uint16_t, bool) {
    return false;
}
bool CommandItem::SetItemText(uint16_t, WStringView) {
    return false;
}

}  // namespace zavrik
