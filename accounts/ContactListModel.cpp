/*
 * Turns the store's Contacts into a filtered, sorted list of rows with one selection, and builds
 * the filter menu, the quick-switch menu and the chat title. MarkChanged and the filter setters
 * only mark the list dirty; RebuildIfDirty later collects the rows through RowSorter, settles the
 * selection and gives the observer the positions to draw again. Rows, selection and text filter
 * are guarded by mutex_, the marks by markMutex_. Rebuild takes mutex_ first, then the store's
 * lock, so code that holds the store's lock must not call a method that takes mutex_.
 */
#include "accounts/ContactListModel.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "accounts/Account.h"
#include "accounts/ContactGroup.h"
#include "accounts/ContactStore.h"
#include "accounts/Status.h"
#include "core/CommandItem.h"
#include "core/Commands.h"
#include "core/Events.h"
#include "core/Format.h"
#include "core/MarkupText.h"
#include "core/Settings.h"
#include "core/Strings.h"

namespace zavrik {
namespace {

constexpr uint16_t kAllGroupsString = 4;

WString ShownName(const Contact& contact) {
    WString name = contact.DisplayName();
    return name.empty() ? contact.Identifier() : name;
}

// What the row order compares, read once per Contact, so that the comparison never takes
// a Contact's text lock or lower-cases a name again. The first three rules are packed into
// one number; the lower-cased names of all entries share one buffer (no allocation per
// row).
struct SortEntry {
    uint32_t rank = 0;  // unread (more first), chat open (first), offline (last)
    uint32_t handle = 0;
    uint32_t nameStart = 0;
    uint32_t nameLength = 0;
    double activity = 0;
    size_t row = 0;  // position in the rows as given
};

// Smaller sorts first. Unread is inverted and shifted above the two flag bits, so it outweighs
// both: 3 unread, open and online gives 0xFFFC << 2 = 0x3FFF0, while nothing unread, closed and
// offline gives 0x3FFFF, the largest rank. Unread has 16 bits, so the subtraction cannot wrap.
uint32_t RankOf(const Contact& contact) {
    const uint32_t unread = contact.Unread();
    const bool chatOpen = contact.HasFlag(kContactChatOpen);
    const bool offline = contact.Status() == kStatusOffline;
    return ((0xFFFFu - unread) << 2) | (chatOpen ? 0u : 2u) | (offline ? 1u : 0u);
}

// The chat bit of RankOf, set when the chat is closed. It must change together with the shift and
// the flags there.
constexpr uint32_t kRankChatClosed = 2;

// Three-way comparison of code units. Names of a large list often share a long start
// ("Контакт 1", "Контакт 2", ...): it is skipped four units at a time.
int CompareUnits(const char16_t* a, size_t aLength, const char16_t* b, size_t bLength) {
    const size_t common = std::min(aLength, bLength);
    size_t i = 0;
    for (; i + 4 <= common; i += 4) {
        uint64_t x = 0;
        uint64_t y = 0;
        // Four 16-bit units fill one 64-bit number, and memcpy allows any alignment. The numbers
        // are compared only for equality, because their byte order need not follow the order of
        // the units; the loop below finds the unit that differs.
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x != y) {
            break;
        }
    }
    for (; i < common; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    // All common units are equal, so the shorter name goes first: "ann" comes before "anna".
    return aLength == bLength ? 0 : (aLength < bLength ? -1 : 1);
}

// The roster item ids of the members of the selected groups, per Account.
using SelectedMembers = std::unordered_map<const Account*, std::unordered_set<uint32_t>>;

// The caller holds the store's lock, as Rebuild does, since the group pointers belong to the
// store. Ids are kept apart per Account, so an id selected in one Account does not let in a
// Contact of another that has the same id.
SelectedMembers MembersOfSelectedGroups(ContactStore& store) {
    SelectedMembers members;
    for (const ContactGroup* group : store.Groups()) {
        if (!group->Selected()) {
            continue;
        }
        auto& ids = members[group->GetAccount()];
        for (const ContactGroup::Member& member : group->Members()) {
            ids.insert(member.first);
        }
    }
    return members;
}

// The chats of the quick-switch menu, from rows in row order.
std::vector<Ref<Contact>> QuickChats(const std::vector<Ref<Contact>>& rows) {
    std::vector<Ref<Contact>> chats;
    // Unread chats fill the menu first, and open chats without unread messages take the places
    // left under the shared limit. Each pass keeps the row order.
    for (const Ref<Contact>& row : rows) {
        if (chats.size() < kQuickChatLimit && row->Unread() != 0) {
            chats.push_back(row);
        }
    }
    for (const Ref<Contact>& row : rows) {
        if (chats.size() < kQuickChatLimit && row->Unread() == 0 &&
            row->HasFlag(kContactChatOpen)) {
            chats.push_back(row);
        }
    }
    return chats;
}

using MarkedContacts = std::unordered_map<WString, std::vector<WString>>;

// Marks are keyed by identifier and then list profiles, because the same identifier can appear in
// the lists of several profiles. The profile name is fetched only after the identifier has
// matched.
bool IsMarked(const Contact& contact, const MarkedContacts& marked) {
    const auto found = marked.find(contact.Identifier());
    if (found == marked.end()) {
        return false;
    }
    const WString profile = contact.ProfileName();
    return std::find(found->second.begin(), found->second.end(), profile) != found->second.end();
}

int IndexIn(const std::vector<Ref<Contact>>& rows, const Contact* contact) {
    if (contact == nullptr) {
        return -1;
    }
    const auto found = std::find_if(rows.begin(), rows.end(), [contact](const Ref<Contact>& row) {
        return row.get() == contact;
    });
    return found == rows.end() ? -1 : static_cast<int>(found - rows.begin());
}

// The rows to draw again: every position whose Contact moved, appeared or went, the
// marked Contacts' rows, and the rows of the old and the new selection.
RowChanges ChangesBetween(const std::vector<Ref<Contact>>& before,
                          const std::vector<Ref<Contact>>& after, const Contact* oldSelected,
                          const Contact* newSelected, const MarkedContacts& marked) {
    RowChanges changes;
    changes.rowCount = after.size();
    const size_t count = std::max(before.size(), after.size());
    for (size_t i = 0; i < count; ++i) {
        // The bounds tests come first so that neither vector is read past its end. With before A,
        // B, C and after A, C, positions 1 and 2 are reported: 1 holds another Contact, and 2 is
        // gone although rowCount is 2. An observer must therefore expect positions at or past
        // rowCount.
        if (i >= before.size() || i >= after.size() || before[i] != after[i] ||
            (!marked.empty() && IsMarked(*after[i], marked))) {
            changes.rows.push_back(i);
        }
    }
    if (oldSelected != newSelected) {
        // Into their places: the list is in ascending order already (and may be long).
        for (const Contact* contact : {oldSelected, newSelected}) {
            const int index = IndexIn(after, contact);
            // A null selection, or an old one that is no longer listed, has no row to draw.
            if (index < 0) {
                continue;
            }
            const size_t row = static_cast<size_t>(index);
            // The binary search finds the place that keeps the order and shows whether the row is
            // already there, so no row is reported twice.
            const auto at = std::lower_bound(changes.rows.begin(), changes.rows.end(), row);
            if (at == changes.rows.end() || *at != row) {
                changes.rows.insert(at, row);
            }
        }
    }
    return changes;
}

// Collects rows in the row order's terms, read from each Contact as it is added (the
// rebuild adds them while it has them at hand), and sorts them.
class RowSorter {
public:
    explicit RowSorter(size_t expected) {
        rows_.reserve(expected);
        entries_.reserve(expected);
        // Room for 16 units per name is only a starting size; longer names make the buffer grow.
        // That may move it, which is why the entries hold offsets and not pointers.
        names_.reserve(expected * 16);
    }

    void Add(Ref<Contact> row) {
        const Contact& contact = *row;
        SortEntry& entry = entries_.emplace_back();
        entry.rank = RankOf(contact);
        entry.handle = contact.Handle();
        entry.activity = contact.LastActivity();
        entry.row = rows_.size();
        entry.nameStart = static_cast<uint32_t>(names_.size());
        // The name is lower-cased straight into the shared buffer, and its length follows from how
        // far the buffer grew. Nothing else may append to names_ between setting nameStart and
        // nameLength.
        contact.ReadShownName([this](WStringView name) {
            for (const char16_t c : name) {
                names_.push_back(ToLowerChar(c));
            }
        });
        entry.nameLength = static_cast<uint32_t>(names_.size() - entry.nameStart);
        rows_.push_back(std::move(row));
    }

    // Call this once, after the last Add: it moves the references out of rows_ and leaves them
    // empty. The text pointer is valid here because names_ no longer grows.
    std::vector<Ref<Contact>> Sorted() {
        const char16_t* const text = names_.data();
        std::sort(entries_.begin(), entries_.end(), [text](const SortEntry& a, const SortEntry& b) {
            if (a.rank != b.rank) {
                return a.rank < b.rank;
            }
            // Equal ranks: both chats are open or both closed.
            if ((a.rank & kRankChatClosed) == 0 && a.activity != b.activity) {
                return a.activity > b.activity;
            }
            const int order =
                CompareUnits(text + a.nameStart, a.nameLength, text + b.nameStart, b.nameLength);
            if (order != 0) {
                return order < 0;
            }
            // Equal by every rule: store order, so equal rows keep their places
            // across rebuilds.
            return a.handle < b.handle;
        });
        std::vector<Ref<Contact>> sorted;
        sorted.reserve(rows_.size());
        for (const SortEntry& entry : entries_) {
            // The sort moved only the small entries; row leads back to the reference each one
            // stands for, so every reference moves just once.
            sorted.push_back(std::move(rows_[entry.row]));
        }
        return sorted;
    }

private:
    std::vector<Ref<Contact>> rows_;
    std::vector<SortEntry> entries_;
    WString names_;  // every entry's lower-cased name, one after the other
};

}  // namespace

void SortContactRows(std::vector<Ref<Contact>>& rows) {
    RowSorter sorter(rows.size());
    for (Ref<Contact>& row : rows) {
        sorter.Add(std::move(row));
    }
    rows = sorter.Sorted();
}

ContactListModel::ContactListModel(ContactStore& store, Settings& settings)
    : store_(store), settings_(settings) {}

// The mark is stored before the dirty flag is set, so a rebuild started by that flag finds it. The
// mark makes a row draw again even when its Contact keeps its position, which comparing the old
// and new rows would miss.
void ContactListModel::MarkChanged(WStringView profile, WStringView identifier) {
    {
        std::lock_guard lock(markMutex_);
        std::vector<WString>& profiles = marked_[WString(identifier)];
        if (std::find(profiles.begin(), profiles.end(), profile) == profiles.end()) {
            profiles.emplace_back(profile);
        }
    }
    MarkDirty();
}

void ContactListModel::MarkChanged(const Contact& contact) {
    MarkChanged(contact.ProfileName(), contact.Identifier());
}

bool ContactListModel::RebuildIfDirty() {
    if (!IsDirty()) {
        return false;
    }
    Rebuild();
    return true;
}

void ContactListModel::Rebuild() {
    // Cleared before anything is read: a change that arrives during the rebuild sets the flag
    // again and gets a rebuild of its own. Clearing it at the end would lose that change.
    dirty_.store(false, std::memory_order_release);
    rebuilds_.fetch_add(1, std::memory_order_relaxed);
    MarkedContacts marked;
    {
        std::lock_guard lock(markMutex_);
        // Takes all marks at once and leaves the shared map empty, so markMutex_ is not held while
        // the rows are built.
        marked.swap(marked_);
    }
    const bool onlyOnline = settings_.IsOn(Setting::onlyonline);
    const bool groupFilter = store_.GroupFilterMask() != 0;

    Ref<Contact> makeCurrent;
    RowChanges changes;
    {
        std::lock_guard lock(mutex_);
        RowSorter sorter(store_.ContactCount());
        {
            ReadGuard guard(store_.GetLock());
            if (!guard) {
                // The store is stuck: keep the marks and try again on the next turn.
                std::lock_guard markLock(markMutex_);
                for (auto& [identifier, profiles] : marked) {
                    std::vector<WString>& kept = marked_[identifier];
                    // Marks may have arrived since the swap, so the old ones are added to them. A
                    // profile can then be listed twice, which makes no difference to the search in
                    // IsMarked. The rows and the selection stay as they were.
                    kept.insert(kept.end(), profiles.begin(), profiles.end());
                }
                MarkDirty();
                return;
            }
            const SelectedMembers members =
                groupFilter ? MembersOfSelectedGroups(store_) : SelectedMembers();
            store_.ForEachContact(nullptr, [&](Contact& contact) {
                // These Contacts are left out before any other rule, so even an unread message
                // does not list them.
                if (!contact.GetAccount() || !contact.GetAccount()->isActive() ||
                    contact.HasAntispamAnswer()) {
                    return;
                }
                bool shown = !onlyOnline || contact.Status() != kStatusOffline;
                if (shown && groupFilter) {
                    const auto found = members.find(contact.GetAccount());
                    // With the group filter on, a Contact needs a selected group of its own
                    // Account that has its item id. An Account without a selected group has no
                    // entry in the map and shows nothing by this rule.
                    shown = found != members.end() && found->second.count(contact.ItemId()) != 0;
                }
                // An open chat or an unread message lists a Contact whatever the filters say.
                bool listed = shown || contact.HasFlag(kContactChatOpen) || contact.Unread() != 0;
                // The text filter comes last and narrows open and unread chats too. It matches
                // anywhere in the name; filter_ was lower-cased by SetFilter, so only the name is
                // converted here.
                if (listed && !filter_.empty()) {
                    listed = ToLowerText(ShownName(contact)).find(filter_) != WString::npos;
                }
                if (listed) {
                    sorter.Add(Ref<Contact>(&contact));
                }
            });
        }
        std::vector<Ref<Contact>> rows = sorter.Sorted();

        // The current chat contact, when it is a row, is the selection; otherwise the row
        // that now stands where the selection stood (the first row when there was none)
        // becomes the selection and the current chat contact.
        const Ref<Contact> current = store_.Current();
        Ref<Contact> selection;
        if (IndexIn(rows, current.get()) >= 0) {
            selection = current;
        } else if (!rows.empty()) {
            const int oldIndex = IndexIn(rows_, selected_.get());
            // If the selection stood at index 4 and 3 rows are left, min(4, 2) selects the last
            // row. With no rows at all this branch is skipped, the selection becomes null and the
            // store's current chat is left alone.
            const size_t at =
                oldIndex < 0 ? 0 : std::min(static_cast<size_t>(oldIndex), rows.size() - 1);
            selection = rows[at];
            makeCurrent = selection;
        }
        // Must run before the swap and the assignment below, while rows_ and selected_ still hold
        // the old state.
        changes = ChangesBetween(rows_, rows, selected_.get(), selection.get(), marked);
        rows_.swap(rows);
        selected_ = std::move(selection);
    }
    // Done after mutex_ is released, as is Notify, so that a call coming back into
    // OnCurrentChanged or Rows from there can take it.
    if (makeCurrent) {
        store_.SetCurrent(makeCurrent);
    }
    Notify(changes);
}

// Follows a change of the current chat that has already happened, so it only moves the selection
// and does not call SetCurrent. A chat that is not among the rows leaves the selection as it is.
void ContactListModel::OnCurrentChanged(WStringView profile, WStringView identifier) {
    if (identifier.empty()) {
        return;  // no current chat: the next rebuild picks the selection
    }
    RowChanges changes;
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const Ref<Contact>& row) {
            return row->Identifier() == identifier && row->ProfileName() == profile;
        });
        if (found == rows_.end() || *found == selected_) {
            return;
        }
        changes.rowCount = rows_.size();
        const int old = IndexIn(rows_, selected_.get());
        if (old >= 0) {
            changes.rows.push_back(static_cast<size_t>(old));
        }
        changes.rows.push_back(static_cast<size_t>(found - rows_.begin()));
        // The old and the new row were added in that order, but an observer gets positions in
        // ascending order, as ChangesBetween gives them.
        std::sort(changes.rows.begin(), changes.rows.end());
        selected_ = *found;
    }
    Notify(changes);
}

// Returns false and changes nothing when the Contact is null or not a row.
bool ContactListModel::Select(const Ref<Contact>& contact) {
    RowChanges changes;
    {
        std::lock_guard lock(mutex_);
        const int index = IndexIn(rows_, contact.get());
        if (index < 0) {
            return false;
        }
        changes.rowCount = rows_.size();
        // Selecting the selected row again leaves the changes empty, so Notify stays silent, but
        // the Contact is still made current in the store.
        if (contact != selected_) {
            const int old = IndexIn(rows_, selected_.get());
            if (old >= 0) {
                changes.rows.push_back(static_cast<size_t>(old));
            }
            changes.rows.push_back(static_cast<size_t>(index));
            std::sort(changes.rows.begin(), changes.rows.end());
            selected_ = contact;
        }
    }
    // The selection is already set, so if this leads to OnCurrentChanged, that call finds the row
    // selected and returns without a second notice.
    store_.SetCurrent(contact);
    Notify(changes);
    return true;
}

int ContactListModel::IndexOf(const Contact* contact) const {
    std::lock_guard lock(mutex_);
    return IndexIn(rows_, contact);
}

std::vector<Ref<Contact>> ContactListModel::Rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

size_t ContactListModel::RowCount() const {
    std::lock_guard lock(mutex_);
    return rows_.size();
}

Ref<Contact> ContactListModel::RowAt(size_t index) const {
    std::lock_guard lock(mutex_);
    return index < rows_.size() ? rows_[index] : Ref<Contact>();
}

Ref<Contact> ContactListModel::Selected() const {
    std::lock_guard lock(mutex_);
    return selected_;
}

// The reference and the selected state are taken together under mutex_; the rest is read from the
// Contact afterwards, which the reference keeps alive even if a rebuild drops the row. An index
// past the end gives the default parts.
ContactRowParts ContactListModel::RowParts(size_t index) const {
    ContactRowParts parts;
    {
        std::lock_guard lock(mutex_);
        if (index >= rows_.size()) {
            return parts;
        }
        parts.contact = rows_[index];
        parts.selected = rows_[index] == selected_;
    }
    const Contact& contact = *parts.contact;
    parts.handle = contact.Handle();
    if (settings_.IsOn(Setting::showx) && !settings_.IsOn(Setting::economy)) {
        parts.xStatus = contact.XStatus();
    }
    parts.name = ShownName(contact);
    // The first match decides: selection hides the open-chat colour, and that one hides the
    // offline colour. A row that matches none keeps the default colour.
    if (parts.selected) {
        parts.colour = RowColour::Selected;
    } else if (contact.HasFlag(kContactChatOpen)) {
        parts.colour = RowColour::ChatOpen;
    } else if (contact.Status() == kStatusOffline) {
        parts.colour = RowColour::Offline;
    }
    return parts;
}

void ContactListModel::SetFilter(WStringView text) {
    WString lower = ToLowerText(text);
    {
        std::lock_guard lock(mutex_);
        // Compared after lower-casing, so going from "Ann" to "ann" causes neither a rebuild nor
        // an event.
        if (lower == filter_) {
            return;
        }
        filter_ = std::move(lower);
    }
    MarkDirty();
    UiEvents().Post(kUiFilterChanged);
}

WString ContactListModel::Filter() const {
    std::lock_guard lock(mutex_);
    return filter_;
}

void ContactListModel::SetOnlyOnline(bool on) {
    if (settings_.IsOn(Setting::onlyonline) == on) {
        return;
    }
    settings_.Set(Setting::onlyonline, on ? 1 : 0);  // marks the settings dirty
    MarkDirty();
    UiEvents().Post(kUiFilterChanged);
}

// With keep false, every group is deselected first, which means all groups are shown. The mask is
// just 0 or 1, whether some group is selected, not one bit per group. When the lock cannot be
// taken, the selection and the mask stay unchanged and nothing is announced.
void ContactListModel::RecomputeGroupMask(bool keep, bool announce) {
    uint32_t mask = 0;
    {
        ReadGuard guard(store_.GetLock());
        if (!guard) {
            return;
        }
        for (ContactGroup* group : store_.Groups()) {
            if (!keep) {
                group->SetSelected(false);
            }
            mask |= group->Selected() ? 1u : 0u;
        }
    }
    store_.SetGroupFilterMask(mask);
    MarkDirty();
    if (announce) {
        UiEvents().Post(kUiFilterChanged);
    }
}

std::vector<ContactListMenuItem> ContactListModel::GroupFilterMenu() {
    std::vector<ContactListMenuItem> items;
    ContactListMenuItem all;
    all.id = kCmdAllGroups;
    all.text = Format(u"%s\t[%d]", GetStringView(kAllGroupsString), store_.ContactCount());
    all.checked = store_.GroupFilterMask() == 0;
    items.push_back(std::move(all));

    // Without the lock the menu consists of the entry for all groups alone.
    ReadGuard guard(store_.GetLock());
    if (!guard) {
        return items;
    }
    const std::vector<ContactGroup*> groups = store_.Groups();
    for (ContactGroup* group : groups) {
        // OnlineMembers returns a stored count, so it is refreshed before the texts below use it.
        group->RecountOnline();
    }
    for (size_t i = 0; i < groups.size() && i < kGroupMenuLimit; ++i) {
        const ContactGroup& group = *groups[i];
        const size_t members = group.MemberCount();
        if (group.GetAccount() == nullptr || !group.GetAccount()->isActive() || members == 0) {
            continue;
        }
        ContactListMenuItem item;
        // The id comes from the position in the store's list, not in the menu, so skipped groups
        // leave gaps: if group 1 is empty, group 2 still gets kCmdGroupFirst + 2.
        // ExecuteGroupCommand relies on this to find the group.
        item.id = static_cast<uint16_t>(kCmdGroupFirst + i);
        item.text = Format(u"%s\t%d/%d", group.Name(), group.OnlineMembers(), members);
        item.checked = group.Selected();
        items.push_back(std::move(item));
    }
    return items;
}

bool ContactListModel::ExecuteGroupCommand(uint16_t id) {
    if (id == kCmdAllGroups) {
        RecomputeGroupMask(false, true);
        store_.SetDirty();
        return true;
    }
    if (id < kCmdGroupFirst || id >= kCmdGroupFirst + kGroupMenuLimit) {
        return false;
    }
    {
        // The guard ends with this block because RecomputeGroupMask takes the same lock itself.
        ReadGuard guard(store_.GetLock());
        if (!guard) {
            return false;
        }
        const std::vector<ContactGroup*> groups = store_.Groups();
        const size_t index = id - kCmdGroupFirst;
        if (index >= groups.size()) {
            return false;
        }
        groups[index]->SetSelected(!groups[index]->Selected());
    }
    // Keeps the other groups' selection and only works out the mask again. Deselecting the last
    // selected group gives mask 0, which turns the group filter off.
    RecomputeGroupMask(true, true);
    store_.SetDirty();
    return true;
}

std::vector<ContactListMenuItem> ContactListModel::QuickSwitchMenu() const {
    std::vector<ContactListMenuItem> items;
    const std::vector<Ref<Contact>> chats = QuickChats(Rows());
    for (size_t n = 0; n < chats.size(); ++n) {
        ContactListMenuItem item;
        item.id = static_cast<uint16_t>(kCmdQuickChatFirst + n);
        // Read once, so the test and the number shown agree even if the count changes meanwhile.
        const uint16_t unread = chats[n]->Unread();
        item.text = unread != 0 ? Format(u"%s\t%d", ShownName(*chats[n]), unsigned{unread})
                                : ShownName(*chats[n]);
        items.push_back(std::move(item));
    }
    return items;
}

Ref<Contact> ContactListModel::QuickSwitchContact(uint16_t id) const {
    if (id < kCmdQuickChatFirst || id >= kCmdQuickChatFirst + kQuickChatLimit) {
        return nullptr;
    }
    // Builds the list from the present rows by the same rule as QuickSwitchMenu, so the id counts
    // from its first chat. An id past the end gives null.
    const std::vector<Ref<Contact>> chats = QuickChats(Rows());
    const size_t n = id - kCmdQuickChatFirst;
    return n < chats.size() ? chats[n] : Ref<Contact>();
}

size_t ContactListModel::UnreadRowCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(
        rows_.begin(), rows_.end(), [](const Ref<Contact>& row) { return row->Unread() != 0; }));
}

WString ContactListModel::UnreadTabMarkup() const {
    const size_t count = UnreadRowCount();
    return count == 0 ? WString() : Format(u"<img src=\"unread:\"> <b>%d</b> ", count);
}

WString ContactListModel::ChatTitle(const Contact& contact) {
    WString title = u"<font nowrap=\"1\">";
    title += Format(u" <img src=\"user:%u\"/>", contact.Handle());
    if (const uint16_t xStatus = contact.XStatus(); xStatus != 0) {
        // Zero means no status and the image numbers start at 0, so status 3 shows image 2.
        title += Format(u" <img src=\"xstatus:%d\"/>", xStatus - 1);
    }
    // Names come from servers and peers: FormatMarkup keeps their "<" from opening tags.
    title += FormatMarkup(u" <b>%s</b>", ShownName(contact));
    {
        // When the lock cannot be taken, the title simply lacks the group. Otherwise the first
        // group of the Account that has the item id is named, and later ones are not looked at.
        ReadGuard guard(store_.GetLock());
        if (guard && contact.GetAccount() != nullptr) {
            for (const ContactGroup* group : store_.Groups(contact.GetAccount())) {
                if (group->HasMember(contact.ItemId())) {
                    title += FormatMarkup(u" (%s)", group->Name());
                    break;
                }
            }
        }
    }
    title += u"</font>";
    return title;
}

void ContactListModel::SetRowsObserver(RowsObserver observer) {
    observer_ = std::move(observer);
}

// Callers release mutex_ first, so the observer may read the model. It runs on the thread that
// made the change.
void ContactListModel::Notify(const RowChanges& changes) {
    if (!changes.rows.empty() && observer_) {
        observer_(changes);
    }
}

ContactListModel& GetContactListModel() {
    static ContactListModel model(GetContactStore(), GetSettings());
    return model;
}

// Serves both a state query and an execution: the item is always given its enabled state, and then
// either its check mark is set or the command is run. True means the id belongs to this list, even
// when its group or chat does not exist and the item is disabled.
bool HandleContactListCommand(CommandItem& item) {
    ContactListModel& model = GetContactListModel();
    ContactStore& store = GetContactStore();
    const uint16_t id = item.GetId();
    if (id == kCmdOnlyOnline) {
        const bool on = GetSettings().IsOn(Setting::onlyonline);
        item.SetChanged(true);
        item.SetEnabled(true);
        if (item.IsExecute()) {
            model.SetOnlyOnline(!on);
        } else {
            item.SetChecked(on);
        }
        return true;
    }
    if (id == kCmdAllGroups || (id >= kCmdGroupFirst && id < kCmdGroupFirst + kGroupMenuLimit)) {
        bool exists = id == kCmdAllGroups;
        bool checked = store.GroupFilterMask() == 0;
        if (!exists) {
            ReadGuard guard(store.GetLock());
            // A failed lock gives an empty list, so the group counts as missing and the item is
            // disabled. The guard ends before ExecuteGroupCommand, which takes the lock again.
            const std::vector<ContactGroup*> groups =
                guard ? store.Groups() : std::vector<ContactGroup*>();
            const size_t index = id - kCmdGroupFirst;
            exists = index < groups.size();
            checked = exists && groups[index]->Selected();
        }
        item.SetChanged(true);
        item.SetEnabled(exists);
        if (!item.IsExecute()) {
            item.SetChecked(exists && checked);
        } else if (exists) {
            model.ExecuteGroupCommand(id);
        }
        return true;
    }
    if (id >= kCmdQuickChatFirst && id < kCmdQuickChatFirst + kQuickChatLimit) {
        const Ref<Contact> contact = model.QuickSwitchContact(id);
        item.SetChanged(true);
        item.SetEnabled(contact != nullptr);
        if (item.IsExecute() && contact) {
            store.SetCurrent(contact);
        }
        return true;
    }
    return false;
}

}  // namespace zavrik
