/*
 * Reads skin files into a catalog of Skin records and, as a separate step, loads the pictures a
 * skin names. ReadAllSkins feeds the built-in file and then the skin.xml of each sub-folder, in
 * sorted order, to ReadSkinFile. That blanks comments and declarations, parses the text and, for
 * each skin element, copies the base record and lets a SkinElementReader overwrite what the
 * element states. The catalog is shared by all files of one run, so the reading order decides
 * which bases can be found. LoadSkinPictures works on a finished record, so listing skins loads no
 * images.
 */
#include "media/SkinReader.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <system_error>
#include <utility>

#include "core/FileSystem.h"
#include "core/Paths.h"
#include "markup/MarkupValues.h"
#include "media/ImageCache.h"
#include "media/Resources.h"
#include "xml/XmlDocument.h"
#include "xml/XmlText.h"

namespace zavrik {

namespace {

namespace fs = std::filesystem;

// A skin file is a few kilobytes; anything far larger is not one.
constexpr size_t kSkinFileLimit = size_t{4} << 20;

bool IsBlank(char16_t c) {
    return c <= 32;
}

WStringView Trim(WStringView text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Comments, processing instructions (the "<?xml" declaration among them) and other "<!"
// declarations become blanks, so that the reader sees only elements: a comment between two
// skins would otherwise swallow the skins after it.
AString WithoutDeclarations(std::string_view text) {
    // Blanking keeps the length, so positions stay valid while the copy is edited in place.
    AString out(text);
    size_t at = 0;
    while ((at = out.find('<', at)) != AString::npos) {
        if (at + 1 >= out.size() || (out[at + 1] != '?' && out[at + 1] != '!')) {
            ++at;
            continue;
        }
        std::string_view close = ">";
        size_t from = at + 2;
        if (out.compare(at, 4, "<!--") == 0) {
            close = "-->";
            // The search starts after the opening mark, so the dashes of "<!-->" cannot also serve
            // as its end.
            from = at + 4;
        } else if (out[at + 1] == '?') {
            close = "?>";
        }
        const size_t found = out.find(close, std::min(from, out.size()));
        // An unclosed declaration blanks the rest of the text.
        const size_t stop = found == AString::npos ? out.size() : found + close.size();
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(at),
                  out.begin() + static_cast<std::ptrdiff_t>(stop), ' ');
        at = stop;
    }
    return out;
}

XmlRef Child(XmlRef from, std::initializer_list<std::string_view> path) {
    for (std::string_view name : path) {
        from = ChildByName(from, name);
    }
    return from;
}

// An absent attribute and an empty one stay distinct, and the readers below depend on it: an empty
// sound path clears the field, while an absent one keeps the base's.
std::optional<WString> Value(XmlRef element, std::string_view attribute) {
    const XmlSpan span = Attribute(element, attribute);
    if (IsNull(span)) {
        return std::nullopt;
    }
    return DecodeXmlText(span.View());
}

// Reads one skin element into its record: every field keeps its value unless the element
// says otherwise in a form that reads.
class SkinElementReader {
public:
    SkinElementReader(XmlRef element, WStringView folder, bool highResolution, Skin& skin)
        : element_(element), folder_(folder), highResolution_(highResolution), skin_(skin) {}

    // Each path names nested elements below the skin element, and a field whose entry is missing
    // keeps what was copied from the base. A field added to Skin needs its line here, or skin
    // files cannot set it.
    void Run() {
        Skin& s = skin_;
        Fill({"background"}, s.background);
        Color({"text"}, s.text);
        Font({"text"}, s.font);

        Font({"contacts"}, s.contacts.font);
        Byte({"contacts"}, "height", s.contacts.height);
        Color({"contacts", "text"}, s.contacts.text);
        Color({"contacts", "text.chat"}, s.contacts.chat);
        Color({"contacts", "text.offline"}, s.contacts.offline);
        Color({"contacts", "text.selected"}, s.contacts.selected);
        Fill({"contacts", "text.selected", "background"}, s.contacts.selectedBackground);
        // No title is read for the unread mark, so that field stays as inherited.
        Mark("text.unread", s.contacts.unread, false);
        Mark("text.authorize", s.contacts.authorize, true);
        Mark("text.typing", s.contacts.typing, true);

        Font({"button"}, s.button.font);
        Color({"button", "text"}, s.button.text);
        Fill({"button", "text", "background"}, s.button.background);
        Color({"button", "text.selected"}, s.button.selected);
        Fill({"button", "text.selected", "background"}, s.button.selectedBackground);

        History("history", s.history);
        // MiniHistory derives from History, so the common fields are read through the base type
        // and the extra ones after it.
        History("history.mini", s.historyMini);
        Color({"history.mini", "text.stat"}, s.historyMini.stat);
        Fill({"history.mini", "background"}, s.historyMini.background);
        Byte({"history.mini", "background"}, "transparency", s.historyMini.transparency);

        Font({"screen"}, s.screen.font);
        Color({"screen", "text"}, s.screen.text);
        Color({"screen", "background"}, s.screen.background);

        Font({"status"}, s.status.font);
        Color({"status", "text"}, s.status.text);
        Fill({"status", "background"}, s.status.background);

        Font({"menu"}, s.menu.font);
        Byte({"menu"}, "height", s.menu.height);
        Color({"menu", "text"}, s.menu.text);
        Color({"menu", "text.disabled"}, s.menu.disabled);
        Color({"menu", "text.selected"}, s.menu.selected);
        Fill({"menu", "text.selected", "background"}, s.menu.selectedBackground);
        Color({"menu", "line"}, s.menu.line);
        Fill({"menu", "background"}, s.menu.background);

        // Pictures are set for every skin read: a skin that names no file gets the
        // built-in picture, whatever its base had.
        Skin::Icons& icons = s.icons;
        // The first number is the resource for high resolution, the second the one for low;
        // DefaultSkin holds the same pairs.
        Picture({"icon", "xstatus"}, icons.xstatus, 182, 183);
        Picture({"icon", "unread"}, icons.unread, 177, 178);
        Picture({"icon", "traffic"}, icons.traffic, 175, 174);
        Picture({"icon", "button.left"}, icons.buttonLeft, 149, 132);
        Picture({"icon", "button.right"}, icons.buttonRight, 150, 134);
        Picture({"icon", "button.send"}, icons.buttonSend, 151, 133);
        Picture({"icon", "button.enter"}, icons.buttonEnter, 152, 135);
        Picture({"icon", "button.check"}, icons.buttonCheck, 196, 195);
        Picture({"icon", "button.delete"}, icons.buttonDelete, 153, 142);
        Picture({"icon", "protocol", "ICQ.status"}, icons.icqStatus, 186, 185);

        Sound("msgOut", SoundFile::msgOut);
        Sound("msgIn", SoundFile::msgIn);
        Sound("msgSending", SoundFile::msgSending);
        Sound("userOnline", SoundFile::userOnline);
        Sound("connect", SoundFile::connect);
        Sound("disconnect", SoundFile::disconnect);
        Sound("notify", SoundFile::notify);
    }

private:
    XmlRef At(std::initializer_list<std::string_view> path) const { return Child(element_, path); }

    // A colour must begin with "#"; any other value leaves the field alone.
    static bool ReadColor(const std::optional<WString>& value, platform::Color& color) {
        if (!value) {
            return false;
        }
        const WStringView text = Trim(*value);
        if (text.empty() || text.front() != u'#') {
            return false;
        }
        color = ParseMarkupColor(text);
        return true;
    }

    void Color(std::initializer_list<std::string_view> path, platform::Color& color) const {
        ReadColor(Value(At(path), "color"), color);
    }

    void Fill(std::initializer_list<std::string_view> path, SkinFill& fill) const {
        const XmlRef element = At(path);
        const std::optional<WString> color = Value(element, "color");
        const std::optional<WString> gradient = Value(element, "gradient");
        // Without either attribute the inherited fill stays whole. With one of them the old stops
        // go, so a skin that sets only a colour does not keep its base's gradient.
        if (!color && !gradient) {
            return;
        }
        fill.stops.clear();
        // Stays true unless the colour reads, so a colour value without "#" turns the fill off. A
        // gradient alone does not clear it.
        fill.none = true;
        if (ReadColor(color, fill.base)) {
            fill.none = false;
        }
        if (gradient) {
            ReadGradient(*gradient, fill.stops);
        }
    }

    // Items "#colour[:position]" separated by ";". An item without a position is at 0
    // when another follows and at 100 when it is the last; a position above 100 counts
    // as 100; an item at the position of an earlier one replaces its colour. The first
    // malformed item ends the list, keeping what was read before it.
    static void ReadGradient(WStringView text, std::vector<SkinFillStop>& stops) {
        // The list is kept in rising order of position without duplicates. For
        // "#FF0000:30;#00FF00" the first item goes to 30 and the second, being last and without a
        // position, to 100. For "#FF0000;" the separator makes the item count as followed, so it
        // goes to 0.
        size_t i = 0;
        const auto skipBlanks = [&] {
            while (i < text.size() && IsBlank(text[i])) {
                ++i;
            }
        };
        for (;;) {
            skipBlanks();
            if (i >= text.size() || text[i] != u'#') {
                return;
            }
            platform::Color color = 0;
            // The count of digits consumed tells where the item goes on; 0 means that no colour
            // followed the "#".
            const size_t digits = ReadMarkupColorDigits(text.substr(i + 1), color);
            if (digits == 0) {
                return;
            }
            i += 1 + digits;
            skipBlanks();
            // -1 marks an item without a position until it is known whether another follows.
            int position = -1;
            if (i < text.size() && text[i] == u':') {
                ++i;
                skipBlanks();
                const size_t start = i;
                while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
                    ++i;
                }
                if (i == start) {
                    return;
                }
                position = static_cast<int>(
                    std::min<uint32_t>(ParseDecimal(text.substr(start, i - start)), 100));
                skipBlanks();
            }
            const bool more = i < text.size() && text[i] == u';';
            // Anything but ";" or the end makes the item malformed, and it is dropped before it
            // reaches the list.
            if (!more && i < text.size()) {
                return;
            }
            if (position < 0) {
                position = more ? 0 : 100;
            }
            // The first stop at or past the position is either the one to recolour or the one to
            // insert before; when there is none, the new stop is appended.
            const auto at = std::find_if(stops.begin(), stops.end(), [&](const SkinFillStop& s) {
                return s.position >= position;
            });
            if (at != stops.end() && at->position == position) {
                at->color = color;
            } else {
                stops.insert(at, {static_cast<uint8_t>(position), color});
            }
            if (!more) {
                return;
            }
            ++i;
        }
    }

    // Only a present `size` sets the font: its leading digits modulo 256, in pixels when
    // "px" follows them, else in tenths of a point.
    void Font(std::initializer_list<std::string_view> path, SkinFont& font) const {
        const XmlRef element = At(path);
        const std::optional<WString> size = Value(element, "size");
        if (!size) {
            return;
        }
        const WStringView text = Trim(*size);
        size_t digits = 0;
        while (digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9') {
            ++digits;
        }
        // The unit must follow the digits directly: "12px" is 12 pixels, but in "12 px" the blank
        // comes first and the 12 counts as tenths of a point.
        const WStringView unit = text.substr(digits);
        // Only the first character counts: "1" turns the style on, "700" and "bold" do not.
        const auto startsWithOne = [](const std::optional<WString>& value) {
            return value && !Trim(*value).empty() && Trim(*value).front() == u'1';
        };
        font.present = true;
        // A size of "300" is stored as 300 - 256 = 44.
        font.size = static_cast<uint8_t>(ParseDecimal(text.substr(0, digits)) % 256);
        font.unit = unit.size() >= 2 && (unit[0] == u'p' || unit[0] == u'P') &&
                            (unit[1] == u'x' || unit[1] == u'X')
                        ? kSizePixels
                        : kSizeTenthsOfPoint;
        // The flags start from nothing, so an element that names a size loses its base's bold and
        // italic unless it repeats them.
        font.flags = 0;
        if (startsWithOne(Value(element, "weight"))) {
            font.flags |= kFontBold;
        }
        if (startsWithOne(Value(element, "italic"))) {
            font.flags |= kFontItalic;
        }
        // Looked up last, when size, flags and unit are final. If the handle is null,
        // SkinFont::Resolve asks again later.
        font.handle = GetFont(nullptr, font.size, font.flags, font.unit);
    }

    // A leading integer stored as a byte; no digit leaves it alone.
    void Byte(std::initializer_list<std::string_view> path, std::string_view attribute,
              uint8_t& byte) const {
        const std::optional<WString> value = Value(At(path), attribute);
        int32_t number = 0;
        if (value && ReadMarkupInteger(Trim(*value), number)) {
            // Only the low byte is kept: a number of 300 becomes 44, and -1 becomes 255.
            byte = static_cast<uint8_t>(static_cast<uint32_t>(number) & 0xFF);
        }
    }

    void Mark(std::string_view name, SkinMark& mark, bool titled) const {
        Color({"contacts", name}, mark.color);
        Font({"contacts", name}, mark.font);
        if (titled) {
            const XmlRef element = At({"contacts", name});
            // An element without a title clears the inherited one, unlike its colour and font;
            // only a missing element keeps it.
            if (!IsNull(element)) {
                mark.title = Value(element, "title").value_or(WString());
            }
        }
        Fill({"contacts", name, "background"}, mark.background);
    }

    void History(std::string_view name, Skin::History& history) const {
        Font({name}, history.font);
        Color({name, "text"}, history.text);
        Color({name, "text.chat"}, history.chat);
        Color({name, "text.selected"}, history.selected);
        Fill({name, "text.selected", "background"}, history.selectedBackground);
        Color({name, "line"}, history.line);
    }

    // A file inside the skin's folder, or nothing when the value is empty or leaves it.
    std::optional<WString> FileIn(const std::optional<WString>& value) const {
        WString relative;
        if (!value || !ConfineSkinPath(*value, relative)) {
            return std::nullopt;
        }
        // The folder ends in "/" for skins read from disk and is empty for the built-in file,
        // whose paths therefore stay relative.
        return WString(folder_) + relative;
    }

    void Picture(std::initializer_list<std::string_view> path, SkinPicture& picture, uint32_t vga,
                 uint32_t qvga) const {
        const std::optional<WString> value = Value(At(path), highResolution_ ? "vga" : "qvga");
        picture.resource = highResolution_ ? vga : qvga;
        // A missing, empty or refused value leaves the path empty, which makes LoadSkinPictures
        // take the built-in picture.
        picture.path = FileIn(value).value_or(WString());
        // Drops an image copied along with the base; LoadSkinPictures sets it again.
        picture.image = nullptr;
    }

    // An empty value clears the path (the built-in sound then plays): the folder alone is
    // no sound file.
    void Sound(std::string_view name, SoundFile sound) const {
        const std::optional<WString> value = Value(At({"sound", name}), "path");
        if (!value) {
            return;
        }
        WString& field = skin_.sounds[static_cast<size_t>(sound)];
        if (value->empty()) {
            field.clear();
        } else if (std::optional<WString> file = FileIn(value)) {
            // A refused path leaves the inherited sound in place.
            field = std::move(*file);
        }
    }

    XmlRef element_;
    WStringView folder_;
    bool highResolution_;
    // Refers to a record inside the catalog, so no entry may be added while the reader is in use.
    Skin& skin_;
};

}  // namespace

std::optional<size_t> SkinCatalog::IndexOf(WStringView name) const {
    for (size_t i = 0; i < skins_.size(); ++i) {
        if (skins_[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

const Skin* SkinCatalog::Find(WStringView name) const {
    const std::optional<size_t> index = IndexOf(name);
    // The pointer goes into skins_, so it must not be kept across a call of Entry that adds a
    // skin.
    return index ? &skins_[*index] : nullptr;
}

// Finds the skin or adds it. Entry only appends, so an index stays good when a later call adds
// more.
size_t SkinCatalog::Entry(WStringView name, bool highResolution) {
    if (const std::optional<size_t> index = IndexOf(name)) {
        return *index;
    }
    skins_.push_back(DefaultSkin(highResolution));
    skins_.back().name.assign(name);
    return skins_.size() - 1;
}

bool ConfineSkinPath(WStringView value, WString& relative) {
    // Stays empty on every refusal, since the result is stored only at the end.
    relative.clear();
    if (value.empty() || value.front() == u'/' || value.front() == u'\\') {
        return false;
    }
    WString confined;
    size_t partStart = 0;
    for (size_t i = 0; i <= value.size(); ++i) {
        // A "/" is supplied past the end so that the last part is checked by the same code as the
        // others. "img\a.png" gives "img/a.png"; "img/", "a//b" and "a/../b" are refused.
        const char16_t c = i < value.size() ? value[i] : u'/';
        // ":" would name a drive, or one of the picture loader's own sources ("smile:N").
        if (c < 0x20 || c == 0x7F || c == u':') {
            return false;
        }
        if (c != u'/' && c != u'\\') {
            continue;
        }
        const WStringView part = value.substr(partStart, i - partStart);
        if (part.empty() || part == u"." || part == u"..") {
            return false;
        }
        if (!confined.empty()) {
            confined.push_back(u'/');
        }
        confined.append(part);
        partStart = i + 1;
    }
    relative = std::move(confined);
    return true;
}

void ReadSkinFile(std::string_view text, WStringView folder, bool highResolution,
                  SkinCatalog& catalog, std::vector<WString>* names) {
    const AString cleaned = WithoutDeclarations(text);
    XmlDocument document;
    Parse(document, cleaned);
    std::vector<XmlRef> elements;
    ChildrenByName(ChildByName(Root(document), "skins"), "skin", elements);
    // Duplicates are looked for from here on, so a name repeated within one file is listed once;
    // names from earlier files are not compared.
    const size_t firstName = names ? names->size() : 0;
    for (const XmlRef element : elements) {
        const WString name = Value(element, "name").value_or(WString());
        const WString base = Value(element, "base").value_or(WString());
        // An index is kept rather than a pointer, as adding the unnamed skin below may move the
        // records.
        const size_t self = catalog.Entry(name, highResolution);
        // A base that is missing (it must come earlier) or is this skin itself means the
        // unnamed skin.
        const Skin* baseSkin = catalog.Find(base);
        size_t from = 0;
        if (baseSkin != nullptr && baseSkin != &catalog.At(self)) {
            from = static_cast<size_t>(baseSkin - catalog.Skins().data());
        } else {
            from = catalog.Entry(u"", highResolution);
        }
        // A named skin met again starts over from its base, so nothing of its first reading
        // remains. A repeated unnamed skin is its own base and builds on its earlier values.
        if (from != self) {
            catalog.At(self) = catalog.At(from);
            catalog.At(self).name = name;
        }
        SkinElementReader(element, folder, highResolution, catalog.At(self)).Run();
        if (names && !name.empty() &&
            std::find(names->begin() + static_cast<std::ptrdiff_t>(firstName), names->end(),
                      name) == names->end()) {
            names->push_back(name);
        }
    }
}

void ReadAllSkins(const std::string& programFolder, bool highResolution, SkinCatalog& catalog,
                  std::vector<WString>* names) {
    // Read first, so that skins on disk can take the built-in ones as their base or replace them
    // by name.
    const std::span<const uint8_t> builtIn = FindResource(ResourceType::Xml, kSkinsResource);
    ReadSkinFile(std::string_view(reinterpret_cast<const char*>(builtIn.data()), builtIn.size()),
                 u"", highResolution, catalog, names);

    std::string home = programFolder;
    // Without a folder the catalog holds the built-in skins only.
    if (home.empty()) {
        return;
    }
    if (home.back() != '/') {
        home.push_back('/');
    }
    std::vector<std::string> folders;
    std::error_code error;
    fs::directory_iterator it(home, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        // A separate error code keeps one unreadable entry from ending the loop.
        std::error_code kindError;
        if (it->is_directory(kindError)) {
            folders.push_back(it->path().filename().string());
        }
    }
    // Directory order is unspecified. Sorting makes the result repeatable, and it settles which
    // bases exist: a skin can build on the built-in file, a folder sorted earlier, or a skin above
    // it in its own file.
    std::sort(folders.begin(), folders.end());
    for (const std::string& name : folders) {
        const std::string folder = home + name + "/";
        AString bytes;
        if (!ReadWholeFile(folder + "skin.xml", bytes, kSkinFileLimit) || bytes.empty()) {
            continue;
        }
        ReadSkinFile(bytes, Utf8ToWide(folder), highResolution, catalog, names);
    }
}

void LoadSkinPictures(Skin& skin) {
    Skin::Icons& icons = skin.icons;
    // A picture added to Skin::Icons must be listed here too, or its image stays null.
    for (SkinPicture* picture : {&icons.xstatus, &icons.unread, &icons.traffic, &icons.buttonLeft,
                                 &icons.buttonRight, &icons.buttonSend, &icons.buttonEnter,
                                 &icons.buttonCheck, &icons.buttonDelete, &icons.icqStatus}) {
        picture->image = nullptr;
        if (!picture->path.empty()) {
            picture->image = LoadFileImage(Utf8ToWide(ResolveInHome(WideToUtf8(picture->path))));
        }
        // Covers both an empty path and a file that did not load.
        if (!picture->image) {
            picture->image = LoadResourceImage(picture->resource);
        }
    }
}

}  // namespace zavrik
