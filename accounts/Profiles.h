#pragma once
// Profiles: the messaging identities configured as sections of settings.txt, the profile
// editor's open/save/delete logic and the profiles menu, as models the window front end
// shows. Settings guards the sections; the editor and the menu models belong to the
// user-interface thread.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/Commands.h"
#include "core/Text.h"

namespace zavrik {

class Account;
class AccountList;
class CommandItem;
class Settings;

// Keys of a profile section.
inline constexpr std::u16string_view kProfileActive = u"active";
inline constexpr std::u16string_view kProfileName = u"name";
inline constexpr std::u16string_view kProfilePassword = u"passw";
inline constexpr std::u16string_view kProfileServer = u"server";
inline constexpr std::u16string_view kProfileDate = u"date";
inline constexpr std::u16string_view kProfileCount = u"count";

inline constexpr std::u16string_view kSchemeSeparator = u"://";
inline constexpr std::u16string_view kXmppScheme = u"XMPP://";

// Commands of the profile editor and the profiles menu.
inline constexpr uint16_t kCmdProfileToggle = 1724;
inline constexpr uint16_t kCmdProfileDelete = 1324;
inline constexpr uint16_t kCmdProfileSave = 32780;
inline constexpr uint16_t kCmdFormClose = kCmdPageClose;
inline constexpr uint16_t kCmdNewIcqProfile = 40211;
inline constexpr uint16_t kCmdXmppPresetFirst = 2724;
// Per-profile commands: first + profile index (up to kMaxMenuProfiles profiles).
inline constexpr uint16_t kCmdProfileEditFirst = 2424;
inline constexpr uint16_t kCmdProfileConnectFirst = 2924;
inline constexpr uint16_t kCmdProfileSearchFirst = 3024;
inline constexpr uint16_t kCmdProfileActiveFirst = 3124;
inline constexpr uint16_t kMaxMenuProfiles = 100;

class Profiles {
public:
    // The profile sections, in file order.
    static std::vector<WString> All(const Settings& settings);
    static std::vector<WString> All();
    // The "active" value read as a number; false when the profile does not exist.
    static bool IsActive(WStringView id, const Settings& settings);
    static bool IsActive(WStringView id);
    // The "passw" value; an existing profile without one gets it, empty.
    static WString Password(WStringView id, Settings& settings);
    static WString Password(WStringView id);
    // "name" when not empty, else the identifier after its first "://" (or all of it).
    static WString DisplayName(WStringView id, const Settings& settings);
    static WString DisplayName(WStringView id);
    static bool Remove(WStringView id, Settings& settings);
    static bool Remove(WStringView id);

    // Whether an identifier can be a section of settings.txt and read back as the same
    // profile: not empty, no control characters, no bracket at its ends, and not the name
    // of one of the fixed sections.
    static bool IsStorableId(WStringView id);
};

// The profile editor form's data and behaviour (the form layout is the window layer's).
class ProfileEditor {
public:
    // An existing profile: its fields, the enable switch and the delete button.
    static ProfileEditor ForProfile(WStringView id, Settings& settings);
    // A new profile from a preset (no scheme and empty fields for ICQ); saved enabled.
    static ProfileEditor ForNew(WStringView scheme, WStringView identity, WStringView server);

    WString name;
    WString identity;
    WString password;
    WString server;
    // Further keys of the section, the engines' own (the XMPP trust settings); an empty
    // value removes the key. Written with the others, before any Account is told.
    std::vector<std::pair<WString, WString>> extraEntries;

    bool IsExisting() const { return existing_; }
    const WString& Scheme() const { return scheme_; }
    WString Identifier() const { return scheme_ + identity; }
    bool SwitchOn() const { return enabled_; }
    void Toggle() { enabled_ = !enabled_; }
    // "Профиль включен" / "Профиль отключен".
    WStringView SwitchText() const;
    // "Удалить профиль".
    static WStringView DeleteText();

    // Nothing happens (false) when the identity is empty or cannot be stored. Otherwise
    // writes the section, brings every profile's Account in line with its "active" value
    // (connecting now), posts the list change and asks the form to close.
    bool Save(Settings& settings, AccountList& accounts);
    // Removes the section (no question asked) and asks the form to close; the Account
    // stays in the list in whatever state it was.
    bool Delete(Settings& settings);
    // The delete button: the section, and with it the profile's contacts and their cache
    // file; its Account is disconnected, so that no session runs on for a profile that
    // is gone (it would fill the contact list and the cache again). The Account object
    // itself stays in the list.
    bool Delete(Settings& settings, AccountList& accounts);

    // The form's commands: the switch, the delete button and save. True when handled.
    bool OnCommand(CommandItem& item, Settings& settings, AccountList& accounts);

    // Called with the close command after a save or a delete.
    std::function<void(uint16_t command)> onClose;

private:
    ProfileEditor() = default;
    void Close();

    WString scheme_;
    WString originalId_;
    bool existing_ = false;
    bool enabled_ = true;
};

// The profiles menu, rebuilt each time it is shown.
struct ProfileMenuItem {
    uint16_t command = 0;  // 0: separator
    WString text;
    bool enabled = true;
    bool checked = false;
};

struct ProfileSubmenu {
    WString title;
    bool checked = false;  // the Account wants a connection
    std::vector<ProfileMenuItem> items;
};

std::vector<ProfileSubmenu> BuildProfilesMenu(Settings& settings, AccountList& accounts);

// The profile index of a per-profile command, or -1.
int ProfileIndexOf(uint16_t command, uint16_t first);

}  // namespace zavrik
