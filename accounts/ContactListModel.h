#pragma once
// Which Contacts the main window lists, in which order, which one is selected and what each
// row shows; the group filter menu, the quick-switch menu of chats, the unread tab count and
// the chat window's title line. The model never draws: the contact list view asks it for
// the rows and each row's parts.
//
// Rebuilds are coalesced. The model's events reach it on the user-interface thread (through
// the bridge); an event only marks the model dirty and notes which Contacts changed, and
// RebuildIfDirty, which the front end calls before it paints and when its loop is idle,
// rebuilds at most once for everything marked since. After a rebuild the rows observer
// learns which row indexes changed, so the view invalidates just those.
//
// Threads: marking, the filters and RebuildIfDirty run on the user-interface thread. The
// rows, the filter text and the selection are guarded by mutex_, so other threads (the
// Watchdog's chat auto-close) read a consistent copy. A rebuild takes mutex_ and then the
// store's read lock, always in that order; events are posted with neither held.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "accounts/Contact.h"
#include "core/RefCounted.h"
#include "core/Text.h"

namespace zavrik {

class CommandItem;
class ContactStore;
class Settings;

// One item of a menu the model fills (the ui layer turns these into its menu items).
struct ContactListMenuItem {
    uint16_t id = 0;
    WString text;
    bool enabled = true;
    bool checked = false;
    bool operator==(const ContactListMenuItem&) const = default;
};

// The colour a row's name is drawn in: the first that applies.
enum class RowColour : uint8_t { Selected, ChatOpen, Offline, Normal };

// What one row shows, left to right: the selection background (selected), the status
// picture "user:<handle>" (which carries the typing or awaiting-authorization mark and the
// unread count), the extended-status picture "xstatus:<xStatus - 1>" when xStatus is not 0,
// and the name in its colour.
struct ContactRowParts {
    Ref<Contact> contact;
    bool selected = false;
    uint32_t handle = 0;
    uint16_t xStatus = 0;  // 0 when none is shown (showx off, economy on, or no x-status)
    WString name;          // the display name, or the identifier when that is empty
    RowColour colour = RowColour::Normal;
};

// The row indexes to draw again after a rebuild or a selection change, ascending. Indexes
// at or past the new row count were rows before (the view clears them).
struct RowChanges {
    std::vector<size_t> rows;
    size_t rowCount = 0;  // the number of rows now
    bool operator==(const RowChanges&) const = default;
};

class ContactListModel {
public:
    using RowsObserver = std::function<void(const RowChanges&)>;

    ContactListModel(ContactStore& store, Settings& settings);
    ContactListModel(const ContactListModel&) = delete;
    ContactListModel& operator=(const ContactListModel&) = delete;

    // Events. MarkDirty: the list may have changed (a list-changed or filter event).
    // MarkChanged: that Contact changed (added, changed, removed); its row is drawn again.
    void MarkDirty() { dirty_.store(true, std::memory_order_release); }
    void MarkChanged(WStringView profile, WStringView identifier);
    void MarkChanged(const Contact& contact);
    // The store's current chat contact changed (empty identifier: none): a listed Contact
    // becomes the selection without a rebuild.
    void OnCurrentChanged(WStringView profile, WStringView identifier);
    bool IsDirty() const { return dirty_.load(std::memory_order_acquire); }

    // Rebuilds when something was marked since the last rebuild; true when it did.
    bool RebuildIfDirty();
    // Recomputes the rows now.
    void Rebuild();

    // Reads (any thread).
    int IndexOf(const Contact* contact) const;
    std::vector<Ref<Contact>> Rows() const;
    size_t RowCount() const;
    Ref<Contact> RowAt(size_t index) const;
    Ref<Contact> Selected() const;
    ContactRowParts RowParts(size_t index) const;

    // Makes a listed Contact the selection and the current chat contact; false (nothing
    // changes) when it is not a row.
    bool Select(const Ref<Contact>& contact);

    // The search text, kept in lower case; a change marks the model and posts UiEvents 3.
    void SetFilter(WStringView text);
    WString Filter() const;
    // The "onlyonline" setting; a change marks Settings and the model dirty and posts
    // UiEvents 3.
    void SetOnlyOnline(bool on);
    // keep: the mask becomes the OR of the groups' selected flags; otherwise every group's
    // flag is cleared and the mask becomes 0. announce: post UiEvents 3.
    void RecomputeGroupMask(bool keep, bool announce);

    // "Все группы" and the groups of active Accounts that have members, recounted now.
    std::vector<ContactListMenuItem> GroupFilterMenu();
    // Carries out kCmdAllGroups or a group item; false for any other id or a missing group.
    bool ExecuteGroupCommand(uint16_t id);
    // Up to kQuickChatLimit chats: the rows with unread messages, then the open chats.
    std::vector<ContactListMenuItem> QuickSwitchMenu() const;
    // The Contact of a quick-switch item as the menu was built from the current rows.
    Ref<Contact> QuickSwitchContact(uint16_t id) const;

    // The rows with unread messages, and the Markup of the tab that shows their number
    // (empty when there are none).
    size_t UnreadRowCount() const;
    WString UnreadTabMarkup() const;

    // The chat window's title line (Markup; the names inside are made harmless).
    WString ChatTitle(const Contact& contact);

    // Called on the user-interface thread after a rebuild or selection change that changed
    // some row.
    void SetRowsObserver(RowsObserver observer);
    // Rebuilds done so far (benchmarks, tests).
    uint64_t RebuildCount() const { return rebuilds_.load(std::memory_order_relaxed); }

private:
    void Notify(const RowChanges& changes);

    ContactStore& store_;
    Settings& settings_;
    std::atomic<bool> dirty_{true};
    std::atomic<uint64_t> rebuilds_{0};

    mutable std::recursive_mutex mutex_;
    WString filter_;                  // guarded by mutex_
    Ref<Contact> selected_;           // guarded by mutex_
    std::vector<Ref<Contact>> rows_;  // guarded by mutex_

    // The Contacts marked since the last rebuild: identifier -> profiles (user-interface
    // thread, guarded by markMutex_ all the same).
    std::mutex markMutex_;
    std::unordered_map<WString, std::vector<WString>> marked_;

    RowsObserver observer_;  // user-interface thread
};

// Sorts Contacts by the row order: more unread messages first, open chats before the
// others, not offline before offline, among open chats the later last activity first, then
// the shown name without regard to case; ties keep store order.
void SortContactRows(std::vector<Ref<Contact>>& rows);

// The process-wide model over the process-wide store and settings, created on first use.
ContactListModel& GetContactListModel();

// The menu commands of the contact list (only-online, the group filter, the quick switch)
// for the command router. A quick-switch item makes its Contact the current chat contact.
bool HandleContactListCommand(CommandItem& item);

}  // namespace zavrik
