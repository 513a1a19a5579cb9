#pragma once
// The small forms that edit settings.txt: a profile, the proxy, the text of a status, the
// title and description of an extended status, and the antispam texts. Each is a field
// form with the menu bar "Отмена" / "Сохранить"; saving (the soft key or Enter in a
// one-line field) writes through Settings and closes the form, and refused input keeps
// "Сохранить" disabled with the reason in the hint, so nothing half-valid is stored.
// User-interface thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "accounts/Profiles.h"
#include "core/CommandItem.h"
#include "core/Text.h"
#include "ui/FieldForm.h"

namespace zavrik::ui {

class Frame;

// The menu bar of the forms that save.
inline constexpr uint16_t kMenuSaveForm = 131;
// presetIndex of MakeProfileForm for a new ICQ profile; 0 and above are the rows of the
// XMPP service presets (menu commands 2724 + row).
inline constexpr int kIcqPreset = -1;

// profileName empty: a new profile from the preset; else that profile (null when it does
// not exist, or when the preset is none).
std::unique_ptr<View> MakeProfileForm(Frame* frame, int presetIndex, const WString& profileName);
// The labels of the XMPP service presets, in row order (the menu's 2724 + row).
std::vector<WString> ServicePresetLabels();
// The commands 2724 + row: enabled while that row exists; carrying one out shows the form
// for a new profile from that preset. False for ids outside the range.
bool ServicePresetCommand(Frame& frame, CommandItem& item);
// The editor the profile commands prepared (a new profile or an existing one).
std::unique_ptr<View> MakeProfileFormFor(Frame* frame, ProfileEditor editor);
std::unique_ptr<View> MakeProxyForm(Frame* frame);
// The [status] text of a status (0 to 12 but offline; null otherwise).
std::unique_ptr<View> MakeStatusTextForm(Frame* frame, int status);
// The [xstatus] title and description of an extended status (1 to 32; null otherwise).
std::unique_ptr<View> MakeXStatusTextForm(Frame* frame, int xstatus);
// The question, its answer and the reply to a right answer; switches antispam on when saved.
std::unique_ptr<View> MakeAntispamForm(Frame* frame);

// What the forms share: the menu bar, the hint, loading once the fields exist and the save
// command (1 and 32780), enabled while no field is refused and CanSave agrees.
class SettingsForm : public FieldForm {
public:
    SettingsForm(Frame* frame, WString hint);

    void SetTag(uint32_t tag) override;
    void UpdateCommand(CommandItem& item) override;

protected:
    // Fills the fields; called once, when they exist.
    virtual void Load() = 0;
    // Writes the fields' texts; only called when nothing is refused and CanSave agrees.
    // False: nothing was written, and the form stays.
    virtual bool Store() = 0;
    virtual bool CanSave() const { return true; }
    // After a save: back to the main screen, posted so that the form is not destroyed
    // inside its own command.
    void Close();
    // The "not filled in" reason for the field when the text is empty, else the base's.
    WString RequireText(const FieldSpec& field, const WString& text) const;

private:
    WString hint_;
    bool loaded_ = false;
};

}  // namespace zavrik::ui
