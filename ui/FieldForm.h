#pragma once
// The base of the small screens that are a column of labelled text fields: a label column,
// one native single-line editor per field, a Markup hint below them and a menu bar of the
// form's own. The frame moves the keyboard focus between the editors (Tab, Up, Down);
// Enter is the form's command 1; a field's right button opens the text-field menu (156).
// Input a field must not take (line breaks and other control characters, which would split
// a line of settings.txt or a contact cache, or a form's own rule) is refused: the hint
// shows the reason and the form's commands that use the fields stay disabled until it is
// mended.
//
// Threads: the user-interface thread, except PostFieldText and Invalidate, which a
// connection thread may call; they only queue a text under the form's lock and ask the
// frame to repaint, and the queued texts reach the editors at the next paint. A password
// field's text never appears in the hint, in a log line or in anything the form draws.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/CommandItem.h"
#include "core/Text.h"
#include "markup/MarkupDocument.h"
#include "media/Skin.h"
#include "platform/EditControl.h"
#include "ui/TextFieldCommands.h"
#include "ui/View.h"

namespace zavrik::ui {

// Field style bits.
enum FieldStyle : uint32_t {
    kFieldPassword = 1,  // shown as bullets, never echoed
    kFieldDigits = 2,    // decimal digits only (a UIN)
    // Several lines (a message text): line breaks are taken, as CR LF, and the row is
    // kMultiLineRows lines high. Settings writes each line under its key again.
    kFieldMultiLine = 4,
};

// One row of a form's field table.
struct FieldSpec {
    uint16_t label = 0;             // string-table id of the label
    const char16_t* key = nullptr;  // the property the field shows, or none
    uint32_t style = 0;             // FieldStyle
};

// Enter in a form, and its "Сохранить" / "Найти" soft key.
inline constexpr uint16_t kCmdFormEnter = 1;
inline constexpr uint16_t kCmdFormSave = 32780;

class FieldForm : public View {
public:
    // Editor ids of forms start here; each form takes the next free ones.
    static constexpr int kFirstEditorId = 21000;
    // The editor's frame, above and below one line of the font.
    static constexpr int kEditFrame = 2;
    // The height of a multi-line field, in lines of the font.
    static constexpr int kMultiLineRows = 3;

    explicit FieldForm(Frame* frame);
    // Takes the editors with it.
    ~FieldForm() override;

    // Once: takes the field table and creates the editors, hidden.
    void SetTag(uint32_t tag) override;
    void Layout(platform::TextMeasurer& measurer, const platform::Rect& rect) override;
    void Paint(platform::DeviceContext& dc) override;
    // On: the menu bar, the editors shown and the first one focused; off: hidden.
    void Activate(bool on) override;
    void UpdateCommand(CommandItem& item) override;
    bool OnKey(int event, uint32_t key) override;

    // None: the current skin at SetTag.
    void UseSkin(std::shared_ptr<const Skin> skin) { skin_ = std::move(skin); }

    size_t FieldCount() const { return fields_.size(); }
    const FieldSpec& Field(size_t index) const { return fields_[index].spec; }
    // The editor's text, or the stored text before the editors exist. The line breaks of
    // a multi-line field come as CR LF, whatever the editor gives.
    WString FieldText(size_t index) const;
    void SetFieldText(size_t index, const WString& text);
    // The field with that key, or none.
    std::optional<size_t> FieldOfKey(WStringView key) const;
    platform::EditControl* FieldEditor(size_t index) const { return fields_[index].edit; }
    platform::Rect LabelRect(size_t index) const { return fields_[index].label; }
    // Any thread: the text reaches the field at the next paint.
    void PostFieldText(size_t index, WString text);

    // The hint as shown: the first refused field's reason, else the form's own hint.
    WString HintText() const;
    uint16_t MenuBar() const { return menuBar_; }
    // The reason the first refused field is refused, or empty when every field is fine.
    WString InputError() const;
    std::recursive_mutex& Lock() const { return lock_; }

protected:
    virtual std::vector<FieldSpec> MakeFieldTable() = 0;
    // The reason the text is refused for the field, or empty. The base refuses control
    // characters (but the line breaks of a kFieldMultiLine field) and, for kFieldDigits,
    // anything but digits; the reason names the field, never its text.
    virtual WString CheckField(const FieldSpec& field, const WString& text) const;
    // True when the item was one of the edit commands.
    bool UpdateEditCommand(CommandItem& item);

    void SetHint(WStringView markup);
    void SetMenuBarId(uint16_t id);
    bool AnyFieldHasText() const;
    const Skin& SkinOf() const { return *skin_; }
    int IconSize() const;
    // The rectangle below the last field row, where the hint goes.
    platform::Rect HintRect() const { return hintRect_; }
    // Rows of one field's height kept free between the last field and the hint (a form's
    // buttons go there), and where row i of them was laid out.
    void ReserveRows(int rows) { reservedRows_ = rows; }
    platform::Rect ReservedRow(int row) const;
    bool IsActive() const { return active_; }

    // Guards the queued texts, and what derived forms' receivers change.
    mutable std::recursive_mutex lock_;

private:
    struct FormField {
        FieldSpec spec;
        platform::EditControl* edit = nullptr;
        WString text;
        platform::Rect label;
    };

    void CreateEditors();
    void ApplyQueuedTexts();
    void UpdateHint();
    platform::EditControl* FocusedEditor() const;
    // The text-field menu (156) of a field at the client point, instead of the editor's own.
    bool FieldMenu(platform::EditControl& edit, platform::Point point);

    std::shared_ptr<const Skin> skin_;
    std::vector<FormField> fields_;
    bool created_ = false;
    bool active_ = false;
    MarkupDocument hint_;
    WString hintText_;   // the form's own hint
    WString shownHint_;  // what the document holds
    bool hintSet_ = false;
    platform::Rect hintRect_;
    int reservedRows_ = 0;
    int reservedTop_ = 0;
    int rowHeight_ = 0;
    uint16_t menuBar_ = 0;
    std::vector<std::pair<size_t, WString>> queued_;  // under lock_
};

}  // namespace zavrik::ui
