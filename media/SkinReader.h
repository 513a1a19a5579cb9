#pragma once
// Reading skins: the built-in set (XML resource 197) and the file skin.xml in every
// sub-folder of the program folder, in that order, into a catalog of skins by name. A
// skin starts from its base as read so far, then takes what its elements say; whatever is
// malformed or missing keeps the inherited value. Skin files come from anywhere, so the
// files they name are kept inside their own folder. The catalog belongs to one thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Text.h"
#include "media/Skin.h"

namespace zavrik {

// The built-in skins.
inline constexpr uint32_t kSkinsResource = 197;

// The skins read so far, in the order their names first appeared; names are compared
// case-sensitively.
class SkinCatalog {
public:
    const Skin* Find(WStringView name) const;
    const std::vector<Skin>& Skins() const { return skins_; }

    // The entry for the name; a new one starts with the defaults.
    size_t Entry(WStringView name, bool highResolution);
    Skin& At(size_t index) { return skins_[index]; }

private:
    std::optional<size_t> IndexOf(WStringView name) const;

    std::vector<Skin> skins_;
};

// A file a skin names, made safe: "\" and "/" both separate folders (written with "/"),
// and the name must stay inside the skin's folder. False (nothing usable) for an empty
// name, an absolute one, a drive name, a control character, or an empty, "." or ".."
// part.
bool ConfineSkinPath(WStringView value, WString& relative);

// Reads the skins of one skin file. `folder` is the skin's folder ending in "/" (empty for
// the built-in set): the files its skins name are looked for there. The names of its skins
// (not the empty one) are appended to `names`, each once per file, when it is given.
void ReadSkinFile(std::string_view text, WStringView folder, bool highResolution,
                  SkinCatalog& catalog, std::vector<WString>* names = nullptr);

// Reads the built-in set, then skin.xml of each sub-folder of programFolder (sorted by
// name, so the order is stable); an empty, missing or unreadable file adds nothing. With an
// empty programFolder only the built-in set is read.
void ReadAllSkins(const std::string& programFolder, bool highResolution, SkinCatalog& catalog,
                  std::vector<WString>* names = nullptr);

// Loads the skin's pictures: each named file (a relative name within the program folder),
// or the built-in picture when there is none or it does not load.
void LoadSkinPictures(Skin& skin);

}  // namespace zavrik
