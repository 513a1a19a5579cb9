/*
 * Runs a three-field form inside a recording window and checks its layout, focus order, refused
 * input, edit commands, context menu and texts posted from a worker thread. The fixture builds a
 * fresh form for each test and hands it to the frame, which routes keys, commands and editor
 * changes to it. Tests type through the window's recording editors, found by the id of the form's
 * own field editor, then read the outcome from the form, the recorded calls or the clipboard.
 */
#include "ui/FieldForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/WorkerThread.h"
#include "tests/ui/FormTestSupport.h"

namespace zavrik::ui {
namespace {

using platform::Rect;

// Labels "UIN" (18 pixels), "Фамилия" (42) and "Ник" (18); the last field is a password.
class ThreeFieldForm : public FieldForm {
public:
    using FieldForm::FieldForm;
    using FieldForm::SetHint;

protected:
    // The order here is the index that tests pass to FieldEditor, LabelRect and FieldText: 0 takes
    // digits only, 1 has no flags and 2 is the password.
    std::vector<FieldSpec> MakeFieldTable() override {
        return {{5, u"uin", kFieldDigits}, {19, u"lastName", 0}, {12, nullptr, kFieldPassword}};
    }
};

class FieldFormTest : public test::FormFixture {
protected:
    // The base set-up comes first because the form is built on frame_. The raw pointer is taken
    // before the move, which leaves the unique_ptr empty. The hint set last is the text the form
    // shows again once refused input is gone.
    void SetUp() override {
        FormFixture::SetUp();
        auto form = std::make_unique<ThreeFieldForm>(&frame_);
        form->UseSkin(test::FormSkin());
        form_ = form.get();
        frame_.SetCurrentView(std::move(form), false);
        form_->SetHint(u"hint");
    }
    // Asks the editors in index order; -1 means that none has the focus, so a lost focus fails a
    // comparison with any real index.
    int FocusedField() const {
        for (size_t i = 0; i < form_->FieldCount(); ++i) {
            if (form_->FieldEditor(i)->HasFocus()) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    // Not owned: the frame holds the form, so this pointer dangles once the frame's current view
    // is replaced.
    ThreeFieldForm* form_ = nullptr;
};

TEST_F(FieldFormTest, LaysTheFieldsOutBesideTheWidestLabelWithTheHintBelow) {
    // s = 16: rows 12 + 2 × 2 = 16 high, 4 apart; the label column 42 + 4 wide.
    const std::vector<Rect> editors = {{46, 0, 240, 16}, {46, 20, 240, 36}, {46, 40, 240, 56}};
    // Rows step by 16 + 4 = 20, which gives the tops 0, 20 and 40. Every label rectangle ends at
    // 46, where its editor begins, even when the text is only 18 wide.
    for (size_t i = 0; i < editors.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(form_->FieldEditor(i)->GetRect(), editors[i]);
        EXPECT_EQ(form_->LabelRect(i), (Rect{0, editors[i].top, 46, editors[i].bottom}));
        auto* editor = window_.Editor(form_->FieldEditor(i)->Id());
        EXPECT_EQ(editor->LeftMargin(), 4);
        EXPECT_EQ(editor->RightMargin(), 4);
        EXPECT_TRUE(editor->IsVisible());
    }
    EXPECT_EQ(form_->FieldEditor(0)->Mode(), platform::kEditSingleLine);
    EXPECT_EQ(form_->FieldEditor(2)->Mode(), platform::kEditPassword);

    Repaint();
    // Labels at the left of their rows (vertically centred), the hint below the last row.
    EXPECT_TRUE(AnyCallContains("text \"UIN\" at 0,2"));
    // The 12-pixel text is centred in a 16-pixel row: (16 - 12) / 2 = 2 below the row's top, so 20
    // + 2 = 22.
    EXPECT_TRUE(AnyCallContains("text \"Фамилия\" at 0,22"));
    // The last row ends at 56, and the usual gap of 4 puts the hint at 60.
    EXPECT_TRUE(AnyCallContains("text \"hint\" at 0,60"));

    // Hidden while inactive; destroyed with the form.
    const int id = form_->FieldEditor(0)->Id();
    form_->Activate(false);
    EXPECT_FALSE(window_.Editor(id)->IsVisible());
    // This destroys the form, so the check after it must use the id saved earlier and not form_.
    frame_.SetCurrentView(nullptr, false);
    EXPECT_EQ(window_.Editor(id), nullptr);
}

TEST_F(FieldFormTest, TabDownAndUpMoveTheFocusThroughTheFields) {
    // No test code has set the focus yet: showing the form gives it to the first field.
    EXPECT_EQ(FocusedField(), 0);
    struct Step {
        uint32_t key;
        int focused;
    };
    // The steps build on each other. Both ends wrap: Tab goes from 2 to 0, and Up goes from 0 to
    // 2.
    const std::vector<Step> steps = {{kKeyTab, 1},     {kKeyDownArrow, 2}, {kKeyTab, 0},
                                     {kKeyUpArrow, 2}, {kKeyUpArrow, 1},   {kKeyUpArrow, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        EXPECT_TRUE(frame_.OnKey(kKeyDown, step.key));
        EXPECT_EQ(FocusedField(), step.focused);
    }
}

TEST_F(FieldFormTest, RefusedInputShowsTheReasonInTheHintWithoutTheText) {
    struct Case {
        size_t field;
        WString text;
        std::u16string reasonStart;  // empty: accepted
    };
    // Line breaks are refused in plain and password fields alike, while the digits rule concerns
    // field 0 alone. Each reason starts with the label of the field at fault.
    const std::vector<Case> cases = {
        {1, u"Иванов", u""},
        {1, u"x\r\n[proxy]", u"<center>Поле «Фамилия»: переводы строк"},
        {1, u"a\nb", u"<center>Поле «Фамилия»"},
        {1, u"tab\there", u"<center>Поле «Фамилия»"},
        {1, u"line\u2028sep", u"<center>Поле «Фамилия»"},
        {0, u"12345", u""},
        {0, u"12a45", u"<center>Поле «UIN»: допускаются только цифры"},
        {2, u"pass\nword", u"<center>Поле «Ник»"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.text));
        // Typed into the editor: the change event reaches the form through the frame.
        window_.Editor(form_->FieldEditor(c.field)->Id())->SetText(c.text);
        const WString hint = form_->HintText();
        if (c.reasonStart.empty()) {
            EXPECT_EQ(hint, u"hint");
            EXPECT_TRUE(form_->InputError().empty());
        } else {
            EXPECT_TRUE(hint.starts_with(c.reasonStart)) << WideToUtf8(hint);
            // The reason may name the field but must not quote what was typed.
            EXPECT_EQ(hint.find(c.text), WString::npos);
        }
        Repaint();
        EXPECT_EQ(AnyCallContains("text \"hint\""), c.reasonStart.empty());
        // Emptying the field brings the base hint back for the next case. Empty text is accepted
        // even by the digits field.
        form_->FieldEditor(c.field)->SetText({});
    }
    EXPECT_EQ(form_->HintText(), u"hint");
}

TEST_F(FieldFormTest, APasswordIsNeverDrawnShownInTheHintLoggedOrCopied) {
    const std::string secret = "s3cr3t-pw";
    platform::EditControl* password = form_->FieldEditor(2);
    password->SetFocus();
    password->SetText(Utf8ToWide(secret));
    password->SetSelection(0, -1);
    // All the text is selected, which would enable copy and cut in an ordinary field, so it is the
    // password flag that disables them here.
    EXPECT_FALSE(Enabled(kCmdEditCopy));
    EXPECT_FALSE(Enabled(kCmdEditCut));
    EXPECT_TRUE(Enabled(kCmdEditSelectAll));
    EXPECT_TRUE(Enabled(kCmdEditClear));
    // A refused password is named by its label only.
    password->SetText(Utf8ToWide(secret + "\n"));
    EXPECT_EQ(WideToUtf8(form_->HintText()).find(secret), std::string::npos);
    Repaint();
    for (const std::string& call : DrawCalls()) {
        EXPECT_EQ(call.find(secret), std::string::npos) << call;
    }
    for (const std::string& call : window_.Calls()) {
        EXPECT_EQ(call.find(secret), std::string::npos) << call;
    }
    // Looks through every regular file below the test's home folder, at any depth, for the
    // password as UTF-8. An empty file leaves the stream empty and so passes.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_EQ(text.str().find(secret), std::string::npos) << entry.path();
        }
    }
}

TEST_F(FieldFormTest, EditCommandsWorkOnTheFocusedField) {
    platform::EditControl* name = form_->FieldEditor(1);
    name->SetFocus();
    // An empty field has nothing to select.
    EXPECT_FALSE(Enabled(kCmdEditSelectAll));
    name->SetText(u"Петров");
    Execute(kCmdEditSelectAll);
    int start = 0;
    int end = 0;
    name->GetSelection(start, end);
    EXPECT_EQ(start, 0);
    // Positions count UTF-16 units, so the six Cyrillic letters end at 6, not at their 12 UTF-8
    // bytes.
    EXPECT_EQ(end, 6);
    EXPECT_TRUE(Enabled(kCmdEditCopy));
    // Cut must come before Paste, since it supplies the clipboard text that Paste puts back.
    Execute(kCmdEditCut);
    EXPECT_EQ(name->GetText(), u"");
    Execute(kCmdEditPaste);
    EXPECT_EQ(name->GetText(), u"Петров");
    Execute(kCmdEditClear);
    EXPECT_EQ(form_->FieldText(1), u"");
}

// A field's right button opens 156 at the point for that field (which takes the focus),
// with its states; a password field's menu cannot copy the password out.
TEST_F(FieldFormTest, AFieldsRightButtonOpensTheTextFieldMenuForThatField) {
    // Reads the latest popup at each call, so it has to be called after the menu under test has
    // opened. The comparison covers the order of the items too.
    const auto menuStates = [this] {
        std::vector<std::pair<uint16_t, bool>> states;
        for (const platform::MenuItem& item : window_.LastPopup().items) {
            states.emplace_back(item.id, item.enabled);
        }
        return states;
    };
    platform::RecordingEditControl* name = window_.Editor(form_->FieldEditor(1)->Id());
    name->SetText(u"Петров");
    name->SetSelection(0, 2);
    // The focus starts on another field so that its move to field 1 can be seen.
    form_->FieldEditor(0)->SetFocus();
    // With an empty clipboard, Paste is disabled in the first menu.
    window_.SetClipboardText(u"");
    window_.SetPopupChoice(kCmdEditCopy);
    window_.ClearCalls();
    EXPECT_TRUE(name->ContextMenu({60, 25}));
    const std::vector<std::string> calls = window_.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "popup at 60,25"), calls.end());
    EXPECT_EQ(FocusedField(), 1);
    EXPECT_EQ(menuStates(), (std::vector<std::pair<uint16_t, bool>>{{kCmdEditCut, true},
                                                                    {kCmdEditCopy, true},
                                                                    {kCmdEditPaste, false},
                                                                    {kCmdEditClear, true},
                                                                    {kCmdEditSelectAll, true}}));
    // The selection 0 to 2 covers the first two letters, and the chosen Copy took just those.
    EXPECT_EQ(window_.ClipboardText(), u"Пе");

    platform::RecordingEditControl* password = window_.Editor(form_->FieldEditor(2)->Id());
    password->SetText(u"pw");
    password->SetSelection(0, 2);
    EXPECT_TRUE(password->ContextMenu({60, 45}));
    EXPECT_EQ(FocusedField(), 2);
    // Paste is enabled this time because the first menu's Copy left text on the clipboard.
    EXPECT_EQ(menuStates(), (std::vector<std::pair<uint16_t, bool>>{{kCmdEditCut, false},
                                                                    {kCmdEditCopy, false},
                                                                    {kCmdEditPaste, true},
                                                                    {kCmdEditClear, true},
                                                                    {kCmdEditSelectAll, true}}));
    EXPECT_EQ(window_.ClipboardText(), u"Пе");

    // A form that is not shown leaves the editor its own menu.
    form_->Activate(false);
    EXPECT_FALSE(name->ContextMenu({60, 25}));
}

TEST_F(FieldFormTest, TextsPostedFromAnotherThreadReachTheFieldsAtThePaint) {
    window_.ClearCalls();
    window_.Screen().ClearCalls();
    {
        FunctionWorker worker;
        worker.Start([this] { form_->PostFieldText(1, u"Сидоров"); });
        // After Join the post has certainly happened, so the checks below see its effect and not a
        // race.
        worker.Join();
    }
    // Posting only keeps the text and invalidates the window. The editor is filled during the next
    // paint, on the thread that paints.
    EXPECT_EQ(form_->FieldText(1), u"");
    EXPECT_TRUE(window_.Screen().Calls().empty());
    ASSERT_TRUE(window_.InvalidArea().has_value());
    window_.PaintInvalid();
    EXPECT_EQ(form_->FieldText(1), u"Сидоров");
}

}  // namespace
}  // namespace zavrik::ui
