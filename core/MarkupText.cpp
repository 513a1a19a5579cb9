/*
 * Swaps "<" for U+0001 and back, one character for one, so lengths stay the same. FormatMarkupList
 * rebuilds the argument list with neutral wide copies in place of outside texts, then leaves the
 * insertion to the wide FormatList.
 */
#include "core/MarkupText.h"

#include <vector>

namespace zavrik {

WString NeutralMarkup(WStringView text) {
    WString out(text);
    for (char16_t& c : out) {
        if (c == u'<') {
            c = kNeutralLess;
        }
    }
    return out;
}

WString RestoreNeutralMarkup(WStringView text) {
    WString out(text);
    for (char16_t& c : out) {
        if (c == kNeutralLess) {
            c = u'<';
        }
    }
    return out;
}

WString FormatMarkupList(WStringView format, std::span<const MarkupArg> args) {
    // The neutral copies must outlive the argument list that points into them.
    std::vector<WString> texts;
    // Reserving keeps the strings from moving: a reallocation would leave earlier views dangling,
    // above all for short texts stored inside the string object itself.
    texts.reserve(args.size());
    std::vector<FormatArg> list;
    list.reserve(args.size());
    for (const MarkupArg& arg : args) {
        const FormatArg& value = arg.Arg();
        if (arg.Own()) {
            list.push_back(value);
        } else if (value.kind() == FormatArg::Kind::Wide) {
            list.emplace_back(WStringView(texts.emplace_back(NeutralMarkup(value.asWide()))));
        } else if (value.kind() == FormatArg::Kind::Narrow) {
            list.emplace_back(
                WStringView(texts.emplace_back(NeutralMarkup(Utf8ToWide(value.asNarrow())))));
        } else {
            list.push_back(value);
        }
    }
    return FormatList(format, std::span<const FormatArg>(list));
}

}  // namespace zavrik
