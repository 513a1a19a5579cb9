/*
 * Builds menus as trees of platform::MenuItem and fills in the entries that are known only at run
 * time. MainMenuResource produces the fixed tree for a menu id out of small builder functions, and
 * hands the ids it has no case for to ChatMenuResource. FillDynamicItems is the second step: it
 * walks such a tree and, at certain anchor commands, asks a callback of MenuSources for the
 * groups, skins, presets, profiles or chats to put there. ModelMenuSources binds those callbacks
 * to the application's shared objects. The preset labels are the one piece of state kept here,
 * guarded by a mutex and replaced through SetServicePresetLabels.
 */
#include "ui/MainMenus.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "accounts/AccountList.h"
#include "accounts/Status.h"
#include "core/Commands.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "ui/ChatWindow.h"
#include "ui/ContactListView.h"
#include "ui/MainCommands.h"
#include "ui/SearchForm.h"

namespace zavrik::ui {

namespace {

using platform::MenuItem;
using Items = std::vector<MenuItem>;

// String-table ids of the submenu titles and of the labels a command wears in one menu
// only; every other item is labelled with its command's own entry.
enum MenuString : uint16_t {
    // The titles count up from this value, so kTitleStatus is 63201 and kTitleAddProfile 63220. A
    // title inserted in the middle would shift the ones after it away from their strings; the
    // labels restart at 63230 and would stay put.
    kTitleMenu = 63200,
    kTitleStatus,
    kTitleXStatus,
    kTitleContacts,
    kTitleSettings,
    kTitleGroupFilter,
    kTitleNotification,
    kTitleVibration,
    kTitleIndication,
    kTitleDisplay,
    kTitleView,
    kTitleSmileys,
    kTitleColumns,
    kTitleColour,
    kTitleControl,
    kTitleNetwork,
    kTitlePing,
    kTitleListKey,
    kTitleKeyboard,
    kTitleProfiles,
    kTitleAddProfile,
    kLabelOnlyOnline = 63230,
    kLabelSoundOn,
    kLabelVibrate,
    kLabelCancel,
    kLabelSave,
};

// String ids passed as the second argument of Command, to replace the label that belongs to the
// command's own id.
constexpr uint16_t kStringConnect = 24;
constexpr uint16_t kStringAllGroups = 4;
constexpr uint16_t kStringClose = 16;

// Commands that appear only in these menus.
constexpr uint16_t kCmdVibrate = 32805;

// A text of 0 means "use the string whose id equals the command id", so string 0 cannot be asked
// for as an override. Command(kCmdAbout) looks up kCmdAbout itself, while Command(kCmdConnect,
// kStringConnect) looks up string 24.
MenuItem Command(uint16_t id, uint16_t text = 0) {
    MenuItem item;
    item.id = id;
    item.text = GetString(text != 0 ? text : id);
    return item;
}

MenuItem Separator() {
    MenuItem item;
    item.separator = true;
    return item;
}

// The popup flag is what makes FillDynamicItems descend into the item instead of examining its id.
// The title is already resolved to text here, and MainMenuResource later finds submenus by
// comparing that text.
MenuItem Submenu(uint16_t title, Items items) {
    MenuItem item;
    item.popup = true;
    item.text = GetString(title);
    item.submenu = std::move(items);
    return item;
}

// An id of 0 in the list stands for a separator, so {a, 0, b} gives three items with a line in the
// middle.
Items Commands(std::initializer_list<uint16_t> ids) {
    Items items;
    for (const uint16_t id : ids) {
        items.push_back(id == 0 ? Separator() : Command(id));
    }
    return items;
}

MenuItem StatusMenu() {
    return Submenu(kTitleStatus, Commands({kCmdStatusText, 0, 32825, 32818, 32820, 32819, 32821,
                                           32823, 32824, 0, 40190, 40191, 40188, 40189, 40192}));
}

MenuItem ExtendedStatusMenu() {
    return Submenu(kTitleXStatus, Commands({kCmdXStatusText, 0, kXStatusNoneCommand}));
}

// The single command is an anchor: FillItem updates it in place and inserts the groups right
// behind it.
MenuItem GroupFilterMenu() {
    return Submenu(kTitleGroupFilter, {Command(kCmdAllGroups, kStringAllGroups)});
}

MenuItem ContactsMenu() {
    Items items =
        Commands({kCmdAntispam, kCmdOnlylist, 0, kCmdContactInfo, kCmdContactOnlineSound, 40254});
    items.push_back(Submenu(
        kTitleSettings, Commands({kCmdRequestAuthorization, kCmdGrantAuthorization, 0,
                                  kCmdContactUnicode, kCmdUnicode, kCmdOnlyOnline, 40005, 32828})));
    // The temporary list lives until the loop ends, so its items can be moved out. The leading 0
    // draws the line between the submenu above and the delete commands.
    for (MenuItem& item : Commands({0, 32800, 0, kCmdDeleteContact})) {
        items.push_back(std::move(item));
    }
    return Submenu(kTitleContacts, std::move(items));
}

// Holds only the anchor for the skins, which FillItem adds behind it.
MenuItem ColourMenu() {
    return Submenu(kTitleColour, {Command(kCmdSkinStandard)});
}

MenuItem NotificationSettings() {
    // The trailing 0 separates the plain commands from the submenus appended below; the display
    // and control settings use the same pattern.
    Items items = Commands({kCmdNotify, kCmdSound, kCmdNotifyMsg, 0, kCmdLimitsound, kCmdTypenotify,
                            kCmdDisplayon, 0});
    items.push_back(Submenu(kTitleVibration, Commands({kCmdVibrate, 40180, 32857, 32847})));
    items.push_back(Submenu(kTitleIndication, Commands({kCmdLightAlt, 40113})));
    return Submenu(kTitleNotification, std::move(items));
}

MenuItem DisplaySettings() {
    Items items = Commands({kCmdMenusimple, kCmdNewMenu, kCmdMenuex, 0, kCmdFullScreen,
                            kCmdAnimation, kCmdShowx, kCmdShowhistory, 0});
    items.push_back(
        Submenu(kTitleView, Commands({kCmdShowkeys, kCmdShowenter, kCmdShowinfo, kCmdHistoryinv,
                                      kCmdScroll2x, 0, kCmdGradient, kCmdShowtray})));
    items.push_back(
        Submenu(kTitleSmileys, Commands({kCmdSmiles, kCmdAnimatesmiles, kCmdZoomsmiles})));
    items.push_back(Submenu(kTitleColumns, Commands({32836, 32837, 32838, 32840})));
    items.push_back(ColourMenu());
    return Submenu(kTitleDisplay, std::move(items));
}

MenuItem ControlSettings() {
    Items items = Commands({kCmdStartminimize, kCmdEconomy, kCmdUnsleep, 0, kCmdSavehistory,
                            kCmdAutoclose, kCmdHistoryLoad, 0});
    items.push_back(Submenu(kTitleNetwork, Commands({kCmdAutoconnect, kCmdTryunlimited, 0,
                                                     kCmdMd5login, kCmdIphide, 0, 40159})));
    items.push_back(
        Submenu(kTitlePing, Commands({kCmdCheckinternet, 0, 40262, 40258, 40259, 40260, 40261})));
    items.push_back(Submenu(kTitleListKey, Commands({kCmdLightOff, kCmdMinimize})));
    items.push_back(
        Submenu(kTitleKeyboard, Commands({kCmdHwkeyoff, kCmdAutokey, kCmdAutomessage, kCmdSendclose,
                                          0, kCmdSendbyenter, kCmdSendbydbl})));
    return Submenu(kTitleControl, std::move(items));
}

// Contains two anchors. Presets are inserted after kCmdNewIcqProfile in the inner submenu, while
// kCmdProfileList is a placeholder that the profile submenus replace.
MenuItem ProfilesMenu() {
    return Submenu(kTitleProfiles, {Submenu(kTitleAddProfile, {Command(kCmdNewIcqProfile)}),
                                    Separator(), Command(kCmdProfileList)});
}

// The main menu's [Меню]; the extended form leaves out what has a soft key of its own
// (and the group filter with it).
MenuItem MainMenu(bool extended) {
    Items items = {Command(kCmdConnect, kStringConnect), Separator()};
    if (!extended) {
        items.push_back(StatusMenu());
        items.push_back(ExtendedStatusMenu());
        items.push_back(ContactsMenu());
        items.push_back(GroupFilterMenu());
        items.push_back(Separator());
    }
    items.push_back(NotificationSettings());
    items.push_back(DisplaySettings());
    items.push_back(ControlSettings());
    items.push_back(Separator());
    items.push_back(ProfilesMenu());
    items.push_back(Command(kCmdAbout));
    items.push_back(Separator());
    items.push_back(Command(kCmdExit));
    return Submenu(kTitleMenu, std::move(items));
}

MenuItem SimpleMenu() {
    // This list ends up as a submenu inside `settings`, under the same title as its parent, so the
    // text kTitleSettings occurs at two levels of this menu.
    Items contact = Commands({kCmdContactInfo, kCmdRequestAuthorization, kCmdGrantAuthorization, 0,
                              kCmdContactOnlineSound, 40254, kCmdContactUnicode, kCmdUnicode, 0,
                              kCmdDeleteContact});
    Items settings =
        Commands({kCmdMenusimple, kCmdFullScreen, kCmdEconomy, 0, kCmdOnlyOnline, kCmdAntispam});
    settings.push_back(ColourMenu());
    settings.push_back(Separator());
    settings.push_back(Command(40254));
    settings.push_back(Submenu(kTitleSettings, std::move(contact)));
    settings.push_back(Separator());
    settings.push_back(Command(kCmdAbout));

    Items items = Commands({kCmdConnect, 0, 32825, 32823, 32824, 0});
    // Commands labels every item by its own id, so the connect item, first in the list, gets its
    // special text afterwards.
    items.front().text = GetString(kStringConnect);
    items.push_back(StatusMenu());
    items.push_back(ExtendedStatusMenu());
    items.push_back(GroupFilterMenu());
    items.push_back(Separator());
    items.push_back(Submenu(kTitleSettings, std::move(settings)));
    items.push_back(ProfilesMenu());
    items.push_back(Separator());
    items.push_back(Command(kCmdExit));
    return Submenu(kTitleMenu, std::move(items));
}

MenuItem InfoBoxMenu() {
    Items items = {StatusMenu(),
                   ExtendedStatusMenu(),
                   GroupFilterMenu(),
                   Command(kCmdAntispam),
                   Command(kCmdOnlylist),
                   Separator(),
                   Command(kCmdSound, kLabelSoundOn),
                   Command(kCmdOnlyOnline, kLabelOnlyOnline),
                   Command(kCmdVibrate, kLabelVibrate),
                   Separator(),
                   Command(kCmdFullScreen),
                   Command(kCmdMinimizeWindow)};
    return Submenu(kTitleMenu, std::move(items));
}

// The ids 40015, 40016, 40017 and 40020 are also what AcceleratorCommand returns for X, C, V and
// A, so a change to one of them belongs in both places.
MenuItem TextFieldMenu() {
    return Submenu(kTitleMenu, Commands({40015, 40016, 40017, 40018, 40020}));
}

// The chat window's extended bar: its menu, then its two pages and the send key.
bool ChatExtendedBar(platform::Menu& menu) {
    platform::Menu chat;
    // On failure the output is left as it was, which is empty when the call comes from
    // MainMenuResource. The check for an empty list also protects the front() below.
    if (!ChatMenuResource(kMenuChat, chat) || chat.items.empty()) {
        return false;
    }
    menu.items = {std::move(chat.items.front()), Command(kCmdChatSmileys), Command(kCmdChatHistory),
                  Command(kCmdChatSend, kStringClose)};
    return true;
}

// Removes the items right after `position` whose ids lie in [first, first + count).
void EraseRange(Items& items, size_t position, uint16_t first, uint16_t count) {
    // The scan stops at the first separator, popup or foreign id, so only the unbroken run behind
    // the anchor goes. This lets the same menu be filled again without doubling its entries: in
    // {anchor, first, first + 1, separator} with position 0, items 1 and 2 are erased and the
    // separator stays.
    auto begin = items.begin() + static_cast<std::ptrdiff_t>(position) + 1;
    auto end = begin;
    while (end != items.end() && !end->separator && !end->popup && end->id >= first &&
           end->id < first + count) {
        ++end;
    }
    items.erase(begin, end);
}

size_t InsertAfter(Items& items, size_t position, Items added) {
    const size_t count = added.size();
    // The insertion may reallocate the vector, so references to its items must not be used after
    // this call. The returned count tells FillDynamicItems how many new items to step over.
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(position) + 1,
                 std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    return count;
}

// Unlike Command, takes the finished text and the states from the caller; nothing is looked up in
// the string table.
MenuItem Entry(uint16_t id, WString text, bool enabled, bool checked) {
    MenuItem item;
    item.id = id;
    item.text = std::move(text);
    item.enabled = enabled;
    item.checked = checked;
    return item;
}

// Fills the item at `i`; returns how many items it added after it.
size_t FillItem(Items& items, size_t i, const MenuSources& sources) {
    // Valid only until `items` grows. The cases that insert or erase go through items[i] or
    // iterators instead.
    MenuItem& item = items[i];
    switch (item.id) {
        case kCmdAllGroups: {
            // A source that is not set leaves the item and its neighbours untouched, here and in
            // the other cases.
            if (!sources.groups) {
                return 0;
            }
            EraseRange(items, i, kCmdGroupFirst, kGroupMenuLimit);
            Items added;
            for (const ContactListMenuItem& group : sources.groups()) {
                // The source may list the "all groups" entry too; it refreshes the existing anchor
                // rather than being added a second time.
                if (group.id == kCmdAllGroups) {
                    items[i].text = group.text;
                    items[i].checked = group.checked;
                } else {
                    added.push_back(Entry(group.id, group.text, group.enabled, group.checked));
                }
            }
            return InsertAfter(items, i, std::move(added));
        }
        case kCmdSkinStandard: {
            if (!sources.skins) {
                return 0;
            }
            EraseRange(items, i, kCmdSkinFirst, kSkinMenuLimit);
            Items added;
            for (const SkinMenuItem& skin : sources.skins()) {
                if (skin.command == kCmdSkinStandard) {
                    // Only the check mark is taken over for the standard skin; its text remains
                    // the one from the string table.
                    items[i].checked = skin.checked;
                } else {
                    added.push_back(Entry(skin.command, skin.text, true, skin.checked));
                }
            }
            return InsertAfter(items, i, std::move(added));
        }
        case kCmdNewIcqProfile: {
            if (!sources.presets) {
                return 0;
            }
            EraseRange(items, i, kCmdXmppPresetFirst, kMaxMenuProfiles);
            Items added;
            const std::vector<WString> labels = sources.presets();
            // The command id encodes the row: row 2 gets kCmdXmppPresetFirst + 2. The limit keeps
            // the ids inside the range that EraseRange clears on the next fill; labels beyond it
            // are not shown.
            for (size_t row = 0; row < labels.size() && row < kMaxMenuProfiles; ++row) {
                added.push_back(Entry(static_cast<uint16_t>(kCmdXmppPresetFirst + row), labels[row],
                                      true, false));
            }
            return InsertAfter(items, i, std::move(added));
        }
        case kCmdProfileList: {
            if (!sources.profiles) {
                return 0;
            }
            Items profiles;
            for (const ProfileSubmenu& profile : sources.profiles()) {
                MenuItem submenu;
                submenu.popup = true;
                submenu.text = profile.title;
                submenu.checked = profile.checked;
                for (const ProfileMenuItem& entry : profile.items) {
                    submenu.submenu.push_back(
                        entry.command == 0
                            ? Separator()
                            : Entry(entry.command, entry.text, entry.enabled, entry.checked));
                }
                profiles.push_back(std::move(submenu));
            }
            // Without profiles the placeholder stays, so that the submenu is not empty.
            if (profiles.empty()) {
                return 0;
            }
            // The placeholder itself is removed here, so new profiles need a freshly built menu,
            // unlike the groups and skins, whose anchors survive.
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
            const size_t count = profiles.size();
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(i),
                         std::make_move_iterator(profiles.begin()),
                         std::make_move_iterator(profiles.end()));
            // The first profile takes the placeholder's slot, hence one less than the number
            // inserted. With three profiles at i = 2 they occupy 2 to 4; returning 2 moves the
            // caller to 4, and its ++i to 5.
            return count - 1;
        }
        case kCmdQuickSwitch: {
            if (!sources.chats) {
                return 0;
            }
            Items chats;
            for (const ContactListMenuItem& chat : sources.chats()) {
                chats.push_back(Entry(chat.id, chat.text, chat.enabled, chat.checked));
            }
            // With chats to offer, the command turns into a popup and gives up its id; without
            // them it stays a plain command. No neighbours are added, so 0 is returned either way.
            if (!chats.empty()) {
                item.popup = true;
                item.id = 0;
                item.submenu = std::move(chats);
            }
            return 0;
        }
        default:
            return 0;
    }
}

struct PresetLabels {
    std::mutex mutex;
    std::vector<WString> labels;
};

PresetLabels& Presets() {
    // Created on first use, so it can be reached from other static initialisation without
    // depending on its order.
    static PresetLabels presets;
    return presets;
}

}  // namespace

bool MainMenuResource(uint16_t id, platform::Menu& menu) {
    // Whatever the caller passed in is dropped first, so the cases can assign just the items.
    menu = platform::Menu{};
    switch (id) {
        case kMenuMain:
            menu.items = {MainMenu(false), Command(kCmdRightSoftKey)};
            return true;
        case kMenuSimple:
            menu.items = {SimpleMenu(), Command(kCmdRightSoftKey)};
            return true;
        case kMenuExtended: {
            platform::Menu full;
            // Builds the complete main menu in order to lift three of its submenus into the bar.
            // `main` refers into `full`, but the lambda returns copies, which outlive it.
            MainMenuResource(kMenuMain, full);
            const Items& main = full.items.front().submenu;
            const auto find = [&main](uint16_t title) {
                // The result is dereferenced without comparing it to end(), so MainMenu(false)
                // must keep the contacts, status and extended status submenus at its top level.
                // Matching is by displayed text, and the first popup with an equal title wins.
                return *std::find_if(main.begin(), main.end(), [title](const MenuItem& item) {
                    return item.popup && item.text == GetString(title);
                });
            };
            menu.items = {MainMenu(true), find(kTitleContacts), find(kTitleStatus),
                          find(kTitleXStatus)};
            return true;
        }
        case kMenuChatExtended:
            return ChatExtendedBar(menu);
        case kMenuPage:
            menu.items = {Command(kCmdPageClose, kStringClose)};
            return true;
        case kMenuForm:
            menu.items = {Command(kCmdPageClose, kLabelCancel),
                          Command(kCmdProfileSave, kLabelSave)};
            return true;
        case kMenuNotification:
            menu.items = {Command(kCmdPopupOpen), Command(kCmdPopupClose, kStringClose)};
            return true;
        case kMenuSearchForm:
            menu.items = {Command(kCmdPageClose, kStringClose), Command(40224)};
            return true;
        case kMenuSearchResults:
            menu.items = {Command(40226), Command(40216)};
            return true;
        case kMenuInfoBox:
            menu.items = {InfoBoxMenu()};
            return true;
        case kMenuTextField:
            menu.items = {TextFieldMenu()};
            return true;
        case kContactMenu:
            ContactMenuResource(menu);
            return true;
        default:
            return ChatMenuResource(id, menu);
    }
}

// The callbacks run when a menu is filled, not when this object is made, so one MenuSources can be
// kept and still deliver current entries.
MenuSources ModelMenuSources() {
    MenuSources sources;
    sources.groups = [] { return GetContactListModel().GroupFilterMenu(); };
    sources.chats = [] { return GetContactListModel().QuickSwitchMenu(); };
    sources.skins = [] {
        // ListSkins comes before MenuItems on each fill, so the entries are read after the listing
        // has been done.
        GetSkins().ListSkins();
        return GetSkins().MenuItems();
    };
    sources.presets = [] {
        PresetLabels& presets = Presets();
        std::lock_guard lock(presets.mutex);
        // Returns a copy made while the lock is still held; the caller can then go through it
        // without the mutex.
        return presets.labels;
    };
    sources.profiles = [] { return BuildProfilesMenu(GetSettings(), GetAccountList()); };
    return sources;
}

void SetServicePresetLabels(std::vector<WString> labels) {
    PresetLabels& presets = Presets();
    std::lock_guard lock(presets.mutex);
    // Replaces the whole set. Menus that are already filled keep their rows until the next fill,
    // and an empty list removes the rows then.
    presets.labels = std::move(labels);
}

void FillDynamicItems(std::vector<platform::MenuItem>& items, const MenuSources& sources) {
    // Uses an index and reads size() anew each time, because FillItem can insert into or erase
    // from this very vector, which would invalidate iterators.
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].separator) {
            continue;
        }
        if (items[i].popup) {
            FillDynamicItems(items[i].submenu, sources);
            continue;
        }
        // Steps over the items just inserted, so that they are not examined as anchors or
        // descended into.
        i += FillItem(items, i, sources);
    }
}

// Matches capital letters only, so the caller has to pass u'A' rather than u'a'. 0 means that the
// letter has no command.
uint16_t AcceleratorCommand(char16_t letter) {
    switch (letter) {
        case u'A':
            return 40020;
        case u'X':
            return 40015;
        case u'C':
            return 40016;
        case u'V':
            return 40017;
        default:
            return 0;
    }
}

}  // namespace zavrik::ui
