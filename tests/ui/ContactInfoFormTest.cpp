/*
 * Drives the contact details form through a fixture window and frame, checking what it shows,
 * saves and fetches. Each test starts with a stored contact and an open form; text goes in through
 * the field editors and commands through the fixture, and results are read back from the contact,
 * the contact store and the account. Fields are addressed by index, so the tests depend on the
 * form's field order: 0 is the identifier, 1 name, 2 firstName, 4 mobile and 5 city.
 */
#include "ui/ContactInfoForm.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/WorkerThread.h"
#include "tests/ui/FormTestSupport.h"

namespace zavrik::ui {
namespace {

class ContactInfoFormTest : public test::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        Contact templ(u"4242");
        templ.SetProperty(u"name", u"kit");
        templ.SetProperty(u"city", u"Омск");
        contact_ = GetContactStore().Add(templ, &account_, false);
        Open();
    }
    void Open() {
        auto form = std::make_unique<ContactInfoForm>(&frame_, contact_);
        form->UseSkin(test::FormSkin());
        // Taken before the move, which leaves the local pointer empty; the frame owns the form
        // from then on, so form_ must be set again whenever the view is replaced.
        form_ = form.get();
        frame_.SetCurrentView(std::move(form), false);
    }
    void Type(size_t field, const WString& text) {
        window_.Editor(form_->FieldEditor(field)->Id())->SetText(text);
    }

    Ref<Contact> contact_;
    ContactInfoForm* form_ = nullptr;
};

TEST_F(ContactInfoFormTest, ShowsTheIdentifierAndThePropertiesAndSavesChanges) {
    const std::vector<WString> shown = {u"4242", u"kit", u"", u"", u"",
                                        u"Омск", u"",    u"", u"", u""};
    ASSERT_EQ(form_->FieldCount(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(form_->FieldText(i), shown[i]) << i;
    }
    EXPECT_EQ(form_->MenuBar(), kMenuContactInfo);

    Type(2, u"Никита");
    // Emptying a filled field must clear the stored city, while name, left untouched, must survive
    // the save.
    Type(5, u"");
    Type(0, u"4343");
    Execute(kCmdFormSave);
    EXPECT_EQ(contact_->Property(u"firstName"), u"Никита");
    EXPECT_EQ(contact_->Property(u"city"), u"");
    EXPECT_EQ(contact_->Property(u"name"), u"kit");
    EXPECT_EQ(contact_->Identifier(), u"4343");
    // Found under the new identifier, not under the old one.
    EXPECT_EQ(GetContactStore().Find(u"4343", &account_, false), contact_);
    EXPECT_EQ(GetContactStore().Find(u"4242", &account_, false), nullptr);

    // Refused input keeps "Сохранить" disabled and the Contact as it was.
    Type(1, u"kit\n[main]");
    EXPECT_FALSE(Enabled(kCmdFormSave));
    // Run although disabled, to show that the command itself refuses the line break and not just
    // the menu.
    Execute(kCmdFormSave);
    EXPECT_EQ(contact_->Property(u"name"), u"kit");
}

TEST_F(ContactInfoFormTest, AnIdentifierAnotherContactHasIsNotTaken) {
    Ref<Contact> other = GetContactStore().Add(Contact(u"9999"), &account_, false);
    Type(0, u"9999");
    Execute(kCmdFormSave);
    EXPECT_EQ(contact_->Identifier(), u"4242");
    EXPECT_EQ(GetContactStore().Find(u"9999", &account_, false), other);
}

TEST_F(ContactInfoFormTest, FetchesOncePerOpeningAndFillsTheFieldsFromTheReply) {
    account_.online = false;
    EXPECT_FALSE(Enabled(kCmdFetchDetails));
    account_.online = true;
    EXPECT_TRUE(Enabled(kCmdFetchDetails));
    // The online flag is written straight into the account, so the button is refreshed by hand
    // before its state is read.
    form_->FetchButton().Refresh();
    EXPECT_TRUE(form_->FetchButton().IsEnabled());
    EXPECT_EQ(form_->FetchButton().Label(), u"Получить с сервера");

    Execute(kCmdFetchDetails);
    EXPECT_EQ(account_.detailsAsked, std::vector<WString>{u"4242"});
    EXPECT_EQ(account_.receiver, static_cast<DetailsReceiver*>(form_));
    EXPECT_FALSE(Enabled(kCmdFetchDetails));
    EXPECT_FALSE(form_->FetchButton().IsEnabled());
    Execute(kCmdFetchDetails);
    EXPECT_EQ(account_.detailsAsked.size(), 1u);

    // Flushes earlier drawing, so any call or invalid area seen below comes from the reply.
    window_.PaintInvalid();
    window_.Screen().ClearCalls();
    {
        const uint32_t key = account_.lastKey;
        FunctionWorker worker;
        worker.Start([key] {
            GetPendingRequests().Deliver(
                key, {{u"mobile", u"+7 900"}, {u"city", u"Томск"}, {u"age", u"7"}}, true);
        });
        // Joining ensures the delivery has finished before the checks: the worker may only
        // invalidate, and the painting happens here on the test's thread.
        worker.Join();
    }
    EXPECT_TRUE(window_.Screen().Calls().empty());
    ASSERT_TRUE(window_.InvalidArea().has_value());
    window_.PaintInvalid();
    EXPECT_EQ(form_->FieldText(4), u"+7 900");
    EXPECT_EQ(form_->FieldText(5), u"Томск");
    // The reply carried no name, so the old value stays.
    EXPECT_EQ(form_->FieldText(1), u"kit");

    // A new opening may ask again.
    Open();
    EXPECT_TRUE(Enabled(kCmdFetchDetails));
}

TEST_F(ContactInfoFormTest, TabReachesTheButtonAfterTheLastField) {
    // Focus begins on field 0, so the first Tab lands on field 1; with ten fields, nine Tabs reach
    // the last and the tenth reaches the button.
    for (size_t i = 1; i < form_->FieldCount(); ++i) {
        frame_.OnKey(kKeyDown, kKeyTab);
        EXPECT_TRUE(form_->FieldEditor(i)->HasFocus()) << i;
    }
    frame_.OnKey(kKeyDown, kKeyTab);
    EXPECT_TRUE(form_->FetchButton().IsFocused());
    // Enter on the focused button posts its command.
    frame_.OnKey(kKeyDown, kKeyEnter);
    frame_.OnKey(kKeyChar, kKeyEnter);
    EXPECT_EQ(window_.Posted(), std::vector<uint16_t>{kCmdFetchDetails});
}

}  // namespace
}  // namespace zavrik::ui
