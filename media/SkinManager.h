#pragma once
// The skin object: the names of all skins for the "Цвет" menu, the current skin's name and
// the current skin itself. Applying a skin reads every skin again, publishes the chosen
// one as a new immutable Skin and then tells whoever subscribed (the window background
// cache, the current view) on the applying thread. Readers on any thread take the current
// Skin by shared pointer and keep it as long as they draw with it; a skin applied meanwhile
// does not change what they hold. Applying and listing happen on the user-interface thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/CommandItem.h"
#include "core/EventChannel.h"
#include "core/Text.h"
#include "media/Skin.h"

namespace zavrik {

// The menu label of the unnamed skin.
inline constexpr char16_t kStandardSkinTitle[] = u"Стандартный";

// One item of the skin menu.
struct SkinMenuItem {
    uint16_t command = 0;
    WString text;
    bool checked = false;
    bool operator==(const SkinMenuItem&) const = default;
};

// Posted after a skin was applied, with the new current skin.
using SkinAppliedChannel = EventChannel<4, const Skin&>;

class SkinManager {
public:
    // Skins are looked for in the sub-folders of programFolder; empty: the home folder
    // (as it is when the skins are read).
    explicit SkinManager(std::string programFolder = {});
    SkinManager(const SkinManager&) = delete;
    SkinManager& operator=(const SkinManager&) = delete;

    // Set when the window is at least 500 pixels wide or high: skins then read their
    // high-resolution pictures. Takes effect at the next ApplySkin.
    void SetHighResolution(bool on);
    bool HighResolution() const;

    // Collects the names of every skin (not the unnamed one) in reading order.
    void ListSkins();
    std::vector<WString> Names() const;

    // Reads every skin and makes the named one current, or the unnamed one when there is
    // no such skin; the current name becomes `name` either way. With save, the setting
    // "colorsheme" becomes the name (and settings are marked for saving). False when not
    // even the unnamed skin exists: then nothing changes.
    bool ApplySkin(WStringView name, bool save);
    // At start-up: the skin that "colorsheme" names, without saving.
    bool ApplySavedSkin();

    WString CurrentName() const;
    // Never null: all defaults until a skin is applied.
    std::shared_ptr<const Skin> Current() const;

    SkinAppliedChannel& Applied() { return applied_; }

    // The "Цвет" menu: "Стандартный" (kCmdSkinStandard) checked while the current name is
    // empty, then the first kSkinMenuLimit listed names with kCmdSkinFirst + index, each
    // checked while it is the current name.
    std::vector<SkinMenuItem> MenuItems() const;
    // The menu's commands: a query sets enabled and check mark, an execution of an
    // enabled item applies its skin with saving. False for any other command.
    bool UpdateCommand(CommandItem& item);

private:
    std::string Folder() const;

    const std::string programFolder_;
    std::mutex applyMutex_;  // one ApplySkin at a time; taken before mutex_
    mutable std::mutex mutex_;
    // Guarded by mutex_.
    bool highResolution_ = false;
    std::vector<WString> names_;
    WString currentName_;
    std::shared_ptr<const Skin> current_;
    SkinAppliedChannel applied_;
};

// The process-wide skin object (skins in the home folder), created on first use.
SkinManager& GetSkins();
// Its current skin.
std::shared_ptr<const Skin> CurrentSkin();
// Its menu commands, as a handler for the command router.
bool UpdateSkinCommand(CommandItem& item);

}  // namespace zavrik
