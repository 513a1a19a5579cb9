#pragma once
// The profile editor: name, identity (a UIN, or a JID for XMPP), password and server, for
// XMPP also the certificate authority file and the switch that allows a login without
// encryption; for an existing profile the enable switch and "Удалить профиль". Saving and
// deleting go through ProfileEditor. The password field is a password editor: its text is
// never drawn, shown in the hint or logged. User-interface thread only.

#include <cstdint>

#include "accounts/Profiles.h"
#include "ui/PushButton.h"
#include "ui/SettingsForms.h"

namespace zavrik::ui {

// The switch that allows an XMPP login on a stream without encryption ("insecure"). Kept
// clear of the menus' numbered ranges, so that the main window never takes it for one of
// their items while the form is not the current view.
inline constexpr uint16_t kCmdProfileInsecure = 1325;

class ProfileForm final : public SettingsForm {
public:
    enum Fields : size_t { kName, kIdentity, kPassword, kServer, kCaFile };

    ProfileForm(Frame* frame, ProfileEditor editor, WString hint);

    void SetTag(uint32_t tag) override;
    void Layout(platform::TextMeasurer& measurer, const platform::Rect& rect) override;
    void Paint(platform::DeviceContext& dc) override;
    void Activate(bool on) override;
    void UpdateCommand(CommandItem& item) override;
    View* HitTest(platform::Point point) override;
    const char* ViewName() const override { return "profile"; }

    bool IsXmpp() const { return xmpp_; }
    bool Insecure() const { return insecure_; }
    const ProfileEditor& Editor() const { return editor_; }
    // Null when the form has no such button.
    PushButton* SwitchButton() { return editor_.IsExisting() ? &switch_ : nullptr; }
    PushButton* InsecureButton() { return xmpp_ ? &insecureButton_ : nullptr; }
    PushButton* DeleteButton() { return editor_.IsExisting() ? &delete_ : nullptr; }

protected:
    std::vector<FieldSpec> MakeFieldTable() override;
    WString CheckField(const FieldSpec& field, const WString& text) const override;
    bool CanSave() const override;
    void Load() override;
    bool Store() override;

private:
    std::vector<PushButton*> Buttons();
    void RefreshButtons();

    ProfileEditor editor_;
    bool xmpp_ = false;
    bool digits_ = false;  // the identity is a UIN
    bool insecure_ = false;
    PushButton switch_;
    PushButton insecureButton_;
    PushButton delete_;
};

}  // namespace zavrik::ui
