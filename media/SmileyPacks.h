#pragma once
// Smiley packs in the five formats other IM clients use, and the loading that merges them
// into the smiley table: every sub-folder of the program's folder, then the packs named in
// the [smiles] section, then (when no pack gave a code) the eight built-in smileys.
//
// Pack files come from anywhere, so the readers never trust them: a picture name must stay
// inside the pack's folder (no separator, not "." or "..", no control character) and must
// not be able to end the Markup attribute it is put into (no '"', "<" or ">"); a smiley
// whose name fails is skipped. Texts are UTF-8 when the whole file is valid UTF-8, else
// Windows-1251; a byte-order mark (UTF-8 or UTF-16) is understood, CR LF and LF both end a
// line. Any thread; each call works on its own table.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Settings.h"
#include "core/Text.h"
#include "media/Smileys.h"

namespace zavrik {

// Each reader adds the smileys of one pack file's bytes to the table. prefix is the pack
// folder in Markup form, ending in "\" (see MarkupFolderPrefix); the pictures are named
// relative to it.

// Line n (from 0) holds the codes of the picture "aa.gif", "ab.gif", ... separated by ",".
void ReadQipDefinition(SmileyTable& table, WStringView prefix, std::string_view bytes);
// XML: <messaging-emoticon-map>, <emoticon file="NAME">, <string>CODE. The picture is
// NAME.gif, or (when that file is not in the folder) NAME itself or NAME.png, whichever
// exists first.
void ReadEmoticonMap(SmileyTable& table, WStringView prefix, std::string_view bytes);
// Lines Smiley = "FILE", ..., "CODE CODE", "KEY".
void ReadMirandaList(SmileyTable& table, WStringView prefix, std::string_view bytes);
// XML with a declaration: <smilies>, <smile file="FILE">, <text>CODE.
void ReadSmiliesList(SmileyTable& table, WStringView prefix, std::string_view bytes);
// Lines "NAME" CODE,CODE; valid line k has the picture smiles\k.gif.
void ReadJimmList(SmileyTable& table, WStringView prefix, std::string_view bytes);

// True when a picture name read from a pack names a file right inside the pack's folder
// and can stand inside a Markup attribute.
bool IsConfinedPictureName(WStringView name);
// The Markup form of a folder path (UTF-8, "/" separators, ending in "/"): each "/" becomes
// "\". False when the path cannot be carried there and back: not UTF-8, a "\" or a control
// character of its own, or a '"', "<" or ">".
bool MarkupFolderPrefix(std::string_view folder, WString& prefix);

// The whole table: the packs in the sub-folders of home (a folder path ending in "/"), then
// the [smiles] entries {type, path} in order, then the built-ins when the trie is still
// empty. menu is the [smilesMenu] list; when it is empty and the built-ins are used, their
// names become the menu.
std::shared_ptr<SmileyTable> BuildSmileyTable(const std::string& home,
                                              const std::vector<KeyValue>& packs,
                                              std::vector<KeyValue> menu);

// Builds the table from the home folder and the settings' [smiles] and [smilesMenu], makes
// it the current one and sets the settings' two smiley flags (with the built-in menu, the
// settings' menu list holds the built-in names, which are then not saved).
void LoadSmileys(Settings& settings);
// Makes Settings::Load call LoadSmileys.
void InstallSmileyLoader();

}  // namespace zavrik
