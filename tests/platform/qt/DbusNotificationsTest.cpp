// The pop-up's texts as a notification server takes them: plain text from the pop-up's
// escaped texts, and body markup for servers that announce it.

#include <gtest/gtest.h>

#include "platform/qt/DbusNotifications.h"

namespace zavrik::platform {
namespace {

TEST(DbusNotificationsTextTest, PlainTextOfPopupTexts) {
    struct Case {
        const char* what;
        WString markup;
        WString plain;
    };
    const Case cases[] = {
        {"entities", u"ICQ: Ann &lt;&amp;&gt; (555)", u"ICQ: Ann <&> (555)"},
        {"quotes", u"&quot;x&quot; &apos;y&apos;", u"\"x\" 'y'"},
        {"escaped entity stays one level", u"&amp;lt;", u"&lt;"},
        {"unknown entity kept", u"a &nbsp; &#60; &", u"a &nbsp; &#60; &"},
        {"tags dropped, br breaks", u"<b>bold</b><br>next<BR/>last", u"bold\nnext\nlast"},
        {"neutralised less-than",
         u"a \x01"
         u"b> c",
         u"a <b> c"},
        {"CR LF", u"Привет\r\nмир", u"Привет\nмир"},
        {"unfinished tag", u"text <b", u"text "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PopupPlainText(c.markup), c.plain);
    }
}

TEST(DbusNotificationsTextTest, BodyMarkupEscapesWhatMarkupReads) {
    EXPECT_EQ(NotificationBodyMarkup(u"<b>&\"'</b>"), u"&lt;b&gt;&amp;\"'&lt;/b&gt;");
    EXPECT_EQ(NotificationBodyMarkup(PopupPlainText(u"1 &lt; 2")), u"1 &lt; 2");
}

}  // namespace
}  // namespace zavrik::platform
