/*
 * Shows one account profile as an editable form and turns its buttons and the service menu into
 * actions on that profile. A ProfileEditor carries the data: Load copies it into the fields, and
 * Store copies the fields back and saves. The profile's scheme, examined once in the constructor,
 * decides which fields and buttons exist and which checks apply. Button presses return as commands
 * through UpdateCommand, which also answers queries about their state. The functions at the end
 * choose between an existing profile, a new ICQ one and a new XMPP one.
 */
#include "ui/ProfileForm.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "accounts/AccountList.h"
#include "core/Format.h"
#include "core/MarkupText.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "ui/Frame.h"
#include "xmpp/ServicePresets.h"
#include "xmpp/XmppAccount.h"

namespace zavrik::ui {

using platform::Rect;

namespace {

// Ids passed to GetString. kStringJid and kStringCaFile do a second job: CheckField recognises the
// field by its label id, so a field given another label would lose its check.
constexpr uint16_t kStringUin = 5;
constexpr uint16_t kStringProfileOn = 82;
constexpr uint16_t kStringDeleteProfile = 83;
constexpr uint16_t kStringProfileOff = 84;
constexpr uint16_t kStringName = 63050;
constexpr uint16_t kStringJid = 63051;
constexpr uint16_t kStringPassword = 63052;
constexpr uint16_t kStringServer = 63053;
constexpr uint16_t kStringCaFile = 63054;
constexpr uint16_t kStringInsecure = 63055;
constexpr uint16_t kStringBadJid = 63056;
constexpr uint16_t kStringNoFile = 63057;
constexpr uint16_t kStringJidCharacters = 63058;
constexpr uint16_t kStringNewProfile = 63060;
constexpr uint16_t kStringProfile = 63075;

constexpr std::u16string_view kIcqScheme = u"ICQ://";

// Only ASCII digits count, and empty text passes.
bool AllDigits(WStringView text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// The reason a JID is refused, or empty. The engine logs in with the part before the "@"
// and connects to the part after it; the whole identifier is also the section header of
// settings.txt, where a bracket at its end would change the name read back.
WString JidError(const WString& label, WStringView jid) {
    // A slash separates the resource in a JID, so "ann@host/home" is refused here, with the
    // message about characters, before the "@" is looked at.
    if (jid.find_first_of(u" \u00A0/[]") != WStringView::npos) {
        return Format(GetString(kStringJidCharacters), label);
    }
    // Exactly one "@" with text on both sides is accepted: "a@b" passes, while "@b" (at is 0),
    // "a@" (at + 1 equals the size, 2) and "a@b@c" (a second "@" is found) are refused.
    const size_t at = jid.find(u'@');
    if (at == WStringView::npos || at == 0 || at + 1 == jid.size() ||
        jid.find(u'@', at + 1) != WStringView::npos) {
        return Format(GetString(kStringBadJid), label);
    }
    return {};
}

}  // namespace

ProfileForm::ProfileForm(Frame* frame, ProfileEditor editor, WString hint)
    : SettingsForm(frame, std::move(hint)),
      editor_(std::move(editor)),
      switch_(frame),
      insecureButton_(frame),
      delete_(frame) {
    // The scheme is read from editor_, because the parameter has already been moved from. An
    // existing profile with no scheme and a name that is not a number ends with both flags false:
    // it gets the UIN label but no digits-only limit.
    xmpp_ = editor_.Scheme() == kXmppScheme;
    // A new ICQ profile is stored under the bare number; an existing profile without a
    // scheme is an ICQ one only when it is a number (anything else has no engine).
    digits_ = editor_.Scheme() == kIcqScheme ||
              (editor_.Scheme().empty() && (!editor_.IsExisting() || AllDigits(editor_.identity)));
    // The form saves and closes itself.
    editor_.onClose = nullptr;
}

std::vector<FieldSpec> ProfileForm::MakeFieldTable() {
    // The order must match the indices kName, kIdentity, kPassword, kServer and kCaFile used by
    // Load and Store. The CA file comes last, so leaving it out for other profiles shifts no
    // index.
    std::vector<FieldSpec> fields = {
        {kStringName, nullptr, 0},
        {xmpp_ ? kStringJid : kStringUin, nullptr, digits_ ? uint32_t{kFieldDigits} : 0},
        {kStringPassword, nullptr, kFieldPassword},
        {kStringServer, nullptr, 0},
    };
    if (xmpp_) {
        fields.push_back({kStringCaFile, nullptr, 0});
    }
    return fields;
}

void ProfileForm::SetTag(uint32_t tag) {
    SettingsForm::SetTag(tag);
    if (editor_.IsExisting()) {
        switch_.SetCommand(kCmdProfileToggle,
                           editor_.SwitchOn() ? kStringProfileOn : kStringProfileOff);
    }
    if (xmpp_) {
        insecureButton_.SetCommand(kCmdProfileInsecure, kStringInsecure);
    }
    if (editor_.IsExisting()) {
        delete_.SetCommand(kCmdProfileDelete, kStringDeleteProfile);
    }
    // Must equal the number of rows Layout asks for; both take it from Buttons(), so a button
    // added there gets its row here too.
    ReserveRows(static_cast<int>(Buttons().size()));
}

// The buttons this profile has, in row order from the first reserved row. Layout, painting,
// refreshing and hit testing all walk this list, so a button left out of it is neither placed nor
// drawn nor hit.
std::vector<PushButton*> ProfileForm::Buttons() {
    std::vector<PushButton*> buttons;
    for (PushButton* button : {SwitchButton(), InsecureButton(), DeleteButton()}) {
        if (button != nullptr) {
            buttons.push_back(button);
        }
    }
    return buttons;
}

void ProfileForm::Load() {
    SetFieldText(kName, editor_.name);
    SetFieldText(kIdentity, editor_.identity);
    if (!editor_.IsExisting() && !editor_.identity.empty()) {
        // A preset's login suffix: the user's name goes in front of it.
        if (platform::EditControl* identity = FieldEditor(kIdentity)) {
            // An empty selection at position 0 puts the caret before the suffix.
            identity->SetSelection(0, 0);
        }
    }
    SetFieldText(kPassword, editor_.password);
    SetFieldText(kServer, editor_.server);
    // These two entries are read straight from the settings by the profile's identifier, which is
    // why a new profile skips them. Only the number 1 turns the flag on, matching the "1" or empty
    // text that Store writes.
    if (xmpp_ && editor_.IsExisting()) {
        const Settings& settings = GetSettings();
        WString value;
        settings.GetProfileEntry(editor_.Identifier(), kProfileCaFile, value);
        SetFieldText(kCaFile, value);
        settings.GetProfileEntry(editor_.Identifier(), kProfileInsecure, value);
        insecure_ = ParseDecimal(value) == 1;
    }
}

// The base check goes first and its error wins. Empty text then passes, so the CA file may be left
// blank; an empty identity is held back by CanSave instead.
WString ProfileForm::CheckField(const FieldSpec& field, const WString& text) const {
    WString error = SettingsForm::CheckField(field, text);
    if (!error.empty() || text.empty()) {
        return error;
    }
    const WString& label = GetString(field.label);
    if (field.label == kStringJid) {
        return JidError(label, text);
    }
    if (field.label == kStringCaFile) {
        std::error_code failed;
        // With the error_code overload a path that cannot be examined gives false instead of
        // throwing, so it gets the same message as a missing file or a directory.
        if (!std::filesystem::is_regular_file(WideToUtf8(text), failed)) {
            return Format(GetString(kStringNoFile), label);
        }
    }
    return {};
}

bool ProfileForm::CanSave() const {
    // An empty identity saves nothing: the command stays disabled.
    return FieldCount() > kIdentity && !FieldText(kIdentity).empty();
}

bool ProfileForm::Store() {
    editor_.name = FieldText(kName);
    editor_.identity = FieldText(kIdentity);
    editor_.password = FieldText(kPassword);
    editor_.server = FieldText(kServer);
    // Cleared first so that saving again, for instance after a failed Save, does not append the
    // same entries twice.
    editor_.extraEntries.clear();
    if (xmpp_) {
        editor_.extraEntries.emplace_back(kProfileCaFile, FieldText(kCaFile));
        editor_.extraEntries.emplace_back(kProfileInsecure, insecure_ ? u"1" : u"");
    }
    return editor_.Save(GetSettings(), GetAccountList());
}

void ProfileForm::Layout(platform::TextMeasurer& measurer, const Rect& rect) {
    SettingsForm::Layout(measurer, rect);
    int row = 0;
    for (PushButton* button : Buttons()) {
        // Rows are numbered over the buttons present: with no switch button, the next one takes
        // row 0 and no gap is left.
        button->Layout(measurer, ReservedRow(row++));
    }
}

void ProfileForm::Paint(platform::DeviceContext& dc) {
    SettingsForm::Paint(dc);
    for (PushButton* button : Buttons()) {
        button->Paint(dc);
    }
}

void ProfileForm::Activate(bool on) {
    SettingsForm::Activate(on);
    if (on) {
        RefreshButtons();
    }
}

void ProfileForm::RefreshButtons() {
    for (PushButton* button : Buttons()) {
        button->Refresh();
    }
}

// The buttons are asked first; the base form answers only for a point that none of them claims.
View* ProfileForm::HitTest(platform::Point point) {
    for (PushButton* button : Buttons()) {
        if (View* hit = button->HitTest(point)) {
            return hit;
        }
    }
    return SettingsForm::HitTest(point);
}

// Serves both state queries and execution: the item is enabled either way, and the action runs
// only when IsExecute is true. Commands that do not apply to this profile fall through to the base
// form.
void ProfileForm::UpdateCommand(CommandItem& item) {
    const uint16_t id = item.GetId();
    if (id == kCmdProfileToggle && editor_.IsExisting()) {
        item.SetEnabled(true);
        item.SetChanged(true);
        if (item.IsExecute()) {
            editor_.Toggle();
            switch_.SetCommand(kCmdProfileToggle,
                               editor_.SwitchOn() ? kStringProfileOn : kStringProfileOff);
            switch_.Refresh();
            switch_.Invalidate();
        }
        // Read after the toggle, so an executed command reports the new state: a switch that was
        // on comes back unchecked.
        item.SetChecked(editor_.SwitchOn());
        return;
    }
    if (id == kCmdProfileInsecure && xmpp_) {
        item.SetEnabled(true);
        item.SetChanged(true);
        if (item.IsExecute()) {
            // Changes only the form's own flag; the settings get it when Store runs. It is flipped
            // before Refresh so that the button is refreshed against the new value.
            insecure_ = !insecure_;
            insecureButton_.Refresh();
        }
        item.SetChecked(insecure_);
        return;
    }
    if (id == kCmdProfileDelete && editor_.IsExisting()) {
        item.SetEnabled(true);
        item.SetChanged(true);
        // The test of IsExecute comes first, so a mere query deletes nothing. The form stays open
        // when Delete returns false.
        if (item.IsExecute() && editor_.Delete(GetSettings(), GetAccountList())) {
            Close();
        }
        return;
    }
    SettingsForm::UpdateCommand(item);
}

// The hint is built in full before the editor is moved into the form, since it reads the editor's
// name and identifier.
std::unique_ptr<View> MakeProfileFormFor(Frame* frame, ProfileEditor editor) {
    WString hint;
    if (editor.IsExisting()) {
        // The name is the user's own text, shown as text.
        hint = FormatMarkup(GetString(kStringProfile),
                            editor.name.empty() ? editor.Identifier() : editor.name);
    } else {
        hint = Format(GetString(kStringNewProfile),
                      WString(editor.Scheme().empty() ? u"ICQ" : u"XMPP"));
    }
    return std::make_unique<ProfileForm>(frame, std::move(editor), std::move(hint));
}

// A profile name takes precedence over the preset index. Returns null for a profile the settings
// do not have and for an index outside the preset list, so callers must test the result.
std::unique_ptr<View> MakeProfileForm(Frame* frame, int presetIndex, const WString& profileName) {
    if (!profileName.empty()) {
        Settings& settings = GetSettings();
        if (!settings.HasProfile(profileName)) {
            return nullptr;
        }
        // The name is the user's own text, shown as text.
        return std::make_unique<ProfileForm>(
            frame, ProfileEditor::ForProfile(profileName, settings),
            FormatMarkup(GetString(kStringProfile), Profiles::DisplayName(profileName, settings)));
    }
    // Tested before the range check, because this value selects the ICQ form and is not looked up
    // among the presets.
    if (presetIndex == kIcqPreset) {
        return std::make_unique<ProfileForm>(frame, ProfileEditor::ForNew({}, {}, {}),
                                             Format(GetString(kStringNewProfile), WString(u"ICQ")));
    }
    const auto presets = XmppServicePresets();
    if (presetIndex < 0 || static_cast<size_t>(presetIndex) >= presets.size()) {
        return nullptr;
    }
    const ServicePreset& preset = presets[static_cast<size_t>(presetIndex)];
    return std::make_unique<ProfileForm>(
        frame, ProfileEditor::ForNew(kXmppScheme, preset.loginSuffix, preset.server),
        Format(GetString(kStringNewProfile), WString(preset.label)));
}

// In preset order, so a label's position is the presetIndex that MakeProfileForm takes.
std::vector<WString> ServicePresetLabels() {
    std::vector<WString> labels;
    for (const ServicePreset& preset : XmppServicePresets()) {
        labels.emplace_back(preset.label);
    }
    return labels;
}

// Returns true for every id in the preset range, even one with no preset behind it, which is just
// disabled. The offset from the first id is the preset index: kCmdXmppPresetFirst + 2 opens preset
// 2.
bool ServicePresetCommand(Frame& frame, CommandItem& item) {
    const uint16_t id = item.GetId();
    if (id < kCmdXmppPresetFirst || id >= kCmdXmppPresetFirst + kMaxMenuProfiles) {
        return false;
    }
    item.SetEnabled(XmppServicePresetFor(id) != nullptr);
    item.SetChanged(true);
    if (item.IsExecute() && item.IsEnabled()) {
        if (std::unique_ptr<View> form = MakeProfileForm(&frame, id - kCmdXmppPresetFirst, {})) {
            frame.SetCurrentView(std::move(form), true);
        }
    }
    return true;
}

}  // namespace zavrik::ui
