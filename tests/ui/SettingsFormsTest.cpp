/*
 * Runs the same checks over several settings forms: proxy, status text, extended status text and
 * the antispam question. Each form is described by how it is made and which settings it starts
 * from, and the tests always prepare the settings before opening it, because the form loads its
 * fields from them. Typed text is then either saved, written to settings.txt and read back, or
 * refused with a reason in the hint and nothing changed. Several inputs contain line breaks and
 * section headers, since the file is built from lines and a text must not be able to start a
 * section.
 */
#include "ui/SettingsForms.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Commands.h"
#include "core/Paths.h"
#include "tests/ui/FormTestSupport.h"

namespace zavrik::ui {
namespace {

// One form: how it is made and what settings it starts from.
struct FormCase {
    // Also names the case in the trace of a failing check.
    const char* name;
    std::function<std::unique_ptr<View>(Frame*)> make;
    // Applied after the settings are reset to their defaults and before make is called.
    std::function<void(Settings&)> prepare;
};

// Type 4 matters later: with it the host field may not be empty, while type 0 allows that.
const FormCase kProxy{"proxy", MakeProxyForm, [](Settings& s) {
                          s.SetProxy({u"proxy.local:3128", 4, u"user", u"old-pw"});
                      }};
const FormCase kStatus{"status", [](Frame* f) { return MakeStatusTextForm(f, 2); },
                       [](Settings& s) { s.SetStatusText(2, u"ушёл\r\nскоро буду"); }};
// The form counts from 1 and the setter from 0, so form 3 belongs to text 2. The stored text
// starts with a TAB, which means an empty title: the form then shows the built-in one, with the
// words after the TAB as the description.
const FormCase kXStatus{"xstatus", [](Frame* f) { return MakeXStatusTextForm(f, 3); },
                        [](Settings& s) { s.SetXStatusText(2, u"\tустал очень"); }};
// Changes nothing, so the form starts from the default question and answer.
const FormCase kAntispam{"antispam", MakeAntispamForm, [](Settings&) {}};

class SettingsFormsTest : public test::FormFixture {
protected:
    // The frame owns the form afterwards, and form_ points to the one opened last. It is set to
    // nullptr if the view is not a FieldForm.
    FieldForm* Open(const FormCase& c) {
        std::unique_ptr<View> view = c.make(&frame_);
        auto* form = dynamic_cast<FieldForm*>(view.get());
        EXPECT_NE(form, nullptr);
        if (form != nullptr) {
            form->UseSkin(test::FormSkin());
        }
        frame_.SetCurrentView(std::move(view), false);
        form_ = form;
        return form;
    }
    std::vector<WString> Texts() const {
        std::vector<WString> texts;
        for (size_t i = 0; i < form_->FieldCount(); ++i) {
            texts.push_back(form_->FieldText(i));
        }
        return texts;
    }
    // As the user types: the editor's text changes and the form hears of it.
    void Type(size_t field, const WString& text) {
        window_.Editor(form_->FieldEditor(field)->Id())->SetText(text);
    }
    // Shows the file as last written, so GetSettings().Save() has to come first.
    std::string SettingsFile() const {
        return zavrik::test::ReadTextFile(DataFolder() + "settings.txt");
    }

    FieldForm* form_ = nullptr;
};

TEST_F(SettingsFormsTest, FieldsLoadFromSettingsAndSaveToSettingsTxt) {
    struct Case {
        FormCase form;
        std::vector<WString> loaded;
        std::vector<WString> typed;
        std::vector<std::string> lines;  // in settings.txt afterwards, in this order
    };
    const std::vector<Case> cases = {
        {kProxy,
         {u"4", u"proxy.local:3128", u"user", u"old-pw"},
         {u"2", u"10.0.0.1:1081", u"алиса", u"new-pw"},
         {"[proxy]", "type=2", "host=10.0.0.1:1081", "login=алиса", "passw=new-pw"}},
        // Kept under the status value: "away" (2) is entry 3. Lines come back as CR LF.
        {kStatus,
         {u"ушёл\r\nскоро буду"},
         {u"обедаю\nвернусь в два\n"},
         {"[status]", "3=обедаю", "3=вернусь в два", "[xstatus]"}},
        // The built-in title is not stored; the description follows a TAB.
        {kXStatus, {u"Устал", u"устал очень"}, {u"Сплю", u"zzz"}, {"[xstatus]", "3=Сплю\tzzz"}},
        // A line of the question that looks like a header is written under its key.
        {kAntispam,
         {GetString(91), u"6", GetString(94)},
         {u"Сколько будет 2+2?\n[proxy]", u"4", u"Верно"},
         {"antispam=1", "spamAsk=Сколько будет 2+2?", "spamAsk=[proxy]", "spamAnsver=4",
          "spamOK=Верно", "[sound]", "[proxy]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form.name);
        // All cases share the same settings; without the reset a form would load what the previous
        // case had saved.
        GetSettings().ResetDefaults();
        c.form.prepare(GetSettings());
        Open(c.form);
        ASSERT_NE(form_, nullptr);
        EXPECT_EQ(form_->MenuBar(), kMenuSaveForm);
        EXPECT_EQ(Texts(), c.loaded);

        for (size_t i = 0; i < c.typed.size(); ++i) {
            Type(i, c.typed[i]);
        }
        const size_t posted = window_.Posted().size();
        ASSERT_TRUE(Enabled(kCmdFormSave)) << WideToUtf8(form_->HintText());
        Execute(kCmdFormSave);
        EXPECT_EQ(
            std::vector<uint16_t>(window_.Posted().begin() + long(posted), window_.Posted().end()),
            std::vector<uint16_t>{kCmdPageClose});
        ASSERT_TRUE(GetSettings().Save());

        const std::string file = SettingsFile();
        size_t at = 0;
        for (const std::string& line : c.lines) {
            // The line breaks on both sides make this a match of a whole line, so a header inside
            // a value, as in "spamAsk=[proxy]", does not count as a section.
            const size_t found = file.find("\r\n" + line + "\r\n", at);
            EXPECT_NE(found, std::string::npos) << line << "\n" << file;
            // Moves on by one character only. The break that ends this line is still ahead and can
            // serve as the start of the next, so neighbouring lines are found, and they must come
            // in the listed order.
            at = found == std::string::npos ? at : found + 1;
        }
        // One [proxy] section whatever the texts held.
        EXPECT_EQ(file.find("\r\n[proxy]\r\n"), file.rfind("\r\n[proxy]\r\n")) << file;

        // Read back at the next start, the form shows what was typed (line breaks as CR LF,
        // without the trailing one).
        GetSettings().Load();
        // A new form, so that its fields come from the loaded file and not from the editors used
        // above.
        Open(c.form);
        std::vector<WString> expected;
        for (WString text : c.typed) {
            // Each LF is replaced with CR LF, and the search goes on at p + 2, behind the new
            // pair. From p + 1 it would find the same LF again and never end.
            for (size_t p = text.find(u'\n'); p != WString::npos; p = text.find(u'\n', p + 2)) {
                text.replace(p, 1, u"\r\n");
            }
            // With the trailing break removed, "обедаю\nвернусь в два\n" is expected back as the
            // two lines with one CR LF between them.
            while (text.ends_with(u"\r\n")) {
                text.resize(text.size() - 2);
            }
            expected.push_back(text);
        }
        EXPECT_EQ(Texts(), expected);
    }
}

TEST_F(SettingsFormsTest, RefusedInputShowsItsReasonAndSavesNothing) {
    struct Case {
        FormCase form;
        size_t field;
        WString text;
        std::u16string reasonStart;
    };
    // One character more than the 255 allowed.
    const std::u16string longLogin(256, u'x');
    // Each case spoils one field and leaves the others as prepared, so the reason must name that
    // field. An answer or a title takes a single line, while the question may have several but not
    // only empty ones.
    const std::vector<Case> cases = {
        {kProxy, 0, u"7", u"<center>Поле «Тип»: число от 0 до 4"},
        {kProxy, 0, u"", u"<center>Поле «Тип»: число от 0 до 4"},
        {kProxy, 1, u"proxy local:80", u"<center>Поле «Адрес»: нужен адрес"},
        {kProxy, 1, u"proxy:0", u"<center>Поле «Адрес»: нужен адрес"},
        {kProxy, 1, u"proxy:70000", u"<center>Поле «Адрес»: нужен адрес"},
        {kProxy, 1, u"", u"<center>Поле «Адрес»: нужен адрес"},  // type 4 needs one
        {kProxy, 1, u"proxy:80\r\n[settings]", u"<center>Поле «Адрес»: переводы строк"},
        {kProxy, 2, longLogin, u"<center>Поле «Логин»: не длиннее 255"},
        {kStatus, 0, u"a\tb", u"<center>Поле «Описание»: переводы строк"},
        {kStatus, 0, u"a\u2028b", u"<center>Поле «Описание»: переводы строк"},
        // A TAB would end the title and start the description.
        {kXStatus, 0, u"Сплю\tкрепко", u"<center>Поле «Название»: переводы строк"},
        {kAntispam, 1, u"", u"<center>Поле «Ответ» не заполнено"},
        {kAntispam, 1, u"6\n[proxy]", u"<center>Поле «Ответ»: переводы строк"},
        {kAntispam, 0, u"\n\n", u"<center>Поле «Вопрос» не заполнено"},
        {kAntispam, 2, u"", u"<center>Поле «Если верно» не заполнено"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.form.name) + " " + WideToUtf8(c.text));
        GetSettings().ResetDefaults();
        c.form.prepare(GetSettings());
        // After prepare, which itself changes settings, so that the flag checked below belongs to
        // the form.
        GetSettings().ClearDirty();
        Open(c.form);
        Type(c.field, c.text);
        // The reason is there as soon as the text changes; no attempt to save is needed.
        EXPECT_TRUE(form_->HintText().starts_with(c.reasonStart)) << WideToUtf8(form_->HintText());
        Repaint();
        EXPECT_TRUE(AnyCallContains("Поле"));
        EXPECT_FALSE(Enabled(kCmdFormSave));
        const size_t posted = window_.Posted().size();
        Execute(kCmdFormSave);
        // Enter is a second way to save and must be refused like the command.
        frame_.OnKey(kKeyChar, kKeyEnter);
        EXPECT_FALSE(GetSettings().IsDirty());
        // Saving the antispam form turns the protection on, so this would reveal a refused form
        // that was saved in part.
        EXPECT_FALSE(GetSettings().IsOn(Setting::antispam));
        EXPECT_EQ(window_.Posted().size(), posted);
    }
}

TEST_F(SettingsFormsTest, ADirectProxyNeedsNoHostAndFormsOutOfRangeAreNone) {
    Open(kProxy);
    Type(0, u"0");
    Type(1, u"");
    // With type 0 an empty host is accepted, the same text that is refused while the type is 4.
    EXPECT_TRUE(Enabled(kCmdFormSave));
    // The statuses without a text of their own and the extended statuses beyond the list.
    EXPECT_EQ(MakeStatusTextForm(&frame_, 1), nullptr);
    // The makers return nullptr instead of a form for such a number, so a caller has to check
    // before installing the view.
    EXPECT_EQ(MakeStatusTextForm(&frame_, 13), nullptr);
    EXPECT_EQ(MakeXStatusTextForm(&frame_, 0), nullptr);
    EXPECT_EQ(MakeXStatusTextForm(&frame_, 33), nullptr);
}

TEST_F(SettingsFormsTest, TheProxyPasswordIsNeverDrawnOrShown) {
    const std::string secret = "proxy-s3cret";
    // Stored before the form opens, so the password is loaded into its field and could already
    // leak from there, before anything is typed.
    GetSettings().SetProxy({u"proxy.local:3128", 2, u"user", Utf8ToWide(secret)});
    Open(kProxy);
    // Refused: the reason names the field only.
    Type(3, Utf8ToWide(secret + "\n"));
    // The line break behind the password makes the value a refused one, which is when a hint might
    // be tempted to quote it.
    EXPECT_EQ(WideToUtf8(form_->HintText()).find(secret), std::string::npos);
    Repaint();
    for (const std::string& call : DrawCalls()) {
        EXPECT_EQ(call.find(secret), std::string::npos) << call;
    }
    // The window's own calls are searched apart from the drawing, since text can reach the window
    // without being painted by the form.
    for (const std::string& call : window_.Calls()) {
        EXPECT_EQ(call.find(secret), std::string::npos) << call;
    }
    EXPECT_EQ(LogText().find(secret), std::string::npos);
}

}  // namespace
}  // namespace zavrik::ui
