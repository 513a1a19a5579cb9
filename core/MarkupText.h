#pragma once
// Outside text inside Markup. A "<" in text that came from a server, a peer, a file or the
// system would open a tag of its own (bold, a picture fetched from anywhere); the Markup
// convention is to replace it by U+0001 before parsing, and the parser shows U+0001 as "<"
// in the document's text. Every Markup text built from a template and outside values
// (status notes among them) goes through FormatMarkup, so no caller can forget it. Pure
// functions, any thread.

#include <initializer_list>
#include <span>

#include "core/Format.h"
#include "core/Text.h"

namespace zavrik {

// The U+0001 that stands for a neutralised "<".
inline constexpr char16_t kNeutralLess = u'\x01';

// Each "<" becomes U+0001.
WString NeutralMarkup(WStringView text);
// Undoes NeutralMarkup, for a plain-text copy of a Markup text (the log).
WString RestoreNeutralMarkup(WStringView text);

// A Markup text the program built itself (for instance a note already formatted through
// FormatMarkup), passed to FormatMarkup unchanged.
struct OwnMarkup {
    WStringView text;
};

// A FormatMarkup argument: numbers as they are, texts neutralised, OwnMarkup unchanged.
class MarkupArg {
public:
    template <typename T>
    MarkupArg(const T& value) : arg_(value), own_(false) {}
    MarkupArg(const OwnMarkup& markup) : arg_(markup.text), own_(true) {}

    const FormatArg& Arg() const { return arg_; }
    bool Own() const { return own_; }

private:
    FormatArg arg_;
    bool own_;
};

// The wide formatter on a Markup template (from the string table): every text argument
// is neutralised before it is inserted; the template's own tags stay.
WString FormatMarkupList(WStringView format, std::span<const MarkupArg> args);

template <typename... Args>
WString FormatMarkup(WStringView format, const Args&... args) {
    const MarkupArg list[] = {MarkupArg(args)..., MarkupArg(0)};
    return FormatMarkupList(format, std::span<const MarkupArg>(list, sizeof...(Args)));
}

}  // namespace zavrik
