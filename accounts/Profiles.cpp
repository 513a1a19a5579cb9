/*
 * Reads and writes the profile sections of Settings, and builds the models behind the profile form
 * and the profiles menu. The Profiles overloads that take no Settings forward to the process-wide
 * one. A ProfileEditor starts in ForProfile or ForNew, the form edits its public fields, and
 * OnCommand leads to Toggle, Save or Delete. Save and Delete change Settings first, then the
 * Accounts where a list is given, and call onClose last. The menu numbers its commands by position
 * in the profile list, and ProfileIndexOf turns such a command back into the position.
 */
#include "accounts/Profiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "accounts/Account.h"
#include "accounts/AccountList.h"
#include "accounts/ContactStore.h"
#include "core/CommandItem.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "core/Strings.h"

namespace zavrik {

namespace {

constexpr uint16_t kStringConnect = 24;
constexpr uint16_t kStringDisconnect = 25;
constexpr uint16_t kStringEditProfile = 77;
constexpr uint16_t kStringAddContact = 79;
constexpr uint16_t kStringProfileOn = 82;
constexpr uint16_t kStringDeleteProfile = 83;
constexpr uint16_t kStringProfileOff = 84;

// Section headers Settings reads as its own sections rather than as profiles.
constexpr std::u16string_view kFixedSections[] = {
    u"settings", u"sound", u"proxy", u"status", u"xstatus", u"smiles", u"smilesMenu", u"quotes",
};

// The look-up's result is dropped, so a caller cannot learn from this whether the key exists;
// Password asks Settings itself because it needs to know.
WString Entry(const Settings& settings, WStringView id, WStringView key) {
    WString value;
    settings.GetProfileEntry(id, key, value);
    return value;
}

// The part after the scheme: the identifier after its first "://", or all of it.
WStringView AfterScheme(WStringView id) {
    const size_t separator = id.find(kSchemeSeparator);
    return separator == WStringView::npos ? id : id.substr(separator + kSchemeSeparator.size());
}

}  // namespace

std::vector<WString> Profiles::All(const Settings& settings) {
    return settings.ProfileNames();
}

std::vector<WString> Profiles::All() {
    return All(GetSettings());
}

bool Profiles::IsActive(WStringView id, const Settings& settings) {
    // Any non-zero number counts as active, although Save writes only 1 or 0.
    return ParseDecimal(Entry(settings, id, kProfileActive)) != 0;
}

bool Profiles::IsActive(WStringView id) {
    return IsActive(id, GetSettings());
}

WString Profiles::Password(WStringView id, Settings& settings) {
    WString value;
    // The HasProfile test keeps a mere read from writing an entry for an id that has no section.
    if (!settings.GetProfileEntry(id, kProfilePassword, value) && settings.HasProfile(id)) {
        settings.SetProfileEntry(id, kProfilePassword, u"");
    }
    return value;
}

WString Profiles::Password(WStringView id) {
    return Password(id, GetSettings());
}

WString Profiles::DisplayName(WStringView id, const Settings& settings) {
    WString name = Entry(settings, id, kProfileName);
    if (!name.empty()) {
        return name;
    }
    return WString(AfterScheme(id));
}

WString Profiles::DisplayName(WStringView id) {
    return DisplayName(id, GetSettings());
}

bool Profiles::Remove(WStringView id, Settings& settings) {
    return settings.RemoveProfile(id);
}

bool Profiles::Remove(WStringView id) {
    return Remove(id, GetSettings());
}

bool Profiles::IsStorableId(WStringView id) {
    // The empty test must stay first, because front and back need at least one character.
    if (id.empty() || id.front() == u'[' || id.back() == u']') {
        return false;
    }
    // Line breaks and tabs fall below 0x20; characters from 0x80 up pass.
    if (std::any_of(id.begin(), id.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; })) {
        return false;
    }
    return std::find(std::begin(kFixedSections), std::end(kFixedSections), id) ==
           std::end(kFixedSections);
}

ProfileEditor ProfileEditor::ForProfile(WStringView id, Settings& settings) {
    ProfileEditor editor;
    editor.existing_ = true;
    editor.originalId_.assign(id);
    const size_t separator = id.find(kSchemeSeparator);
    if (separator != WStringView::npos) {
        editor.scheme_.assign(id.substr(0, separator + kSchemeSeparator.size()));
    }
    editor.identity.assign(AfterScheme(id));
    editor.name = Entry(settings, id, kProfileName);
    // This can add an empty password entry to the section, which is why ForProfile needs a
    // Settings it may change.
    editor.password = Profiles::Password(id, settings);
    editor.server = Entry(settings, id, kProfileServer);
    editor.enabled_ = Profiles::IsActive(id, settings);
    return editor;
}

ProfileEditor ProfileEditor::ForNew(WStringView scheme, WStringView identity, WStringView server) {
    ProfileEditor editor;
    // The scheme must bring its own separator, since Identifier only joins the two parts.
    // existing_ stays false, so Delete and the toggle command refuse this editor.
    editor.scheme_.assign(scheme);
    editor.identity.assign(identity);
    editor.server.assign(server);
    editor.enabled_ = true;
    return editor;
}

WStringView ProfileEditor::SwitchText() const {
    return GetStringView(enabled_ ? kStringProfileOn : kStringProfileOff);
}

WStringView ProfileEditor::DeleteText() {
    return GetStringView(kStringDeleteProfile);
}

bool ProfileEditor::Save(Settings& settings, AccountList& accounts) {
    if (identity.empty()) {
        return false;
    }
    // Both refusals come before the first write, so a refused save leaves Settings untouched and
    // the form open.
    const WString id = Identifier();
    if (!Profiles::IsStorableId(id)) {
        return false;
    }
    settings.SetProfileEntry(id, kProfileActive, enabled_ ? u"1" : u"0");
    settings.SetProfileEntry(id, kProfileName, name);
    settings.SetProfileEntry(id, kProfileServer, server);
    settings.SetProfileEntry(id, kProfilePassword, password);
    for (const auto& [key, value] : extraEntries) {
        if (value.empty()) {
            settings.EraseProfileEntry(id, key);
        } else {
            settings.SetProfileEntry(id, key, value);
        }
    }
    settings.SetDirty();
    // Runs only after all entries are written, because setActive may connect at once and must find
    // the new values. GetOrCreate also makes the Account of a profile saved for the first time.
    for (const WString& profile : Profiles::All(settings)) {
        accounts.GetOrCreate(profile).setActive(Profiles::IsActive(profile, settings), true);
    }
    UiEvents().Post(kUiContactListChanged);
    Close();
    return true;
}

bool ProfileEditor::Delete(Settings& settings) {
    if (!existing_) {
        return false;
    }
    // Uses the id the editor was opened with, not Identifier, which follows edits of the identity
    // field.
    Profiles::Remove(originalId_, settings);
    settings.SetDirty();
    Close();
    return true;
}

bool ProfileEditor::Delete(Settings& settings, AccountList& accounts) {
    if (!existing_) {
        return false;
    }
    // The section goes first: from then on the contact caches are no longer saved for it.
    Profiles::Remove(originalId_, settings);
    settings.SetDirty();
    // Get, unlike GetOrCreate, makes no Account just to delete its profile. The disconnect
    // precedes ForgetProfile; the other way round, a live session could add contacts again after
    // they were cleared.
    if (Account* account = accounts.Get(originalId_)) {
        account->setActive(false, true);
        GetContactStore().ForgetProfile(originalId_, *account);
    } else {
        // No Account yet: there may still be a cache from an earlier run.
        std::error_code error;
        // The error_code overload reports failure without throwing, and a file that does not exist
        // is no error.
        std::filesystem::remove(ContactStore::CacheFilePath(originalId_), error);
    }
    Close();
    return true;
}

bool ProfileEditor::OnCommand(CommandItem& item, Settings& settings, AccountList& accounts) {
    // Each handled case first brings the item's state up to date, and acts only when the item is
    // being executed. The same call therefore serves both to refresh the item and to run it.
    switch (item.GetId()) {
        case kCmdProfileToggle:
            if (!existing_) {
                return false;
            }
            item.SetEnabled(true);
            item.SetChecked(enabled_);
            item.SetText(SwitchText());
            if (item.IsExecute()) {
                Toggle();
                // Toggle has just flipped enabled_, so the check mark and text set above are out
                // of date.
                item.SetChecked(enabled_);
                item.SetText(SwitchText());
            }
            return true;
        case kCmdProfileDelete:
            if (!existing_) {
                return false;
            }
            item.SetEnabled(true);
            item.SetText(DeleteText());
            if (item.IsExecute()) {
                Delete(settings, accounts);
            }
            return true;
        case kCmdProfileSave:
            item.SetEnabled(!identity.empty());
            // IsEnabled reflects the identity test just above, so an empty identity never reaches
            // Save from here.
            if (item.IsExecute() && item.IsEnabled()) {
                Save(settings, accounts);
            }
            return true;
        default:
            return false;
    }
}

void ProfileEditor::Close() {
    // Without a callback closing does nothing. Save and Delete call this as their last step and
    // touch no member afterwards.
    if (onClose) {
        onClose(kCmdFormClose);
    }
}

std::vector<ProfileSubmenu> BuildProfilesMenu(Settings& settings, AccountList& accounts) {
    std::vector<ProfileSubmenu> menu;
    const std::vector<WString> profiles = Profiles::All(settings);
    // The command ranges lie only 100 apart: search ends at 3024 + 99 = 3123, right below the
    // first active command, 3124. A 101st profile would run into the next range.
    const size_t count = std::min<size_t>(profiles.size(), kMaxMenuProfiles);
    for (size_t i = 0; i < count; ++i) {
        const WString& id = profiles[i];
        Account& account = accounts.GetOrCreate(id);
        // This is the wish to be connected, not the state of the connection; the connect item
        // below offers the opposite of it.
        const bool wanted = account.isConnectWanted() != 0;
        // The index is the position in Profiles::All, so a command fits its profile only while
        // that list stays the same. The third profile has index 2 and gets 3026, 2926, 3126 and
        // 2426.
        const auto index = static_cast<uint16_t>(i);
        ProfileSubmenu submenu;
        submenu.title = Profiles::DisplayName(id, settings);
        submenu.checked = wanted;
        submenu.items.push_back({static_cast<uint16_t>(kCmdProfileSearchFirst + index),
                                 GetString(kStringAddContact), account.offersSearchWindow(),
                                 false});
        submenu.items.push_back({0, {}, true, false});
        submenu.items.push_back({static_cast<uint16_t>(kCmdProfileConnectFirst + index),
                                 GetString(wanted ? kStringDisconnect : kStringConnect), true,
                                 false});
        // The text stays the same in both states; the check mark alone shows whether the profile
        // is active.
        submenu.items.push_back({static_cast<uint16_t>(kCmdProfileActiveFirst + index),
                                 GetString(kStringProfileOn), true,
                                 Profiles::IsActive(id, settings)});
        submenu.items.push_back({static_cast<uint16_t>(kCmdProfileEditFirst + index),
                                 GetString(kStringEditProfile), true, false});
        menu.push_back(std::move(submenu));
    }
    return menu;
}

int ProfileIndexOf(uint16_t command, uint16_t first) {
    // The sum is computed as int, so it cannot wrap at 65535. With first 2924, command 2930 gives
    // 6, and 3024 gives -1 because it starts the next range.
    if (command < first || command >= first + kMaxMenuProfiles) {
        return -1;
    }
    return command - first;
}

}  // namespace zavrik
