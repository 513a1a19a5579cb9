/*
 * Turns smiley packs in several text formats into entries of one SmileyTable and installs the
 * finished table as the current one. LoadSmileys drives the work: BuildSmileyTable scans each
 * sub-folder of the home folder, then reads the packs named in the settings, and turns to the
 * built-in smileys only when the table is still empty. The readers take a pack's raw bytes and its
 * folder as a Markup prefix, decode the bytes through PackText and end in SmileyTable::AddSmiley.
 * A prefix must have the form that MarkupFolderPrefix produces, otherwise a reader adds nothing.
 * Malformed items and lines are skipped one at a time, so the rest of a pack still counts.
 */
#include "media/SmileyPacks.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Paths.h"
#include "markup/ImageSources.h"
#include "xml/XmlDocument.h"
#include "xml/XmlText.h"

namespace zavrik {

namespace {

namespace fs = std::filesystem;

// Pack files are small; a larger file is no pack.
constexpr size_t kPackReadLimit = size_t{16} << 20;
// Counted by FitsImageSource, while the Format strings of the img tags spell the same text out
// themselves; change them together.
constexpr WStringView kFileZoom = u"fileZoom:";

// Characters that must not reach a path inside Markup: C0 and C1 controls and DEL (they
// are no part of a real file name and U+0001 is the Markup escape), the quote and the
// angle brackets that would end the attribute or the tag.
bool IsUnsafeInMarkupPath(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == u'"' || c == u'<' || c == u'>';
}

// ---- pack text ----

// UTF-16 files (known by their byte-order mark) become UTF-8; a UTF-8 mark is dropped.
AString PackBytes(std::string_view raw) {
    // Plain char may be signed, and then 0xEF would read as a negative number and match no mark.
    const auto byte = [&raw](size_t i) { return static_cast<unsigned char>(raw[i]); };
    if (raw.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        return AString(raw.substr(3));
    }
    if (raw.size() >= 2 &&
        ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        const bool little = byte(0) == 0xFF;
        WString wide;
        wide.reserve(raw.size() / 2);
        // Starts behind the mark; an odd byte left at the end is dropped, as it makes no full
        // unit.
        for (size_t i = 2; i + 1 < raw.size(); i += 2) {
            const unsigned first = byte(i);
            const unsigned second = byte(i + 1);
            // The bytes 3A 00 after an FF FE mark and 00 3A after an FE FF mark both give 0x003A,
            // a colon.
            wide.push_back(
                static_cast<char16_t>(little ? first | (second << 8) : (first << 8) | second));
        }
        return WideToUtf8(wide);
    }
    return AString(raw);
}

// One file is one encoding: UTF-8 when the whole file is valid UTF-8, else Windows-1251.
class PackText {
public:
    // Validity is tested on the converted bytes, so a UTF-16 file is judged by its UTF-8 form and
    // not by its raw bytes.
    explicit PackText(std::string_view raw) : bytes_(PackBytes(raw)), utf8_(IsValidUtf8(bytes_)) {}

    const AString& Bytes() const { return bytes_; }
    // Takes a part of the file, but the choice of encoding was made for the whole of it; a short
    // span that happens to be valid UTF-8 cannot switch the encoding on its own.
    WString Decode(std::string_view bytes) const {
        return utf8_ ? Utf8ToWide(bytes) : FromAnsi(bytes);
    }
    // Character data or an attribute value of an XML file.
    WString DecodeXml(std::string_view bytes) const {
        // Unescaping changes the text in place, so it works on a copy and the caller's span stays
        // as it was.
        AString text(bytes);
        XmlUnescape(text);
        return Decode(text);
    }

private:
    // Must stay declared before utf8_: members are initialised in this order, and utf8_ is
    // computed from bytes_.
    AString bytes_;
    bool utf8_;
};

// Splits wide text into lines at LF; a CR before the LF is dropped.
template <typename Visit>
void ForEachLine(WStringView text, Visit visit) {
    // Empty lines in the middle are visited, but not the empty rest after a final LF: "a\n\nb\n"
    // gives "a", "" and "b". ReadQipDefinition numbers its pictures by these visits, so dropping
    // empty lines here would shift them.
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        const bool last = end == WStringView::npos;
        if (last) {
            end = text.size();
        }
        WStringView line = text.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r') {
            line.remove_suffix(1);
        }
        if (!last || !line.empty()) {
            visit(line);
        }
        if (last) {
            return;
        }
        start = end + 1;
    }
}

WString Trim(WStringView text) {
    return TrimRight(TrimLeft(text));
}

// ---- adding smileys ----

bool FitsImageSource(size_t pathLength) {
    // The limit holds for the whole source, so the 9 characters of "fileZoom:" count along with
    // the path.
    return kFileZoom.size() + pathLength <= kImageSourceMaxLength;
}

// A smiley whose picture is a file in the pack's folder.
void AddFileSmiley(SmileyTable& table, const std::vector<WString>& codes, WStringView mapKey,
                   WStringView prefix, WStringView name) {
    // A source longer than the resolvers read would lose its file name: the code would vanish
    // from the message without a picture. It stays text instead.
    if (codes.empty() || !IsConfinedPictureName(name) ||
        !FitsImageSource(prefix.size() + name.size())) {
        return;
    }
    // No separator is needed: the readers have checked with SafePrefix that the prefix ends in
    // "\".
    const WString path = WString(prefix) + WString(name);
    table.AddSmiley(codes, mapKey, path,
                    Format(WStringView(u"<img src=\"fileZoom:%s%s\">"), prefix, name));
}

// The readers can be called with a prefix that did not come from MarkupFolderPrefix, so its form
// is tested again here. The prefix goes unescaped into the src attribute, and a quote in it would
// end that attribute early.
bool SafePrefix(WStringView prefix) {
    return !prefix.empty() && prefix.back() == u'\\' &&
           std::none_of(prefix.begin(), prefix.end(), IsUnsafeInMarkupPath) &&
           prefix.find(u'/') == WStringView::npos;
}

// ---- XML ----

// Comments are not understood by the document layer (one would take in everything after
// it as its children), so they are blanked out first.
AString WithoutComments(std::string_view text) {
    AString out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find("<!--", at);
        if (open == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, open - at));
        // The search starts behind the opening mark, so the dashes of "<!-->" do not also serve as
        // its end.
        const size_t close = text.find("-->", open + 4);
        if (close == std::string_view::npos) {
            // A comment that is never closed takes the rest of the text with it.
            break;
        }
        // The blank keeps the text on both sides apart: "a<!--x-->b" becomes "a b", not "ab".
        out.push_back(' ');
        at = close + 3;
    }
    return out;
}

// The node's text may go on after the name with attributes, so the name must be followed by a
// blank, a control character, "/", ">" or the end. Thus "text" matches "text id=1" but not
// "textual". The cast keeps bytes above 127 from counting as blanks where char is signed.
bool IsNamed(XmlRef ref, std::string_view name) {
    const std::string_view text = NodeText(ref).View();
    return ref.document->IsElement(ref.index) && text.starts_with(name) &&
           (text.size() == name.size() || static_cast<unsigned char>(text[name.size()]) <= 32 ||
            text[name.size()] == '/' || text[name.size()] == '>');
}

// The first element of that name at any depth: a declaration, a DOCTYPE or a stray tag
// before it nests it deeper than its format says.
XmlRef FindElement(const XmlDocument& document, std::string_view name) {
    // Node 0 is passed over; HasDeclaration relies on it being the parent of the top-level nodes.
    // When nothing matches, the result is a null reference, which the caller must test with
    // IsNull.
    for (uint32_t i = 1; i < document.Count(); ++i) {
        const XmlRef ref{i, &document};
        if (IsNamed(ref, name)) {
            return ref;
        }
    }
    return {};
}

// Only a declaration at the top level counts, unlike FindElement, which accepts any depth.
bool HasDeclaration(const XmlDocument& document) {
    for (uint32_t i = 1; i < document.Count(); ++i) {
        if (document.Node(i).parent == 0 && IsNamed({i, &document}, "?xml")) {
            return true;
        }
    }
    return false;
}

// The picture file of an item's `file` attribute, relative to the pack folder.
using PictureNamer = WString (*)(WStringView prefix, WString name);

// Has the prefix parameter only to fit PictureNamer; the name is not looked up on disk.
WString AsGiven(WStringView, WString name) {
    return name;
}

// The emoticon map names NAME.gif; today's themes ship PNG pictures instead, named as given
// or NAME.png. The first of the three that exists in the folder; NAME.gif when none does.
WString EmoticonPicture(WStringView prefix, WString name) {
    WString gif = name + u".gif";
    // A name that would leave the folder is refused later; it is not even looked for.
    if (!IsConfinedPictureName(name)) {
        return gif;
    }
    // The prefix is written with "\" for Markup, while the file system needs "/".
    WString folder(prefix);
    std::replace(folder.begin(), folder.end(), u'\\', u'/');
    WString png = name + u".png";
    // With only smile.png in the folder, the name "smile" is tried as smile.gif, then smile, then
    // smile.png, and the last is returned. The name "smile.png" is found at the second try.
    for (WString* candidate : {&gif, &name, &png}) {
        std::error_code error;
        // With the error code, a file that cannot be examined counts as absent instead of
        // throwing.
        if (fs::is_regular_file(WideToUtf8(folder + *candidate), error)) {
            return std::move(*candidate);
        }
    }
    return gif;
}

// The XML formats: in each item element with a `file` attribute, the code elements' texts.
void ReadXmlPack(SmileyTable& table, WStringView prefix, std::string_view bytes,
                 bool needsDeclaration, std::string_view listName, std::string_view itemName,
                 std::string_view codeName, PictureNamer pictureName) {
    if (!SafePrefix(prefix)) {
        return;
    }
    const PackText pack(bytes);
    const AString text = WithoutComments(pack.Bytes());
    XmlDocument document;
    Parse(document, text);
    // Checked before the list is looked for, so a file without its declaration adds nothing even
    // when the list is there.
    if (needsDeclaration && !HasDeclaration(document)) {
        return;
    }
    const XmlRef list = FindElement(document, listName);
    if (IsNull(list)) {
        return;
    }
    std::vector<XmlRef> items;
    ChildrenByName(list, itemName, items);
    std::vector<XmlRef> codeElements;
    std::vector<WString> codes;
    for (const XmlRef& item : items) {
        const XmlSpan file = Attribute(item, "file");
        if (IsNull(file)) {
            continue;
        }
        // Both vectors are reused for speed and must be emptied for each item, or an item would
        // inherit the codes of the one before.
        codeElements.clear();
        ChildrenByName(item, codeName, codeElements);
        codes.clear();
        for (const XmlRef& element : codeElements) {
            const XmlSpan code = FirstText(element);
            if (!IsNull(code)) {
                WString decoded = pack.DecodeXml(code.View());
                if (!decoded.empty()) {
                    codes.push_back(std::move(decoded));
                }
            }
        }
        // The picture name is worked out only for an item with at least one code, which spares
        // EmoticonPicture its look at the disk for the others.
        if (!codes.empty()) {
            AddFileSmiley(table, codes, {}, prefix,
                          pictureName(prefix, pack.DecodeXml(file.View())));
        }
    }
}

// Expects bytes that went through PackText: a byte-order mark in front, or UTF-16, would hide the
// declaration.
bool LooksLikeXml(std::string_view bytes) {
    const size_t first = bytes.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && bytes.substr(first).starts_with("<?xml");
}

// ---- loading ----

AString ReadPack(const std::string& path) {
    // A failed read gives empty bytes, and whatever was read before the failure is discarded.
    // ReadConfiguredPack tests for that; the line readers find no lines in it.
    AString bytes;
    if (!ReadWholeFile(path, bytes, kPackReadLimit)) {
        bytes.clear();
    }
    return bytes;
}

// Folds A to Z only and ignores the locale, so the bytes of other letters must match exactly.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal here takes no end for b and would read past
    // it.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// The name must be longer than the suffix: a file called just ".xml" does not match.
bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
    return name.size() > suffix.size() &&
           EqualsNoCase(name.substr(name.size() - suffix.size()), suffix);
}

// Packs made on Windows spell their file names in any case.
const std::string* FindNoCase(const std::vector<std::string>& names, std::string_view wanted) {
    // An exact spelling wins wherever it stands in the list; otherwise the first match without
    // regard to case is taken. The result points into names and lives only as long as that vector
    // is unchanged.
    const std::string* found = nullptr;
    for (const std::string& name : names) {
        if (name == wanted) {
            return &name;
        }
        if (found == nullptr && EqualsNoCase(name, wanted)) {
            found = &name;
        }
    }
    return found;
}

// Directory listings come in no particular order; sorted, the order in which packs
// override each other does not change from one start to the next.
std::vector<std::string> SortedEntries(const fs::path& folder, bool folders) {
    std::vector<std::string> names;
    std::error_code error;
    // An error in opening or advancing ends the loop and keeps the names gathered so far. An entry
    // whose type cannot be read has its own error code, so it is left out without ending the
    // listing.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        const bool isFolder = it->is_directory(typeError);
        const bool isFile = !isFolder && it->is_regular_file(typeError);
        if (folders ? isFolder : isFile) {
            names.push_back(it->path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The folder must end in "/", both for MarkupFolderPrefix and because file names are appended to
// it directly. A folder whose path cannot be written in Markup is skipped whole.
void ScanFolder(SmileyTable& table, const std::string& folder) {
    WString prefix;
    if (!MarkupFolderPrefix(folder, prefix)) {
        return;
    }
    const std::vector<std::string> names = SortedEntries(folder, false);
    // Each call is a full pass over the sorted names, so packs are ordered by format first and by
    // name second. With a.xml, b.asl and c.xml, the emoticon maps of a and c come first, then b,
    // then the smilies lists of a and c.
    auto readEach = [&](std::string_view suffix, auto reader) {
        for (const std::string& name : names) {
            if (EndsWithNoCase(name, suffix)) {
                reader(table, prefix, ReadPack(folder + name));
            }
        }
    };
    if (const std::string* qip = FindNoCase(names, "_define.ini")) {
        ReadQipDefinition(table, prefix, ReadPack(folder + *qip));
    }
    readEach(".xml", ReadEmoticonMap);
    readEach(".asl", ReadMirandaList);
    // The XML files are read a second time because two formats share the suffix; each reader
    // leaves a file alone when its own list element is not in it.
    readEach(".xml", ReadSmiliesList);
    if (const std::string* jimm = FindNoCase(names, "smiles.txt")) {
        ReadJimmList(table, prefix, ReadPack(folder + *jimm));
    }
}

void ReadConfiguredPack(SmileyTable& table, const KeyValue& entry) {
    WString path = entry.value;
    // A value without any separator names no folder and is skipped, which covers an empty value
    // too.
    if (path.find_first_of(u"/\\") == WString::npos) {
        return;
    }
    std::replace(path.begin(), path.end(), u'\\', u'/');
    const std::string file = ResolveInHome(WideToUtf8(path));
    const AString bytes = ReadPack(file);
    const size_t slash = file.rfind('/');
    if (bytes.empty() || slash == std::string::npos) {
        return;
    }
    WString prefix;
    // The slash itself is kept in the folder part, since MarkupFolderPrefix refuses a folder
    // without it.
    if (!MarkupFolderPrefix(std::string_view(file).substr(0, slash + 1), prefix)) {
        return;
    }
    const WString& type = entry.key;
    // Both formats are tried for this type: ReadQipDefinition turns away text that starts with an
    // XML declaration, and ReadEmoticonMap needs its map element. The type is compared
    // case-sensitively, and an unknown one adds nothing.
    if (type == u"qip") {
        ReadQipDefinition(table, prefix, bytes);
        ReadEmoticonMap(table, prefix, bytes);
    } else if (type == u"miranda") {
        ReadMirandaList(table, prefix, bytes);
    } else if (type == u"inlux") {
        ReadSmiliesList(table, prefix, bytes);
    } else if (type == u"jimm") {
        ReadJimmList(table, prefix, bytes);
    }
}

}  // namespace

// Accepts a single file name only, so that joined to a folder prefix it stays in that folder.
// "..\a.gif" is refused for its separator, while "a..gif" passes, as dots inside a name do no
// harm.
bool IsConfinedPictureName(WStringView name) {
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(u"/\\") == WStringView::npos &&
           std::none_of(name.begin(), name.end(), IsUnsafeInMarkupPath);
}

bool MarkupFolderPrefix(std::string_view folder, WString& prefix) {
    // Cleared first, so the prefix is empty whenever the result is false.
    prefix.clear();
    // A "\" in the folder is refused because it could not be told from a separator once "/" is
    // turned into "\" below.
    if (folder.empty() || folder.back() != '/' || !IsValidUtf8(folder) ||
        folder.find('\\') != std::string_view::npos) {
        return false;
    }
    WString wide = Utf8ToWide(folder);
    if (std::any_of(wide.begin(), wide.end(), IsUnsafeInMarkupPath)) {
        return false;
    }
    std::replace(wide.begin(), wide.end(), u'/', u'\\');
    prefix = std::move(wide);
    return true;
}

void ReadQipDefinition(SmileyTable& table, WStringView prefix, std::string_view bytes) {
    // Decoded before the test for XML, which needs the text without its byte-order mark.
    const PackText pack(bytes);
    // The "qip" type reads its file both ways; an XML file is no line list.
    if (!SafePrefix(prefix) || LooksLikeXml(pack.Bytes())) {
        return;
    }
    const WString text = pack.Decode(pack.Bytes());
    size_t number = 0;
    std::vector<WString> codes;
    ForEachLine(text, [&](WStringView line) {
        const WString trimmed = TrimRight(line);
        codes.clear();
        // An empty piece between commas adds no code: ":), ,:-)" gives ":)" and ":-)".
        for (size_t start = 0; start <= trimmed.size();) {
            size_t comma = trimmed.find(u',', start);
            if (comma == WString::npos) {
                comma = trimmed.size();
            }
            WString code = Trim(WStringView(trimmed).substr(start, comma - start));
            if (!code.empty()) {
                codes.push_back(std::move(code));
            }
            start = comma + 1;
        }
        const WString name = {static_cast<char16_t>((u'a' + number / 26) & 0xFFFF),
                              static_cast<char16_t>(u'a' + number % 26)};
        AddFileSmiley(table, codes, {}, prefix, name + u".gif");
        // Lines without codes are counted too; skipping them would give every later line the wrong
        // picture.
        ++number;
    });
}

void ReadEmoticonMap(SmileyTable& table, WStringView prefix, std::string_view bytes) {
    ReadXmlPack(table, prefix, bytes, false, "messaging-emoticon-map", "emoticon", "string",
                &EmoticonPicture);
}

void ReadSmiliesList(SmileyTable& table, WStringView prefix, std::string_view bytes) {
    ReadXmlPack(table, prefix, bytes, true, "smilies", "smile", "text", &AsGiven);
}

void ReadMirandaList(SmileyTable& table, WStringView prefix, std::string_view bytes) {
    if (!SafePrefix(prefix)) {
        return;
    }
    const PackText pack(bytes);
    const WString text = pack.Decode(pack.Bytes());
    std::vector<WString> codes;
    ForEachLine(text, [&](WStringView line) {
        const size_t equals = line.find(u'=');
        // The key must start the line and match in case; blanks are allowed only between it and
        // the "=".
        if (equals == WStringView::npos || TrimRight(line.substr(0, equals)) != u"Smiley") {
            return;
        }
        const WString value = TrimLeft(line.substr(equals + 1));
        // The line needs three quoted parts, so six quotes, and whatever stands between the parts
        // is ignored. From Smiley = "happy.gif", ":) :-)", "Happy" come the file happy.gif, the
        // codes ":)" and ":-)", and the map key Happy.
        size_t quotes[6];
        size_t from = 0;
        for (size_t& quote : quotes) {
            quote = value.find(u'"', from);
            if (quote == WString::npos) {
                // Leaves only the visitor, so a line with too few quotes is skipped and reading
                // goes on with the next.
                return;
            }
            from = quote + 1;
        }
        // Takes the index of an opening quote, so 0, 2 or 4. The result is a view into value and
        // must not outlive it.
        auto between = [&value, &quotes](int first) {
            const size_t begin = quotes[first] + 1;
            return WStringView(value).substr(begin, quotes[first + 1] - begin);
        };
        const WStringView file = between(0);
        const WStringView list = between(2);
        const WStringView key = between(4);
        codes.clear();
        for (size_t start = 0; start <= list.size();) {
            size_t space = list.find(u' ', start);
            const bool last = space == WStringView::npos;
            if (last) {
                space = list.size();
            }
            WString code(list.substr(start, space - start));
            if (last) {
                code = Trim(code);
            }
            // Several blanks in a row produce empty pieces, which are no codes.
            if (!code.empty()) {
                codes.push_back(std::move(code));
            }
            start = space + 1;
        }
        AddFileSmiley(table, codes, key, prefix, file);
    });
}

void ReadJimmList(SmileyTable& table, WStringView prefix, std::string_view bytes) {
    if (!SafePrefix(prefix)) {
        return;
    }
    const PackText pack(bytes);
    const WString text = pack.Decode(pack.Bytes());
    int number = 0;
    std::vector<WString> codes;
    ForEachLine(text, [&](WStringView rawLine) {
        const WString line = TrimRight(rawLine);
        // Only lines that open with a quoted name describe a smiley; others are skipped without
        // being counted.
        if (line.empty() || line.front() != u'"') {
            return;
        }
        const size_t close = line.find(u'"', 1);
        if (close == WString::npos) {
            return;
        }
        // Counted before the codes are read, so a quoted line without codes still uses up its
        // picture number. Numbers start at 1: if "smile" :), :-) is the first such line, its two
        // codes get smiles\1.gif.
        ++number;
        codes.clear();
        size_t at = close + 1;
        for (;;) {
            while (at < line.size() && (line[at] == u' ' || line[at] == u'\t')) {
                ++at;
            }
            if (at == line.size()) {
                break;
            }
            size_t comma = line.find(u',', at);
            if (comma == WString::npos) {
                comma = line.size();
            }
            // An empty code ends the list: from ":),,;)" only ":)" is taken.
            if (comma == at) {
                break;
            }
            codes.push_back(line.substr(at, comma - at));
            if (comma == line.size()) {
                break;
            }
            at = comma + 1;
        }
        // The picture lies in a sub-folder, and IsConfinedPictureName would refuse the "\" in its
        // name. So the entry is added here without AddFileSmiley, and the length has to be checked
        // here as well.
        const WString path = Format(WStringView(u"%ssmiles\\%d.gif"), prefix, number);
        if (!codes.empty() && FitsImageSource(path.size())) {
            table.AddSmiley(codes, {}, path,
                            Format(WStringView(u"<img src=\"fileZoom:%s\"/>"), path));
        }
    });
}

std::shared_ptr<SmileyTable> BuildSmileyTable(const std::string& home,
                                              const std::vector<KeyValue>& packs,
                                              std::vector<KeyValue> menu) {
    auto table = std::make_shared<SmileyTable>();
    if (!home.empty()) {
        // ScanFolder and the names joined below need the closing slash. With an empty home only
        // the configured packs are read.
        const std::string folder = home.back() == '/' ? home : home + "/";
        for (const std::string& name : SortedEntries(folder, true)) {
            ScanFolder(*table, folder + name + "/");
        }
    }
    // Configured packs come after the scanned folders, so their entries are added to a table that
    // already holds those.
    for (const KeyValue& entry : packs) {
        ReadConfiguredPack(*table, entry);
    }
    // Both flags must be worked out before the calls below: SetMenu takes the menu's contents
    // away, and AddBuiltIns fills the table. A menu of the user's own is kept even when the
    // smileys are the built-in ones.
    const bool builtIns = table->Trie().Empty();
    const bool builtInMenu = builtIns && menu.empty();
    table->SetMenu(std::move(menu));
    if (builtIns) {
        table->AddBuiltIns(builtInMenu);
    }
    return table;
}

void LoadSmileys(Settings& settings) {
    // With the built-in menu the settings' menu list holds our own names, not the user's.
    const bool hadBuiltInMenu = settings.BuiltInSmileyMenu();
    // Left empty in the built-in case, so that BuildSmileyTable decides afresh whether the
    // built-in menu applies.
    std::vector<KeyValue> menu;
    if (!hadBuiltInMenu) {
        menu = settings.SmileyMenu();
    }
    std::shared_ptr<SmileyTable> table =
        BuildSmileyTable(HomeFolder(), settings.SmileyPacks(), std::move(menu));
    settings.SetNoSmileyPack(table->BuiltIn());
    settings.SetBuiltInSmileyMenu(table->BuiltInMenu());
    if (table->BuiltInMenu()) {
        settings.SetSmileyMenu(table->Menu());
    } else if (hadBuiltInMenu) {
        // Packs have replaced the built-in smileys since the last load; the old built-in names are
        // removed, or the next load would take them for the user's own menu.
        settings.SetSmileyMenu({});
    }
    // Comes last because the move gives the table away, and the settings above are still read from
    // it.
    SetCurrentSmileys(std::move(table));
}

// Gives Settings a pointer to LoadSmileys, so that the loading can be started from there.
void InstallSmileyLoader() {
    Settings::SetSmileyLoader(&LoadSmileys);
}

}  // namespace zavrik
