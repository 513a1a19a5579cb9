/*
 * Lets the user edit the proxy, a status text, an extended status's title and description, and the
 * antispam texts, each in a form built on SettingsForm. A factory returns the form, and SetTag
 * then fills the fields once through Load. CheckField decides which input is refused, and
 * UpdateCommand runs Store, then Close, only while nothing is refused. Store therefore writes the
 * texts without checking them again, and a new rule belongs in CheckField. Where a form has an
 * enum of field indexes, it must follow the order of MakeFieldTable.
 */
#include "ui/SettingsForms.h"

#include <algorithm>
#include <utility>

#include "accounts/Status.h"
#include "core/Commands.h"
#include "core/Format.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "ui/Frame.h"

namespace zavrik::ui {

namespace {

constexpr uint16_t kStringEmptyField = 63059;
constexpr uint16_t kStringProxyType = 63061;
constexpr uint16_t kStringProxyHost = 63062;
constexpr uint16_t kStringProxyLogin = 63063;
constexpr uint16_t kStringPassword = 63052;
constexpr uint16_t kStringProxyHint = 63064;
constexpr uint16_t kStringProxyTypeRange = 63065;
constexpr uint16_t kStringHostPort = 63066;
constexpr uint16_t kStringTooLong = 63067;
constexpr uint16_t kStringDescription = 63068;
constexpr uint16_t kStringStatusHint = 63069;
constexpr uint16_t kStringXStatusHint = 63070;
constexpr uint16_t kStringTitle = 63050;
constexpr uint16_t kStringQuestion = 63071;
constexpr uint16_t kStringAnswer = 63072;
constexpr uint16_t kStringReply = 63073;
constexpr uint16_t kStringAntispamHint = 63074;

// The proxy's login and password travel with a one-byte length (SOCKS 5) in the 8-bit code
// page, one byte per character.
constexpr size_t kMaxProxyCredential = 255;
constexpr int32_t kMaxProxyType = 4;

// The names the status menu gives the statuses, for the hint.
constexpr std::u16string_view kStatusNames[] = {
    u"В сети", u"Не в сети",     u"Отсутствую", u"Нет на месте", u"Не беспокоить",
    u"Занят",  u"Готов болтать", u"Невидим",    u"Депрессия",    u"Злой",
    u"Дома",   u"На работе",     u"Кушаю",
};

// Line breaks at the ends of a text would not come back from settings.txt as they went.
WString TrimLineBreaks(WStringView text) {
    // Only the ends are cut: breaks between lines and all blanks stay. In "\r\nab\r\ncd\n" first
    // is 2 and last is 7, so 7 - 2 + 1 = 6 characters remain, "ab\r\ncd".
    const size_t first = text.find_first_not_of(u"\r\n");
    // A text of nothing but breaks comes out empty; without this return substr would throw, as
    // npos lies past the end.
    if (first == WStringView::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(u"\r\n");
    return WString(text.substr(first, last - first + 1));
}

// host or host:port with a port of 1 to 65535, no blanks.
bool IsHostAndPort(WStringView text) {
    if (text.empty() || text.find_first_of(u" \u00A0") != WStringView::npos) {
        return false;
    }
    // The last colon splits off the port; a text without one is all host. "proxy:1080" has its
    // colon at 5 and the port "1080", which passes.
    const size_t colon = text.rfind(u':');
    if (colon == WStringView::npos) {
        return true;
    }
    const WStringView port = text.substr(colon + 1);
    // Five digits at most keep the number at 99999 or below, so it cannot overflow before the
    // range check; "h:65536" gets past here and is refused there. A colon at 0 means that the host
    // is empty.
    if (colon == 0 || port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
        return false;
    }
    const uint32_t number = ParseDecimal(port);
    return number >= 1 && number <= 65535;
}

class ProxyForm final : public SettingsForm {
public:
    enum Fields : size_t { kType, kHost, kLogin, kPassword };

    explicit ProxyForm(Frame* frame) : SettingsForm(frame, GetString(kStringProxyHint)) {}
    const char* ViewName() const override { return "proxy"; }

protected:
    std::vector<FieldSpec> MakeFieldTable() override {
        return {{kStringProxyType, nullptr, kFieldDigits},
                {kStringProxyHost, nullptr, 0},
                {kStringProxyLogin, nullptr, 0},
                {kStringPassword, nullptr, kFieldPassword}};
    }
    WString CheckField(const FieldSpec& field, const WString& text) const override {
        WString error = SettingsForm::CheckField(field, text);
        if (!error.empty()) {
            return error;
        }
        const WString& label = GetString(field.label);
        // The label ids tell the fields apart, so each must be used only once in this form; login
        // and password share the default branch.
        switch (field.label) {
            case kStringProxyType:
                // The length test also refuses "04", whose number would pass; "4" is accepted and
                // "5" is not.
                if (text.empty() || text.size() > 1 || ParseDecimal(text) > kMaxProxyType) {
                    return Format(GetString(kStringProxyTypeRange), label);
                }
                break;
            // With type 0 an empty host passes; with type 2 the same empty text reaches
            // IsHostAndPort, which refuses it. A host typed for type 0 must still be well formed.
            case kStringProxyHost:
                // A direct connection does not use it; any other type needs it.
                if ((!text.empty() || Type() != 0) && !IsHostAndPort(text)) {
                    return Format(GetString(kStringHostPort), label);
                }
                break;
            default:
                if (text.size() > kMaxProxyCredential) {
                    return Format(GetString(kStringTooLong), label);
                }
                break;
        }
        return {};
    }
    void Load() override {
        const ProxySettings proxy = GetSettings().GetProxy();
        SetFieldText(kType, Format(WStringView(u"%d"), proxy.type));
        SetFieldText(kHost, proxy.host);
        SetFieldText(kLogin, proxy.login);
        SetFieldText(kPassword, proxy.passw);
    }
    bool Store() override {
        ProxySettings proxy;
        proxy.type = Type();
        proxy.host = FieldText(kHost);
        proxy.login = FieldText(kLogin);
        proxy.passw = FieldText(kPassword);
        GetSettings().SetProxy(proxy);
        return true;
    }

private:
    // Before the fields exist the type counts as 0, so a missing field is not read.
    int32_t Type() const {
        return FieldCount() > kType ? static_cast<int32_t>(ParseDecimal(FieldText(kType))) : 0;
    }
};

// The constructor indexes kStatusNames with the status unchecked, so the form must be made through
// MakeStatusTextForm, which refuses values outside the range.
class StatusTextForm final : public SettingsForm {
public:
    StatusTextForm(Frame* frame, int status)
        : SettingsForm(frame, Format(GetString(kStringStatusHint),
                                     WString(kStatusNames[static_cast<size_t>(status)]))),
          status_(static_cast<uint16_t>(status)) {}
    const char* ViewName() const override { return "statustext"; }

protected:
    std::vector<FieldSpec> MakeFieldTable() override {
        return {{kStringDescription, nullptr, kFieldMultiLine}};
    }
    void Load() override { SetFieldText(0, GetSettings().GetStatusText(status_)); }
    // Kept by status value: the engines answer with the text of the status asked about.
    bool Store() override {
        GetSettings().SetStatusText(status_, TrimLineBreaks(FieldText(0)));
        return true;
    }

private:
    uint16_t status_;
};

class XStatusTextForm final : public SettingsForm {
public:
    enum Fields : size_t { kTitle, kDescription };

    XStatusTextForm(Frame* frame, int xstatus)
        : SettingsForm(frame, Format(GetString(kStringXStatusHint), BuiltInXStatusTitle(xstatus))),
          xstatus_(xstatus) {}
    const char* ViewName() const override { return "xstatustext"; }

protected:
    std::vector<FieldSpec> MakeFieldTable() override {
        // A TAB would end the title early: the base refuses it with the other controls.
        return {{kStringTitle, nullptr, 0}, {kStringDescription, nullptr, kFieldMultiLine}};
    }
    void Load() override {
        const WString entry = GetSettings().GetXStatusText(Index());
        // The first TAB ends the title; later ones belong to the description. "Lunch\tback at 2"
        // has it at 5, so the description starts at 6; an entry without a TAB has an empty
        // description.
        const size_t tab = entry.find(u'\t');
        SetFieldText(kTitle, XStatusTitleFrom(xstatus_, entry));
        SetFieldText(kDescription, tab == WString::npos ? WString() : entry.substr(tab + 1));
    }
    bool Store() override {
        // The built-in title (or none) is not stored, so it stays the built-in one.
        WString title = FieldText(kTitle);
        if (title == BuiltInXStatusTitle(xstatus_)) {
            title.clear();
        }
        const WString description = TrimLineBreaks(FieldText(kDescription));
        // A title alone is stored without a TAB, a description alone as "\tback at 2", so that
        // Load does not take it for a title, and two empty fields as an empty entry.
        GetSettings().SetXStatusText(Index(),
                                     description.empty() ? title : title + u"\t" + description);
        return true;
    }

private:
    // The settings entries count from 0: xstatus 1 is entry 0 and 32 is entry 31. The factory
    // refuses values below 1, which would wrap round here.
    uint16_t Index() const { return static_cast<uint16_t>(xstatus_ - 1); }

    int xstatus_;
};

class AntispamForm final : public SettingsForm {
public:
    enum Fields : size_t { kQuestion, kAnswer, kReply };

    explicit AntispamForm(Frame* frame) : SettingsForm(frame, GetString(kStringAntispamHint)) {}
    const char* ViewName() const override { return "antispam"; }

protected:
    std::vector<FieldSpec> MakeFieldTable() override {
        // The answer is compared with a whole message: one line.
        return {{kStringQuestion, nullptr, kFieldMultiLine},
                {kStringAnswer, nullptr, 0},
                {kStringReply, nullptr, kFieldMultiLine}};
    }
    // An empty question or reply would be sent as an empty message, and no message ever
    // equals an empty answer.
    WString CheckField(const FieldSpec& field, const WString& text) const override {
        // Trimmed as Store will trim it, so a question of "\r\n" counts as not filled in instead
        // of being stored empty. The answer is stored untrimmed, so it is checked as typed.
        return RequireText(field,
                           (field.style & kFieldMultiLine) != 0 ? TrimLineBreaks(text) : text);
    }
    void Load() override {
        const Settings& settings = GetSettings();
        SetFieldText(kQuestion, settings.GetText(Setting::spamAsk));
        SetFieldText(kAnswer, settings.GetText(Setting::spamAnsver));
        SetFieldText(kReply, settings.GetText(Setting::spamOK));
    }
    bool Store() override {
        Settings& settings = GetSettings();
        settings.SetText(Setting::spamAsk, TrimLineBreaks(FieldText(kQuestion)));
        settings.SetText(Setting::spamAnsver, FieldText(kAnswer));
        settings.SetText(Setting::spamOK, TrimLineBreaks(FieldText(kReply)));
        settings.Set(Setting::antispam, 1);
        return true;
    }
};

}  // namespace

SettingsForm::SettingsForm(Frame* frame, WString hint) : FieldForm(frame), hint_(std::move(hint)) {}

void SettingsForm::SetTag(uint32_t tag) {
    FieldForm::SetTag(tag);
    SetMenuBarId(kMenuSaveForm);
    // A repeated SetTag must not load again, or it would overwrite what the user has typed. The
    // base's SetTag comes first because Load needs the fields.
    if (!loaded_) {
        loaded_ = true;
        Load();
    }
    SetHint(hint_);
}

void SettingsForm::UpdateCommand(CommandItem& item) {
    const uint16_t id = item.GetId();
    if (id == kCmdFormEnter || id == kCmdFormSave) {
        // Worked out afresh on execution as well as on update, so a command that was enabled
        // earlier cannot store input refused since.
        const bool enabled = InputError().empty() && CanSave();
        item.SetEnabled(enabled);
        item.SetChanged(true);
        // Store comes last in the test, so a mere update of the menu writes nothing; when it
        // returns false the form stays open.
        if (item.IsExecute() && enabled && Store()) {
            Close();
        }
        return;
    }
    FieldForm::UpdateCommand(item);
}

void SettingsForm::Close() {
    if (GetFrame() != nullptr) {
        GetFrame()->PostCommand(kCmdPageClose, false);
    }
}

// The base's check is called by its qualified name: through a virtual call,
// AntispamForm::CheckField would come back here without end.
WString SettingsForm::RequireText(const FieldSpec& field, const WString& text) const {
    if (text.empty()) {
        return Format(GetString(kStringEmptyField), GetString(field.label));
    }
    return FieldForm::CheckField(field, text);
}

std::unique_ptr<View> MakeProxyForm(Frame* frame) {
    return std::make_unique<ProxyForm>(frame);
}

std::unique_ptr<View> MakeStatusTextForm(Frame* frame, int status) {
    if (status < 0 || status > kMaxStatus || status == kStatusOffline) {
        return nullptr;
    }
    return std::make_unique<StatusTextForm>(frame, status);
}

std::unique_ptr<View> MakeXStatusTextForm(Frame* frame, int xstatus) {
    if (xstatus < 1 || xstatus > kXStatusCount) {
        return nullptr;
    }
    return std::make_unique<XStatusTextForm>(frame, xstatus);
}

std::unique_ptr<View> MakeAntispamForm(Frame* frame) {
    return std::make_unique<AntispamForm>(frame);
}

}  // namespace zavrik::ui
