#include <iterator>
#include <string>

#include "core/MarkupText.h"
#include "fuzz/targets/FuzzInput.h"
#include "fuzz/targets/FuzzTargets.h"
#include "markup/ImageSources.h"
#include "media/SmileyPacks.h"
#include "media/Smileys.h"

namespace zavrik::fuzz {
namespace {

constexpr WStringView kPrefix = u"\\home\\u\\pack\\";
constexpr WStringView kPicture = u"<img src=\"fileZoom:";
constexpr WStringView kBuiltIn = u"smile:";

bool SafeInAttribute(WStringView path) {
    for (const char16_t c : path) {
        if (c < 0x20 || c == u'"' || c == u'<' || c == u'>' || c == u'/') {
            return false;
        }
    }
    return true;
}

// Every picture of the pack is a file right inside its folder (the Jimm format's own
// "smiles\N.gif" aside; the built-ins are strip icons) and fits the image source the resolvers
// read.
void CheckPictures(const SmileyTable& table) {
    for (const SmileyPicture& picture : table.Pictures()) {
        ZAVRIK_FUZZ_CHECK(!picture.code.empty());
        if (picture.path.starts_with(kBuiltIn)) {
            continue;
        }
        ZAVRIK_FUZZ_CHECK(picture.path.starts_with(kPrefix));
        ZAVRIK_FUZZ_CHECK(9 + picture.path.size() <= kImageSourceMaxLength);
        WStringView name = WStringView(picture.path).substr(kPrefix.size());
        if (name.starts_with(u"smiles\\")) {
            name.remove_prefix(7);
        }
        ZAVRIK_FUZZ_CHECK(IsConfinedPictureName(name));
    }
}

// The output's tags are the text's own "<br>" and whole picture tags whose source stays in
// the pack folder; nothing of the user's text became a tag.
void CheckMarkup(WStringView text, WStringView out) {
    size_t breaks = 0;
    for (size_t i = out.find(u'<'); i != WStringView::npos; i = out.find(u'<', i + 1)) {
        const WStringView rest = out.substr(i);
        if (rest.starts_with(u"<br>")) {
            ++breaks;
            continue;
        }
        ZAVRIK_FUZZ_CHECK(rest.starts_with(kPicture));
        if (!rest.starts_with(kPicture)) {
            return;
        }
        const WStringView source = rest.substr(kPicture.size());
        const size_t quote = source.find(u'"');
        ZAVRIK_FUZZ_CHECK(quote != WStringView::npos);
        if (quote == WStringView::npos) {
            return;
        }
        const WStringView path = source.substr(0, quote);
        ZAVRIK_FUZZ_CHECK(path.starts_with(kPrefix) || path.starts_with(kBuiltIn));
        ZAVRIK_FUZZ_CHECK(SafeInAttribute(path));
        const WStringView end = source.substr(quote + 1);
        ZAVRIK_FUZZ_CHECK(end.starts_with(u">") || end.starts_with(u"/>"));
    }
    size_t textBreaks = 0;
    for (size_t i = text.find(u"<br>"); i != WStringView::npos; i = text.find(u"<br>", i + 1)) {
        ++textBreaks;
    }
    ZAVRIK_FUZZ_CHECK(breaks == textBreaks);
}

}  // namespace

// The input: a byte choosing the readers (one bit each), the pack file's length (16 bits),
// the pack file, then a message as the chat view hands it over ("<" escaped, line breaks
// as "<br>"). Whatever the pack holds, its pictures stay in its folder, and replacing the
// message's codes adds nothing but picture tags.
int SmileysTarget(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t readers = input.Byte();
    const std::string_view pack = input.Bytes(input.Value<uint16_t>());
    const std::string_view message = input.Rest();

    SmileyTable table;
    using Reader = void (*)(SmileyTable&, WStringView, std::string_view);
    const Reader all[] = {&ReadQipDefinition, &ReadEmoticonMap, &ReadMirandaList, &ReadSmiliesList,
                          &ReadJimmList};
    for (size_t i = 0; i < std::size(all); ++i) {
        if ((readers & (1u << i)) != 0) {
            all[i](table, kPrefix, pack);
        }
    }
    if ((readers & 0x80) != 0) {
        table.AddBuiltIns(true);
    }
    CheckPictures(table);

    WString text;
    for (const char16_t c : NeutralMarkup(Utf8ToWide(message))) {
        if (c == u'\n') {
            text += u"<br>";
        } else {
            text += c;
        }
    }
    const WString out = ReplaceSmileys(table, text);
    CheckMarkup(text, out);
    if (table.Trie().Empty()) {
        ZAVRIK_FUZZ_CHECK(out == text);
    }
    return 0;
}

}  // namespace zavrik::fuzz
