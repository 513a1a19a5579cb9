/*
 * Checks that FormatMarkup turns each "<" inside a substituted value into \x01, while tags in the
 * template and in an OwnMarkup value pass through unchanged.
 */
#include "core/MarkupText.h"

#include <gtest/gtest.h>

namespace zavrik {
namespace {

TEST(MarkupText, ValuesAreNeutralisedAndTheTemplateKeepsItsTags) {
    const AString narrow = "<img src='http://evil/'>";
    const WString wide = u"a<b>c";
    struct Case {
        WString got;
        WString expected;
    };
    // One expected text is split after \x01 because "b" is a hex digit: unsplit, "\x01b" would be
    // read as one character, 0x1b.
    const Case cases[] = {
        {FormatMarkup(u"<b>%s</b>", narrow), u"<b>\x01img src='http://evil/'></b>"},
        {FormatMarkup(u"<i>%s</i> %d", wide, 7),
         u"<i>a\x01"
         u"b>c</i> 7"},
        {FormatMarkup(u"%s%s", u"<<", WStringView(u"x<")), u"\x01\x01x\x01"},
        // A note the program built already keeps its own tags.
        {FormatMarkup(u"proxy: %s", OwnMarkup{u"<i>refused</i>"}), u"proxy: <i>refused</i>"},
        {FormatMarkup(u"%u/%x", 5u, 255), u"5/ff"},
        {FormatMarkup(u"no values <br>"), u"no values <br>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected);
    }
    EXPECT_EQ(RestoreNeutralMarkup(NeutralMarkup(u"<a><<")), u"<a><<");
}

}  // namespace
}  // namespace zavrik
