/*
 * Follows a contact search from the typed fields to the result list and on to an added contact.
 * The fake account records what was searched, and the tests then deliver replies from a separate
 * thread through the pending requests, under the key of that search. Such a reply only stores
 * results and invalidates the window; the next paint moves the form on, either to the list or back
 * to the fields when nothing was found. Tests must therefore paint after a reply before they look
 * at the final state. The mark-up of a single result is tested on its own, without a form.
 */
#include "ui/SearchForm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/WorkerThread.h"
#include "tests/ui/FormTestSupport.h"
#include "ui/ContactInfoForm.h"

namespace zavrik::ui {
namespace {

class SearchFormTest : public test::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        auto form = std::make_unique<SearchForm>(&frame_, &account_);
        form->UseSkin(test::FormSkin());
        form->Results().UseSkin(test::FormSkin());
        // Replaces the step that would open another view for the added contact, so the search form
        // stays current and the contacts are only collected. The last test removes it to see the
        // default.
        form->showContact = [this](const Ref<Contact>& contact) { shown_.push_back(contact); };
        // Taken before the move below, which leaves the local pointer empty and the form in the
        // hands of the frame.
        form_ = form.get();
        frame_.SetCurrentView(std::move(form), false);
    }
    void Type(size_t field, const WString& text) {
        window_.Editor(form_->FieldEditor(field)->Id())->SetText(text);
    }
    // Replies as the engine gives them, on a connection thread of their own.
    void Reply(const std::vector<DetailsPairs>& records) {
        FunctionWorker worker;
        // Read on the test's thread before the worker starts and captured by value, as are the
        // records, so the worker shares none of the fixture's data.
        const uint32_t key = account_.lastKey;
        worker.Start([key, records] {
            for (const DetailsPairs& record : records) {
                GetPendingRequests().Deliver(key, record, false);
            }
            // The closing call carries no record, only the mark that the reply is complete. With
            // an empty list it is the sole call, which is how a search without results looks.
            GetPendingRequests().Deliver(key, {}, true);
        });
        // The reply is complete when this returns, so the checks after it race with nothing.
        worker.Join();
    }
    bool EditorsVisible() {
        for (size_t i = 0; i < form_->FieldCount(); ++i) {
            if (!form_->FieldEditor(i)->IsVisible()) {
                return false;
            }
        }
        return true;
    }

    SearchForm* form_ = nullptr;
    std::vector<Ref<Contact>> shown_;
};

TEST_F(SearchFormTest, FindIsEnabledOnlineWithSomeValidField) {
    struct Case {
        const char* name;
        bool online;
        size_t field;
        WString text;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"all empty", true, SearchForm::kMail, u"", false},
        {"only an e-mail address", true, SearchForm::kMail, u"a@b.c", true},
        {"only a last name", true, SearchForm::kLastName, u"Петров", true},
        {"offline", false, SearchForm::kMail, u"a@b.c", false},
        {"a UIN with a letter", true, SearchForm::kUin, u"12x", false},
        {"a nickname with a line break", true, SearchForm::kName, u"a\nb", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        account_.online = c.online;
        Type(c.field, c.text);
        // The menu command, the generic save and Enter all start the search, so they must agree on
        // when it is possible.
        for (uint16_t command : {kCmdSearchFind, kCmdFormSave, kCmdFormEnter}) {
            EXPECT_EQ(Enabled(command), c.enabled) << command;
        }
        // The form is shared by all the cases, and text left in one field could enable the search
        // in the next case.
        Type(c.field, {});
    }
    // "Добавить в профиль" before any result: only whether a UIN is typed.
    EXPECT_FALSE(Enabled(kCmdAddToProfile));
    Type(SearchForm::kUin, u"123");
    EXPECT_TRUE(Enabled(kCmdAddToProfile));
}

TEST_F(SearchFormTest, ResultsFromAConnectionThreadOnlyInvalidateThenShowAtThePaint) {
    Type(SearchForm::kUin, u"");
    Type(SearchForm::kName, u"bob");
    Type(SearchForm::kMail, u"b@x.org");
    // Enter searches.
    EXPECT_TRUE(frame_.OnKey(kKeyChar, kKeyEnter));
    ASSERT_EQ(account_.searches.size(), 1u);
    const SearchFields& sent = account_.searches[0];
    // All five fields are sent, the empty ones too: "uin" below is present with an empty value.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(*sent.Find(u"name"), u"bob");
    EXPECT_EQ(*sent.Find(u"mail"), u"b@x.org");
    EXPECT_EQ(*sent.Find(u"uin"), u"");
    // The cast turns the form into the base pointer the account was given, so that both sides are
    // compared as the same type.
    EXPECT_EQ(account_.receiver, static_cast<DetailsReceiver*>(form_));
    // Once the search is sent no receiver remains current; the replies find the form by the key
    // they carry.
    EXPECT_EQ(GetPendingRequests().CurrentReceiver(), nullptr);
    EXPECT_EQ(form_->GetState(), SearchForm::kStateSearching);
    EXPECT_EQ(form_->HintText(), GetString(62015));

    // Uses up the area the search itself invalidated and clears the drawing record, so that what
    // is seen after the reply comes from the reply.
    window_.PaintInvalid();
    window_.Screen().ClearCalls();
    Reply({{{u"uin", u"111"}, {u"name", u"bob"}, {u"city", u"Москва"}},
           {{u"uin", u"222"}, {u"firstName", u"Боб"}}});
    // Nothing was drawn by the connection thread; the window was only invalidated.
    EXPECT_TRUE(window_.Screen().Calls().empty());
    EXPECT_TRUE(window_.InvalidArea().has_value());
    // The results are already counted, but the form still waits for a paint before it shows them.
    // This keeps the change of view, with its windows and layout, off the connection thread.
    EXPECT_EQ(form_->GetState(), SearchForm::kStateArriving);
    EXPECT_EQ(form_->Results().Count(), 2u);

    // This paint takes the form from arriving to shown, hides the editors and changes the menu.
    window_.PaintInvalid();
    EXPECT_EQ(form_->GetState(), SearchForm::kStateShown);
    EXPECT_EQ(form_->MenuBar(), kMenuSearchResults);
    EXPECT_FALSE(form_->FieldEditor(0)->IsVisible());
    Repaint();
    EXPECT_TRUE(AnyCallContains("text \"bob\""));
    EXPECT_TRUE(AnyCallContains("Москва\" at"));
    EXPECT_FALSE(AnyCallContains("text \"Фамилия\""));

    // Down selects the second result; a new search brings the fields back.
    EXPECT_EQ(form_->Results().Selected(), 0);
    frame_.OnKey(kKeyDown, kKeyDownArrow);
    EXPECT_EQ(form_->Results().Selected(), 1);
    // Clears the old results as well as the state, so a following search cannot add to them.
    Execute(kCmdSearchNew);
    EXPECT_EQ(form_->GetState(), SearchForm::kStateIdle);
    EXPECT_EQ(form_->Results().Count(), 0u);
    EXPECT_EQ(form_->HintText(), GetString(86));
    EXPECT_EQ(form_->MenuBar(), kMenuSearchForm);
    EXPECT_TRUE(EditorsVisible());
}

TEST_F(SearchFormTest, ASearchWithoutResultsGoesBackToTheFieldsWithTheNotFoundHint) {
    Type(SearchForm::kMail, u"nobody@x.org");
    Execute(kCmdSearchFind);
    // Only the end mark is delivered. The paint after it returns the form to its fields and never
    // passes through the result list.
    Reply({});
    window_.PaintInvalid();
    EXPECT_EQ(form_->GetState(), SearchForm::kStateIdle);
    EXPECT_EQ(form_->HintText(), GetString(62016));
    EXPECT_TRUE(EditorsVisible());
}

TEST(SearchResultMarkup, NameUinAndLabelledDetails) {
    struct Case {
        DetailsPairs pairs;
        WString markup;
    };
    // Without a name the number takes the bold place and is not repeated in italics. Details
    // appear only if their key has a label: "age" has none, so the third case goes from the city
    // straight to the e-mail address.
    const std::vector<Case> cases = {
        {{{u"uin", u"123"}}, u"<b>123</b> "},
        {{{u"uin", u"123"}, {u"name", u"Bob"}}, u"<b>Bob</b> <i>123</i>"},
        {{{u"uin", u"1"}, {u"city", u"Тверь"}, {u"age", u"30"}, {u"mail", u"a@b"}},
         u"<b>1</b> <br><b>Город:</b> Тверь, <b>E-mail:</b> a@b"},
        // Server text stays text: "<" is kept out of the mark-up, line breaks become <br>.
        {{{u"uin", u"2"}, {u"name", u"<i>x"}, {u"note", u"a<b\r\nc\nd"}},
         u"<b>\x01i>x</b> <i>2</i><br><b>Заметка:</b> a\x01"
         u"b<br>c<br>d"},
    };
    for (const Case& c : cases) {
        // In the expected text of the last case the literal is split after \x01, because the
        // following "b" is a hex digit and would otherwise become part of the escape.
        EXPECT_EQ(ResultMarkup(c.pairs), c.markup) << WideToUtf8(c.markup);
    }
    EXPECT_EQ(ResultLabel(u"country"), 74);
    // Zero stands for no label, and it is why the age is missing from the mark-up above.
    EXPECT_EQ(ResultLabel(u"age"), 0);
}

TEST_F(SearchFormTest, AddToProfileAddsOnceAndAsksTheServerEachTime) {
    Type(SearchForm::kName, u"bob");
    Execute(kCmdSearchFind);
    Reply({{{u"uin", u"555"}, {u"name", u"bob"}, {u"city", u"Тула"}}});
    window_.PaintInvalid();
    ASSERT_EQ(form_->GetState(), SearchForm::kStateShown);

    // The second round adds the same result again: the store must still hold one contact, while
    // the request to the server and the call that shows the contact each happen once more, hence
    // round + 1 below.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(Enabled(kCmdAddToProfile));
        Execute(kCmdAddToProfile);
        const std::vector<Ref<Contact>> contacts = GetContactStore().Contacts(&account_);
        ASSERT_EQ(contacts.size(), 1u);
        const Ref<Contact>& contact = contacts[0];
        EXPECT_EQ(contact->Identifier(), u"555");
        EXPECT_EQ(contact->Property(u"city"), u"Тула");
        EXPECT_TRUE(contact->HasFlag(kContactChatOpen));
        EXPECT_EQ(GetContactStore().Current(), contact);
        ASSERT_EQ(account_.actions.size(), static_cast<size_t>(round + 1));
        EXPECT_EQ(account_.actions.back(), (test::FormAccount::Action{3, u"555", u""}));
        ASSERT_EQ(shown_.size(), static_cast<size_t>(round + 1));
        EXPECT_EQ(shown_.back(), contact);
    }
}

TEST_F(SearchFormTest, TheDefaultShowsTheContactInformationForm) {
    // An empty function makes the form use its own way of showing the contact.
    form_->showContact = nullptr;
    Type(SearchForm::kName, u"eve");
    Execute(kCmdSearchFind);
    Reply({{{u"uin", u"777"}, {u"name", u"eve"}}});
    window_.PaintInvalid();
    Execute(kCmdAddToProfile);
    // Another view is current now, so it is taken from the frame and form_ is not used any
    // further.
    auto* info = dynamic_cast<ContactInfoForm*>(frame_.GetCurrentView());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetContact()->Identifier(), u"777");
    EXPECT_EQ(info->FieldText(1), u"eve");
}

}  // namespace
}  // namespace zavrik::ui
