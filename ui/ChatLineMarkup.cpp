#include "ui/ChatLineMarkup.h"

#include "core/Clock.h"
#include "core/DateFormat.h"
#include "core/MarkupText.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "media/Smileys.h"

namespace zavrik {
namespace {

constexpr WStringView kLineBreak = u"<br>";

// Outside text as Markup that draws exactly these characters: a U+0001 of its own would
// come out as "<", so it goes (with every control character) as a blank before the "<"
// become U+0001. A line feed (in chat lines a tab too) breaks the line; the CR of a CR LF
// belongs to the break.
WString NeutralText(WStringView text, bool escape, bool tabBreaks) {
    WString out;
    out.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\n' || (c == u'\t' && tabBreaks)) {
            out += kLineBreak;
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            continue;
        } else if (c == u'<' && escape) {
            out += kNeutralLess;
        } else if (c == kNeutralLess && !escape) {
            out += c;
        } else if (c < 32) {
            out += u' ';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

WString ChatLineMarkup(const MessageRecord& record, double now, const SmileyTable* smileys) {
    WString text = NeutralText(Utf8ToWide(record.Text()), true, true);
    if (smileys != nullptr) {
        text = ReplaceSmileys(*smileys, text);
    }
    WString time;
    if (record.Type() == kMessageOutgoing && !record.Delivered()) {
        time = u"[.....]";  // on its way
    } else {
        time = FormatDate(now - record.Time() < 1.0 ? u"%H:%M" : u"%d.%m %H:%M", record.Time());
    }
    WString out;
    out.reserve(text.size() + time.size() + 24);
    out += u"<b>";
    out += time;
    out += u"</b> ";
    if (record.Type() == kMessageService) {
        out += u"<u><b>";
        out += text;
        out += u"</b></u>";
    } else {
        out += text;
    }
    return out;
}

WString ChatLineMarkup(const MessageRecord& record) {
    std::shared_ptr<const SmileyTable> smileys;
    if (GetSettings().IsOn(Setting::smiles)) {
        smileys = CurrentSmileys();
    }
    return ChatLineMarkup(record, NowOle(), smileys.get());
}

void InfoLine(WString& out, uint16_t label, WStringView value, bool escape) {
    if (value.empty()) {
        return;
    }
    out += u"<b>";
    out += GetStringView(label);
    out += u":</b> ";
    out += NeutralText(value, escape, false);
    out += kLineBreak;
}

}  // namespace zavrik
