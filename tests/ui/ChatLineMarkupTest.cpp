/*
 * Checks how a chat record and a contact's information line become markup, and what that markup
 * then draws. Most tests pass the time and the smiley table in; one uses the short form, which
 * takes them from the installed clock, the settings and the current table. The marker U+0001
 * stands in the expected markup for a "<" that is text and not the start of a tag. Drawn goes a
 * step further and reads the runs back from a recording device context.
 */
#include "ui/ChatLineMarkup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Clock.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "markup/MarkupDocument.h"
#include "media/Smileys.h"
#include "platform/headless/FixedFontCache.h"
#include "platform/headless/RecordingDeviceContext.h"

namespace zavrik {
namespace {

// 9 December 2025, 12:00.
constexpr double kNow = 46000.5;
// Times are counted in days, so an hour is a 24th and the .5 in kNow is noon.
constexpr double kHour = 1.0 / 24;

std::shared_ptr<SmileyTable> Smileys() {
    auto table = std::make_shared<SmileyTable>();
    table->InsertCode(u":)", u"<img src=\"smile:0\">");
    // This code starts with "<", so it is recognised only if codes are looked up before that
    // character is made harmless.
    table->InsertCode(u"<3", u"<img src=\"smile:5\">");
    return table;
}

TEST(ChatLineMarkupTest, LinesOfEveryKind) {
    struct Case {
        const char* name;
        uint32_t type;
        double age;  // days before now
        bool delivered;
        AString text;
        bool smileys;
        WString markup;
    };
    // Some literals are split after \x01 because a following b or 3 is a hex digit and would be
    // read as part of the escape. Note that a tab becomes a line break here, but a blank in an
    // information line.
    const std::vector<Case> cases = {
        {"an hour ago", kMessageIncoming, kHour, true, "hi", false, u"<b>11:00</b> hi"},
        {"just under a day", kMessageIncoming, 23.5 * kHour, true, "hi", false, u"<b>12:30</b> hi"},
        {"yesterday", kMessageIncoming, 25 * kHour, true, "hi", false, u"<b>08.12 11:00</b> hi"},
        {"on its way", kMessageOutgoing, kHour, false, "hi", false, u"<b>[.....]</b> hi"},
        {"delivered", kMessageOutgoing, kHour, true, "hi", false, u"<b>11:00</b> hi"},
        // Only outgoing messages wait for delivery.
        {"incoming unmarked", kMessageIncoming, kHour, false, "hi", false, u"<b>11:00</b> hi"},
        {"service", kMessageService, kHour, true, "joined", false,
         u"<b>11:00</b> <u><b>joined</b></u>"},
        {"link", kMessageLink, kHour, true, "x", false, u"<b>11:00</b> x"},
        {"tags are text", kMessageIncoming, kHour, true, "a <b>b</b> <img src=\"x\">", false,
         u"<b>11:00</b> a \x01"
         u"b>b\x01/b> \x01img src=\"x\">"},
        {"line breaks", kMessageIncoming, kHour, true, "a\tb\r\nc\nd", false,
         u"<b>11:00</b> a<br>b<br>c<br>d"},
        // A lone CR and other control characters are blanks; so is a U+0001 of the text's
        // own, which would otherwise come out as "<".
        {"control characters", kMessageIncoming, kHour, true,
         "a\rb\x01"
         "c\x1f"
         "d",
         false, u"<b>11:00</b> a b c d"},
        {"smileys", kMessageIncoming, kHour, true, "ok :) <3", true,
         u"<b>11:00</b> ok <img src=\"smile:0\"> <img src=\"smile:5\">"},
        {"no smileys", kMessageIncoming, kHour, true, "ok :) <3", false,
         u"<b>11:00</b> ok :) \x01"
         u"3"},
        {"smiley in a service line", kMessageService, kHour, true, ":)", true,
         u"<b>11:00</b> <u><b><img src=\"smile:0\"></b></u>"},
        {"utf-8", kMessageIncoming, kHour, true, "Привет", false, u"<b>11:00</b> Привет"},
    };
    const std::shared_ptr<SmileyTable> table = Smileys();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MessageRecord record(c.type, kNow - c.age, c.text, c.delivered);
        // Both sides are turned into UTF-8 so that a failure prints readable text.
        EXPECT_EQ(WideToUtf8(ChatLineMarkup(record, kNow, c.smileys ? table.get() : nullptr)),
                  WideToUtf8(c.markup));
    }
}

// Changes the clock, settings and smiley table that the short form reads, so the end of the test
// has to put them back.
TEST(ChatLineMarkupTest, TheShortFormFollowsTheSettingAndTheClock) {
    FakeClock clock(kNow);
    InstallClock(&clock);
    GetSettings().ResetDefaults();
    SetCurrentSmileys(Smileys());
    const MessageRecord record(kMessageIncoming, kNow - 2 * kHour, ":)", true);
    GetSettings().Set(Setting::smiles, 1);
    EXPECT_EQ(ChatLineMarkup(record), u"<b>10:00</b> <img src=\"smile:0\">");
    GetSettings().Set(Setting::smiles, 0);
    EXPECT_EQ(ChatLineMarkup(record), u"<b>10:00</b> :)");
    // A day later the 10:00 record is 26 hours old and gets its date.
    clock.Set(kNow + 1);
    EXPECT_EQ(ChatLineMarkup(record), u"<b>09.12 10:00</b> :)");
    SetCurrentSmileys(nullptr);
    GetSettings().ResetDefaults();
    // The clock is a local object and must be uninstalled before it goes out of scope.
    InstallClock(nullptr);
}

// What a document of the line draws: each run of text with whether it is bold or underlined.
std::vector<std::string> Drawn(WStringView markup) {
    platform::FixedFontCache fonts;
    // The expected runs rely on this width: a wrapped line would be drawn as several runs.
    platform::RecordingDeviceContext dc({400, 100}, fonts);
    MarkupDocument document;
    document.SetText(markup);
    document.Draw(dc, {0, 0, 400, 100});
    // Lines read: text "TEXT" at ... font FACE SIZE[ bold][ italic][ underline]...
    // (parsed by hand: std::regex draws a false warning from GCC at -O1).
    std::vector<std::string> runs;
    for (const std::string& call : dc.Calls()) {
        const std::string_view line(call);
        // Takes the last match, since the drawn text may itself contain a quote followed by " at
        // ".
        const size_t end = line.rfind("\" at ");
        if (!line.starts_with("text \"") || end == std::string_view::npos || end < 5) {
            continue;
        }
        const size_t font = line.find(" font ", end);
        if (font == std::string_view::npos) {
            continue;
        }
        // Skip the face and the size, then read the style words in their order.
        size_t at = font + 6;
        // In "font Arial 15 bold" the first step stops at the blank before 15 and the second at
        // the one before bold. This needs a face name without blanks.
        for (int skip = 0; skip < 2 && at != std::string_view::npos; ++skip) {
            at = line.find(' ', at + 1);
        }
        std::string_view styles = at == std::string_view::npos ? "" : line.substr(at);
        bool bold = false;
        bool underline = false;
        // Styles come in a fixed order, so each one found is cut off to bring the next to the
        // front.
        if (styles.starts_with(" bold")) {
            bold = true;
            styles.remove_prefix(5);
        }
        // Italic is passed over and not reported; left in place, it would hide the underline
        // behind it.
        if (styles.starts_with(" italic")) {
            styles.remove_prefix(7);
        }
        underline = styles.starts_with(" underline");
        runs.push_back(std::string(line.substr(6, end - 6)) + (bold ? " [b]" : "") +
                       (underline ? " [u]" : ""));
    }
    return runs;
}

TEST(ChatLineMarkupTest, AMessageShowsExactlyItsCharacters) {
    const AString text = "a <b>b</b> <u>c <br> & <font color=\"#f00\"> \\ / >";
    const MessageRecord record(kMessageIncoming, kNow - kHour, text, true);
    MarkupDocument document;
    document.SetText(ChatLineMarkup(record, kNow, nullptr));
    // Text() gives the marker back as "<", so the whole message reads as it was written.
    EXPECT_EQ(WideToUtf8(document.Text()), "<b>11:00</b> " + text);
    // Only the time is bold; the text is drawn as it is, in the plain font.
    EXPECT_EQ(Drawn(ChatLineMarkup(record, kNow, nullptr)),
              (std::vector<std::string>{"11:00 [b]", " " + text}));

    const MessageRecord service(kMessageService, kNow - kHour, "<i>x</i>", true);
    // The blank after the time is a plain run of its own, because both neighbours have other
    // styles.
    EXPECT_EQ(Drawn(ChatLineMarkup(service, kNow, nullptr)),
              (std::vector<std::string>{"11:00 [b]", " ", "<i>x</i> [b] [u]"}));
}

// With escape on, a value's "<" is neutralised; with it off, the caller's markup goes through. An
// empty value adds nothing, not even the label.
TEST(ChatLineMarkupTest, InformationLines) {
    struct Case {
        const char* name;
        WString value;
        bool escape;
        WString appended;
    };
    // Taken from the string table, so the test does not depend on the label's wording.
    const WString label = GetString(76);
    const std::vector<Case> cases = {
        {"empty", u"", true, u""},
        {"plain", u"Ivan", true, u"<b>" + label + u":</b> Ivan<br>"},
        {"outside text", u"<b>x</b>", true,
         u"<b>" + label +
             u":</b> \x01"
             u"b>x\x01/b><br>"},
        {"own markup", u"<b>x</b>", false, u"<b>" + label + u":</b> <b>x</b><br>"},
        {"lines", u"a\r\nb\tc\x01", true, u"<b>" + label + u":</b> a<br>b c <br>"},
        {"neutral already",
         u"\x01"
         u"b>",
         false,
         u"<b>" + label +
             u":</b> \x01"
             u"b><br>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text already there shows that InfoLine appends and does not overwrite.
        WString out = u"before";
        InfoLine(out, 76, c.value, c.escape);
        EXPECT_EQ(WideToUtf8(out), WideToUtf8(u"before" + c.appended));
    }
}

}  // namespace
}  // namespace zavrik
