/*
 * Runs a column of labelled native text editors with a hint line below. The first SetTag takes the
 * field table from the derived form and creates the editors hidden; Layout then places them and
 * Activate shows them. Once an editor exists it holds the field's text, and FieldText reads from
 * it. Changes made by typing, SetFieldText or SetHint all end in UpdateHint, which shows the first
 * refused field's reason in place of the form's own hint. Texts from other threads wait in a queue
 * under lock_ until Paint moves them into the editors.
 */
#include "ui/FieldForm.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "core/Format.h"
#include "core/Strings.h"
#include "media/ContactStatusPicture.h"
#include "media/SkinManager.h"
#include "ui/Frame.h"
#include "ui/MainMenus.h"

namespace zavrik::ui {

using platform::Rect;

namespace {

// Both strings are formatted in CheckField with the field's label as their one argument.
constexpr uint16_t kStringControlRefused = 63035;
constexpr uint16_t kStringDigitsOnly = 63036;

// Editor ids are never reused while the program runs, so a late change event of a
// destroyed editor cannot reach another form's field.
std::atomic<int> nextEditorId{FieldForm::kFirstEditorId};

// CR and LF count as control characters here too, so CheckField has to exempt them for multi-line
// fields.
bool IsControl(char16_t c) {
    // C0, DEL, C1 (NEL among them) and the line and paragraph separators all end or
    // split a line somewhere.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

bool IsMultiLine(const FieldSpec& spec) {
    return (spec.style & kFieldMultiLine) != 0;
}

// Every line break (CR LF, CR or LF) as CR LF, the form the settings store keeps.
WString WithCrLf(WStringView text) {
    // CR LF is taken as one break by skipping the LF after a CR; any other CR or LF is a break of
    // its own. "a\rb\r\nc" becomes "a\r\nb\r\nc", while LF CR gives two breaks. The reserved size
    // is only a starting point, since each lone break adds a character.
    WString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            out += u"\r\n";
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The editors break lines with LF alone.
WString WithLf(WStringView text) {
    // Going through CR LF first keeps a lone CR as a break: "a\rb" becomes "a\r\nb", then "a\nb".
    // Erasing the CRs straight away would join the two lines.
    WString out = WithCrLf(text);
    std::erase(out, u'\r');
    return out;
}

}  // namespace

FieldForm::FieldForm(Frame* frame) : View(frame) {}

FieldForm::~FieldForm() {
    platform::Window* window = GetFrame() != nullptr ? GetFrame()->GetWindow() : nullptr;
    // The menu hook captures this form and the editor, so the callbacks are taken off before the
    // editor is destroyed.
    for (FormField& field : fields_) {
        if (field.edit != nullptr) {
            field.edit->SetOnChange(nullptr);
            field.edit->SetMenuHook(nullptr);
            if (window != nullptr) {
                window->DestroyEditControl(field.edit->Id());
            }
            field.edit = nullptr;
        }
    }
}

// The field table comes from a pure virtual method, so it cannot be taken in the constructor. The
// skin is set first because CreateEditors dereferences it. Later calls only pass the tag to the
// base.
void FieldForm::SetTag(uint32_t tag) {
    View::SetTag(tag);
    if (skin_ == nullptr) {
        skin_ = CurrentSkin();
    }
    if (!created_) {
        created_ = true;
        for (const FieldSpec& spec : MakeFieldTable()) {
            fields_.push_back({spec, nullptr, {}, {}});
        }
        CreateEditors();
    }
}

void FieldForm::CreateEditors() {
    platform::Window* window = GetFrame() != nullptr ? GetFrame()->GetWindow() : nullptr;
    // Without a window the fields stay without editors, and FieldText and SetFieldText work on the
    // stored text alone.
    if (window == nullptr) {
        return;
    }
    const int margin = IconSize() / 4;
    for (FormField& field : fields_) {
        platform::EditControl* edit = window->CreateEditControl(nextEditorId.fetch_add(1));
        edit->SetMode((field.spec.style & kFieldPassword) != 0 ? platform::kEditPassword
                      : IsMultiLine(field.spec)                ? platform::kEditMultiLine
                                                               : platform::kEditSingleLine);
        edit->SetFont(skin_->font.Resolve());
        edit->SetMargins(margin, margin);
        edit->Show(false);
        edit->SetText(IsMultiLine(field.spec) ? WithLf(field.text) : field.text);
        edit->SetMenuHook([this, edit](platform::Point point) { return FieldMenu(*edit, point); });
        field.edit = edit;
    }
}

int FieldForm::IconSize() const {
    // Without a skin the size is 0, and with it the gaps that Layout derives from it.
    return skin_ != nullptr ? StatusIconSize(*skin_) : 0;
}

WString FieldForm::FieldText(size_t index) const {
    // The index is not checked here; it must be below FieldCount().
    const FormField& field = fields_[index];
    WString text = field.edit != nullptr ? field.edit->GetText() : field.text;
    return IsMultiLine(field.spec) ? WithCrLf(text) : text;
}

void FieldForm::SetFieldText(size_t index, const WString& text) {
    FormField& field = fields_[index];
    field.text = text;
    if (field.edit != nullptr) {
        field.edit->SetText(IsMultiLine(field.spec) ? WithLf(text) : text);
    }
    // Called directly, so the hint follows a text set by code even when there is no editor to
    // report the change.
    UpdateHint();
}

std::optional<size_t> FieldForm::FieldOfKey(WStringView key) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
        // Fields without a key are skipped before the comparison, which would otherwise read
        // through a null pointer. With duplicate keys the first field in table order wins.
        if (fields_[i].spec.key != nullptr && key == fields_[i].spec.key) {
            return i;
        }
    }
    return std::nullopt;
}

void FieldForm::PostFieldText(size_t index, WString text) {
    {
        std::lock_guard lock(lock_);
        queued_.emplace_back(index, std::move(text));
    }
    // The whole window: the form's rectangle belongs to the user-interface thread.
    if (GetFrame() != nullptr) {
        GetFrame()->Invalidate();
    }
}

void FieldForm::ApplyQueuedTexts() {
    // The queue is swapped out under the lock and applied after its release, so a posting thread
    // does not wait while editors and the hint are updated. Texts posted for the same field are
    // applied in order, and the last one stays.
    std::vector<std::pair<size_t, WString>> queued;
    {
        std::lock_guard lock(lock_);
        queued.swap(queued_);
    }
    for (auto& [index, text] : queued) {
        // The poster's index is checked only here, on the user-interface thread that owns fields_.
        // A text the field already holds is not set again.
        if (index < fields_.size() && FieldText(index) != text) {
            SetFieldText(index, text);
        }
    }
}

WString FieldForm::CheckField(const FieldSpec& field, const WString& text) const {
    const WString& label = GetString(field.label);
    const bool lines = IsMultiLine(field);
    // Control characters are tested before digits, so a tab in a digits field gets the control
    // character reason. In a multi-line field only CR and LF pass; a tab is still refused.
    if (std::any_of(text.begin(), text.end(), [lines](char16_t c) {
            return IsControl(c) && !(lines && (c == u'\r' || c == u'\n'));
        })) {
        return Format(GetString(kStringControlRefused), label);
    }
    // An empty text passes, because all_of is true for an empty range. Only ASCII 0 to 9 count:
    // "123" passes and "12a" is refused.
    if ((field.style & kFieldDigits) != 0 &&
        !std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
        return Format(GetString(kStringDigitsOnly), label);
    }
    return {};
}

WString FieldForm::InputError() const {
    // Nothing is cached: each call reads the fields again and runs the virtual CheckField, so a
    // derived form's own rules count as well. Table order decides which reason is shown.
    for (size_t i = 0; i < fields_.size(); ++i) {
        WString error = CheckField(fields_[i].spec, FieldText(i));
        if (!error.empty()) {
            return error;
        }
    }
    return {};
}

bool FieldForm::AnyFieldHasText() const {
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (!FieldText(i).empty()) {
            return true;
        }
    }
    return false;
}

WString FieldForm::HintText() const {
    return shownHint_;
}

void FieldForm::SetHint(WStringView markup) {
    hintText_.assign(markup);
    UpdateHint();
}

void FieldForm::UpdateHint() {
    WString error = InputError();
    WString shown = error.empty() ? hintText_ : std::move(error);
    // hintSet_ lets the first call through even when the hint is empty and equals the initial
    // shownHint_, so the document gets its style and text once. After that an unchanged hint costs
    // no repaint, for example on each key typed while the same error stands.
    if (hintSet_ && shown == shownHint_) {
        return;
    }
    hintSet_ = true;
    shownHint_ = std::move(shown);
    MarkupStyle& style = hint_.DefaultStyle();
    if (skin_ != nullptr) {
        style.textColor = skin_->text;
        ApplySkinFont(style, skin_->font);
    }
    hint_.SetText(shownHint_);
    Invalidate();
}

void FieldForm::SetMenuBarId(uint16_t id) {
    // An inactive form only remembers the id; Activate puts the bar up later.
    menuBar_ = id;
    if (active_ && GetFrame() != nullptr) {
        GetFrame()->SetMenuBar(id);
    }
}

void FieldForm::Layout(platform::TextMeasurer& measurer, const Rect& rect) {
    View::Layout(measurer, rect);
    const int gap = IconSize() / 4;
    const platform::Font* font = skin_ != nullptr ? skin_->font.Resolve() : nullptr;
    // Labels are measured in the font Paint draws them with, and the measurer's former font is put
    // back afterwards. One label width, the widest plus the gap, serves all rows so that the
    // editors line up.
    const platform::Font* old = font != nullptr ? measurer.SelectFont(font) : nullptr;
    int labelWidth = 0;
    for (const FormField& field : fields_) {
        platform::Size extent;
        if (measurer.TextExtent(GetString(field.spec.label), extent)) {
            labelWidth = std::max(labelWidth, extent.cx);
        }
    }
    labelWidth += gap;
    const int lineHeight = measurer.Metrics().height;
    if (old != nullptr) {
        measurer.SelectFont(old);
    }
    int top = rect.top;
    for (FormField& field : fields_) {
        // With a line height of 16 and a gap of 4, a single-line row is 16 + 2 * 2 = 20 high and
        // the next starts 24 lower; a multi-line row is 3 * 16 + 4 = 52 high.
        const int lines = IsMultiLine(field.spec) ? kMultiLineRows : 1;
        const Rect row{rect.left, top, rect.right, top + lines * lineHeight + 2 * kEditFrame};
        // A multi-line field's label stands beside its first line.
        field.label = {row.left, row.top, std::min(row.left + labelWidth, row.right),
                       row.top + lineHeight + 2 * kEditFrame};
        if (field.edit != nullptr) {
            field.edit->SetRect({field.label.right, row.top, row.right, row.bottom});
        }
        top = row.bottom + gap;
    }
    rowHeight_ = lineHeight + 2 * kEditFrame;
    reservedTop_ = top;
    top += reservedRows_ * (rowHeight_ + gap);
    // Clamping the top to the form's bottom leaves a hint of height 0 when the rows fill the form,
    // and Paint then skips it.
    hintRect_ = {rect.left, std::min(top, rect.bottom), rect.right, rect.bottom};
    // Laid out anew for the new width.
    hint_.Clear();
    hint_.Reparse();
    hint_.Measure(measurer, hintRect_);
}

Rect FieldForm::ReservedRow(int row) const {
    // Uses the same step as Layout, so it is valid only after a layout. With reservedTop_ 80, row
    // height 20 and gap 4, row 1 runs from 104 to 124; a row past the form's bottom comes out
    // empty.
    const int top = reservedTop_ + row * (rowHeight_ + IconSize() / 4);
    return {rect_.left, std::min(top, rect_.bottom), rect_.right,
            std::min(top + rowHeight_, rect_.bottom)};
}

void FieldForm::Paint(platform::DeviceContext& dc) {
    // Comes before the clip test, so posted texts reach the editors even when the area to repaint
    // misses the form.
    ApplyQueuedTexts();
    if (!dc.ClipBox().Intersects(rect_)) {
        return;
    }
    platform::DeviceContextState keep(dc);
    if (skin_ != nullptr) {
        if (const platform::Font* font = skin_->font.Resolve(); font != nullptr) {
            dc.SelectFont(font);
        }
        dc.SetTextColor(skin_->text);
    }
    dc.SetBackgroundMode(platform::BackgroundMode::Transparent);
    for (const FormField& field : fields_) {
        Rect label = field.label;
        dc.DrawText(GetString(field.spec.label), label,
                    platform::kTextSingleLine | platform::kTextVCenter | platform::kTextNoPrefix);
    }
    if (hint_.HasText() && hintRect_.Height() > 0) {
        hint_.Draw(dc, hintRect_, dc.ClipBox());
    }
}

void FieldForm::Activate(bool on) {
    active_ = on;
    // Menu bar id 0 means the form has none and leaves the frame's bar as it is. Deactivating does
    // not touch the bar either.
    if (on && GetFrame() != nullptr && menuBar_ != 0) {
        GetFrame()->SetMenuBar(menuBar_);
    }
    for (FormField& field : fields_) {
        if (field.edit != nullptr) {
            field.edit->Show(on);
        }
    }
    // The focus is set after the loop above, when the first editor is already shown.
    if (on && !fields_.empty() && fields_.front().edit != nullptr) {
        fields_.front().edit->SetFocus();
    }
}

platform::EditControl* FieldForm::FocusedEditor() const {
    for (const FormField& field : fields_) {
        if (field.edit != nullptr && field.edit->HasFocus()) {
            return field.edit;
        }
    }
    return nullptr;
}

bool FieldForm::FieldMenu(platform::EditControl& edit, platform::Point point) {
    if (!active_ || GetFrame() == nullptr) {
        return false;
    }
    // The commands act on the focused field: the one the user asked the menu of.
    if (!edit.HasFocus()) {
        edit.SetFocus();
    }
    GetFrame()->ShowContextMenu(point, kMenuTextField);
    return true;
}

bool FieldForm::UpdateEditCommand(CommandItem& item) {
    const platform::Window* window = GetFrame() != nullptr ? GetFrame()->GetWindow() : nullptr;
    return UpdateTextFieldCommand(item, FocusedEditor(), window);
}

void FieldForm::UpdateCommand(CommandItem& item) {
    UpdateEditCommand(item);
}

bool FieldForm::OnKey(int event, uint32_t key) {
    if (event == kKeyEditChanged) {
        // For this event the key carries the id of the changed editor. An id that is not one of
        // this form's returns false and leaves the hint alone.
        const bool ours = std::any_of(fields_.begin(), fields_.end(), [key](const FormField& f) {
            return f.edit != nullptr && f.edit->Id() == static_cast<int>(key);
        });
        if (ours) {
            UpdateHint();
        }
        return ours;
    }
    if (event == kKeyChar && key == kKeyEnter && active_) {
        // Enter runs through the virtual UpdateCommand, so a derived form handles it like its
        // other commands. The item's changed state tells whether anything took it, and that
        // becomes the result.
        CommandItem item(kCmdFormEnter, true);
        UpdateCommand(item);
        return item.IsChanged();
    }
    return false;
}

}  // namespace zavrik::ui
