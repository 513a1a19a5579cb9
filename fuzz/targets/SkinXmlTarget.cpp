/*
 * Reads the input as a skin file and checks the catalog and the list of names that ReadSkinFile
 * fills. Each resolution setting gets a fresh catalog, which is then read into twice, so that a
 * repeated read is shown to report the same names and to leave no duplicate skins. CheckCatalog
 * does the checking after both reads and uses CheckPath for pictures and sounds.
 */
#include <algorithm>
#include <string_view>
#include <vector>

#include "fuzz/targets/FuzzTargets.h"
#include "media/SkinReader.h"

namespace zavrik::fuzz {
namespace {

constexpr WStringView kFolder = u"/home/u/skin/";

// A path a skin names is empty or a file inside the skin's folder, already in confined form.
void CheckPath(WStringView path) {
    if (path.empty()) {
        return;
    }
    ZAVRIK_FUZZ_CHECK(path.starts_with(kFolder));
    // The min keeps the start within the path even when the path is shorter than the folder.
    const WStringView rest = path.substr(std::min(path.size(), kFolder.size()));
    WString relative;
    // Confining must both accept the rest and return it unchanged; a path that still needed
    // tidying would come back different.
    ZAVRIK_FUZZ_CHECK(ConfineSkinPath(rest, relative) && relative == rest);
}

void CheckCatalog(const SkinCatalog& catalog, const std::vector<WString>& names) {
    const std::vector<Skin>& skins = catalog.Skins();
    for (size_t i = 0; i < skins.size(); ++i) {
        // Starting at i + 1 compares each pair once: for three skins, 0 with 1, 0 with 2, then 1
        // with 2.
        for (size_t j = i + 1; j < skins.size(); ++j) {
            ZAVRIK_FUZZ_CHECK(skins[i].name != skins[j].name);
        }
        const Skin::Icons& icons = skins[i].icons;
        for (const SkinPicture* picture :
             {&icons.xstatus, &icons.unread, &icons.traffic, &icons.buttonLeft, &icons.buttonRight,
              &icons.buttonSend, &icons.buttonEnter, &icons.buttonCheck, &icons.buttonDelete,
              &icons.icqStatus}) {
            CheckPath(picture->path);
            // Reading the file records paths only, so no picture may have an image yet.
            ZAVRIK_FUZZ_CHECK(!picture->image);
        }
        for (const WString& sound : skins[i].sounds) {
            CheckPath(sound);
        }
    }
    // Each name once, each a skin of the catalog.
    for (size_t i = 0; i < names.size(); ++i) {
        ZAVRIK_FUZZ_CHECK(!names[i].empty() && catalog.Find(names[i]) != nullptr);
        // The search starts after the name itself, which would otherwise match.
        ZAVRIK_FUZZ_CHECK(std::find(names.begin() + static_cast<std::ptrdiff_t>(i) + 1, names.end(),
                                    names[i]) == names.end());
    }
}

}  // namespace

int SkinXmlTarget(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), data ? size : 0);
    for (const bool highResolution : {false, true}) {
        SkinCatalog catalog;
        std::vector<WString> names;
        ReadSkinFile(text, kFolder, highResolution, catalog, &names);
        CheckCatalog(catalog, names);
        // The same file again: nothing new is named, and the skins stay unique.
        std::vector<WString> again;
        ReadSkinFile(text, kFolder, highResolution, catalog, &again);
        ZAVRIK_FUZZ_CHECK(again == names);
        CheckCatalog(catalog, again);
    }
    return 0;
}

}  // namespace zavrik::fuzz
