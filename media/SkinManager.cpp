/*
 * Reads the skins, publishes one as the current skin and serves the menu that chooses it.
 * ApplySkin builds a private catalog, copies the chosen record, loads its pictures, and only then
 * swaps the shared pointer under mutex_ and posts the skin to the listeners. ListSkins fills the
 * names from which MenuItems and UpdateCommand work, so it must run before the menu can offer
 * named skins. mutex_ covers short copies only; files are read without it.
 */
#include "media/SkinManager.h"

#include <algorithm>
#include <utility>

#include "core/Commands.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "media/SkinReader.h"

namespace zavrik {

SkinManager::SkinManager(std::string programFolder)
    : programFolder_(std::move(programFolder)),
      current_(std::make_shared<const Skin>(DefaultSkin(false))) {}

std::string SkinManager::Folder() const {
    return programFolder_.empty() ? HomeFolder() : programFolder_;
}

void SkinManager::SetHighResolution(bool on) {
    std::lock_guard lock(mutex_);
    highResolution_ = on;
}

bool SkinManager::HighResolution() const {
    std::lock_guard lock(mutex_);
    return highResolution_;
}

void SkinManager::ListSkins() {
    SkinCatalog catalog;
    std::vector<WString> names;
    // HighResolution takes mutex_ itself, and the mutex is not recursive, so the lock comes after
    // the reading.
    ReadAllSkins(Folder(), HighResolution(), catalog, &names);
    std::lock_guard lock(mutex_);
    names_ = std::move(names);
}

std::vector<WString> SkinManager::Names() const {
    std::lock_guard lock(mutex_);
    return names_;
}

bool SkinManager::ApplySkin(WStringView name, bool save) {
    std::shared_ptr<const Skin> applied;
    {
        std::lock_guard applyLock(applyMutex_);
        SkinCatalog catalog;
        ReadAllSkins(Folder(), HighResolution(), catalog);
        const Skin* found = catalog.Find(name);
        if (found == nullptr) {
            found = catalog.Find(u"");
        }
        // Still null only when no skin element was read at all, since the first one read creates
        // the unnamed skin.
        if (found == nullptr) {
            return false;
        }
        auto skin = std::make_shared<Skin>(*found);
        // Pictures must be in place before publishing, since readers share the record without a
        // lock.
        LoadSkinPictures(*skin);
        applied = skin;
        {
            std::lock_guard lock(mutex_);
            currentName_.assign(name);
            current_ = applied;
        }
        // Saved while applyMutex_ is still held, so the setting changes in the same order as the
        // published skin.
        if (save) {
            GetSettings().SetText(Setting::colorsheme, name);
        }
    }
    // Outside the locks: a listener may read the current skin, or apply another.
    applied_.Post(*applied);
    return true;
}

bool SkinManager::ApplySavedSkin() {
    return ApplySkin(GetSettings().GetText(Setting::colorsheme), false);
}

WString SkinManager::CurrentName() const {
    std::lock_guard lock(mutex_);
    return currentName_;
}

std::shared_ptr<const Skin> SkinManager::Current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

std::vector<SkinMenuItem> SkinManager::MenuItems() const {
    std::lock_guard lock(mutex_);
    std::vector<SkinMenuItem> items;
    items.push_back({kCmdSkinStandard, WString(kStandardSkinTitle), currentName_.empty()});
    // Ids past the menu's range belong to other menus: later names are not offered.
    const size_t count = std::min<size_t>(names_.size(), kSkinMenuLimit);
    for (size_t i = 0; i < count; ++i) {
        items.push_back(
            {static_cast<uint16_t>(kCmdSkinFirst + i), names_[i], names_[i] == currentName_});
    }
    return items;
}

bool SkinManager::UpdateCommand(CommandItem& item) {
    const uint16_t id = item.GetId();
    WString name;
    bool exists = true;
    if (id == kCmdSkinStandard) {
        item.SetChecked(CurrentName().empty());
    } else if (id >= kCmdSkinFirst && id < kCmdSkinFirst + kSkinMenuLimit) {
        const size_t index = id - kCmdSkinFirst;
        bool current = false;
        {
            std::lock_guard lock(mutex_);
            exists = index < names_.size();
            if (exists) {
                // Copied because ApplySkin locks mutex_ again and ListSkins may replace names_.
                name = names_[index];
                current = name == currentName_;
            }
        }
        item.SetChecked(current);
    } else {
        return false;
    }
    item.SetChanged(true);  // handled
    // An id in the range without a name is still handled here but disabled, so execution skips it:
    // with 3 names, kCmdSkinFirst + 3 applies nothing.
    item.SetEnabled(exists);
    if (item.IsExecute() && item.IsEnabled()) {
        ApplySkin(name, true);
    }
    return true;
}

SkinManager& GetSkins() {
    static SkinManager skins;
    return skins;
}

std::shared_ptr<const Skin> CurrentSkin() {
    return GetSkins().Current();
}

bool UpdateSkinCommand(CommandItem& item) {
    return GetSkins().UpdateCommand(item);
}

}  // namespace zavrik
