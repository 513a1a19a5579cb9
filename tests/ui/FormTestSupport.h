#pragma once
// What the form tests share: an Account whose search, details request and contact actions
// are recorded (the reply receiver current during each call is noted and registered under
// a key, as the engine does), a skin with 16-pixel status icons and the 12-pixel default
// font (6-pixel characters), and a fixture with a recording window behind a frame.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "accounts/Account.h"
#include "accounts/ContactStore.h"
#include "core/Strings.h"
#include "icq/PendingRequests.h"
#include "media/SkinManager.h"
#include "platform/headless/RecordingWindow.h"
#include "tests/support/HomeFixture.h"
#include "tests/support/TestImage.h"
#include "ui/Frame.h"
#include "ui/MainMenus.h"

namespace zavrik::ui::test {

class FormAccount : public Account {
public:
    struct Action {
        int action;
        WString contact;
        WString text;
        bool operator==(const Action&) const = default;
    };

    bool isOnline() const override { return online; }
    int search(const SearchFields& fields) override {
        searches.push_back(fields);
        receiver = GetPendingRequests().CurrentReceiver();
        if (!online || !GetPendingRequests().RegisterCurrent(++lastKey)) {
            return 0;
        }
        return 1;
    }
    int requestDetails(const WString& contact) override {
        detailsAsked.push_back(contact);
        receiver = GetPendingRequests().CurrentReceiver();
        GetPendingRequests().RegisterCurrent(++lastKey);
        return 1;
    }
    int contactAction(int action, const WString& contact, const WString& text) override {
        actions.push_back({action, contact, text});
        return 1;
    }

    bool online = true;
    uint32_t lastKey = 0;
    DetailsReceiver* receiver = nullptr;
    std::vector<SearchFields> searches;
    std::vector<WString> detailsAsked;
    std::vector<Action> actions;
};

inline std::shared_ptr<const Skin> FormSkin() {
    auto skin = std::make_shared<Skin>(DefaultSkin(false));
    skin->font = {};
    skin->text = 0x000011;
    skin->icons.icqStatus.image = MakeRef<zavrik::test::TestImage>(platform::Size{17, 16});
    return skin;
}

// The main window's part the forms need: the text-field menu of their fields.
class FormFrame : public Frame {
public:
    bool LoadMenu(uint16_t id, platform::Menu& menu) override {
        return id == kMenuTextField && MainMenuResource(id, menu);
    }
};

class FormFixture : public zavrik::test::HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        GetSettings().Set(Setting::gradient, 0);
        window_.SetClient(&frame_);
        frame_.Attach(&window_);
    }
    void TearDown() override {
        frame_.SetCurrentView(nullptr, false);
        ContactStore& store = GetContactStore();
        store.SetCurrent(nullptr);
        for (const Ref<Contact>& contact : store.Contacts(&account_)) {
            store.Remove(contact);
        }
        HomeFixture::TearDown();
    }

    // What the last Repaint drew.
    std::vector<std::string> DrawCalls() {
        return dc_ != nullptr ? dc_->Calls() : std::vector<std::string>{};
    }
    bool AnyCallContains(const std::string& text) {
        for (const std::string& call : DrawCalls()) {
            if (call.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    bool Enabled(uint16_t command) {
        CommandItem item(command, false);
        frame_.UpdateCommand(item);
        return item.IsEnabled();
    }
    void Execute(uint16_t command) { frame_.OnCommand(command); }
    // The frame paints through an off-screen buffer: the current view is painted alone
    // into a recording context here, after the window's own paint has run.
    void Repaint() {
        window_.InvalidateAll();
        window_.PaintInvalid();
        dc_ = std::make_unique<platform::RecordingDeviceContext>(
            platform::Size{window_.ClientRect().Width(), window_.ClientRect().Height()},
            window_.Fonts());
        dc_->ClearCalls();
        frame_.GetCurrentView()->Paint(*dc_);
    }

    platform::RecordingWindow window_;
    FormFrame frame_;
    FormAccount account_;
    std::unique_ptr<platform::RecordingDeviceContext> dc_;
};

}  // namespace zavrik::ui::test
