/*
 * Keeps the handle of the shared chat editor and carries out the commands that act on its text.
 * UpdateCommand offers an item first to the smiley menu, then, with the focus or force, to the
 * common text field commands, and last to the quote phrases. Ensure must have made the control
 * before text can be set or commands act; after Forget the editor reads as empty until the next
 * Ensure.
 */
#include "ui/MessageEditor.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/Format.h"
#include "core/Settings.h"
#include "history/MessagePipeline.h"
#include "media/Smileys.h"
#include "ui/TextFieldCommands.h"

namespace zavrik::ui {
namespace {

constexpr uint16_t kCmdQuotePhrase = 40207;
constexpr uint16_t kStringAddQuote = 61;
constexpr uint16_t kStringRemoveQuote = 62;
constexpr uint16_t kQuoteLimit = 100;
constexpr uint16_t kCmdSmileyMenu = 40210;  // the placeholder of the smiley submenu
constexpr uint16_t kCmdFirstSmiley = MessageEditor::kFirstSmileyCommand;
constexpr uint16_t kSmileyItems = MessageEditor::kSmileyCommands;

// The selected text as a quote phrase: blanks off both ends, line breaks as spaces.
WString QuoteCandidate(const platform::EditControl& control) {
    int start = 0;
    int end = 0;
    // The two ends may come in either order, hence the min and max below.
    control.GetSelection(start, end);
    if (start == end) {
        return {};
    }
    const WString text = control.GetText();
    const auto from = static_cast<size_t>(std::min(start, end));
    const auto to = std::min(text.size(), static_cast<size_t>(std::max(start, end)));
    // Catches a selection lying wholly beyond the text, on which substr would throw.
    if (from >= to) {
        return {};
    }
    WString candidate = TrimLeft(TrimRight(WStringView(text).substr(from, to - from)));
    // Characters are replaced one for one, so a line break of CR and LF leaves two spaces:
    // "a\r\nb" becomes "a  b".
    for (char16_t& c : candidate) {
        if (c == u'\r' || c == u'\n') {
            c = u' ';
        }
    }
    return candidate;
}

}  // namespace

MessageEditor& GetMessageEditor() {
    static MessageEditor editor;
    return editor;
}

platform::EditControl* MessageEditor::Ensure(platform::Window& window) {
    // Another window gets a control of its own, and the old handle is dropped without destroying
    // anything, since its window owns it. If creation gave null, the next call tries again.
    if (control_ == nullptr || window_ != &window) {
        window_ = &window;
        control_ = window.CreateEditControl(kControlId);
    }
    return control_;
}

void MessageEditor::Forget(const platform::Window* window) {
    // Null forgets the control whatever its window; a window other than the owner changes nothing.
    if (window == nullptr || window == window_) {
        window_ = nullptr;
        control_ = nullptr;
    }
}

WString MessageEditor::Text() const {
    return control_ == nullptr ? WString() : control_->GetText();
}

WString MessageEditor::TrimmedText() const {
    return TrimRight(Text());
}

void MessageEditor::SetText(const WString& text) {
    // Text set before Ensure is lost, not kept for later.
    if (control_ == nullptr) {
        return;
    }
    control_->SetText(text);
    const int end = static_cast<int>(text.size());
    control_->SetSelection(end, end);
}

bool MessageEditor::HasFocus() const {
    return control_ != nullptr && control_->HasFocus();
}

bool MessageEditor::IsVisible() const {
    return control_ != nullptr && control_->IsVisible();
}

// Relies on UpdateCommand having checked control_, which is used here without a test.
bool MessageEditor::SmileyCommand(CommandItem& item) {
    const uint16_t id = item.GetId();
    const std::shared_ptr<const SmileyTable> smileys = CurrentSmileys();
    const std::vector<KeyValue>& menu = smileys->Menu();
    if (id == kCmdSmileyMenu) {
        // The placeholder makes way for the smiley menu's entries.
        const int at = item.FindPosition(id);
        // Refused when the placeholder isn't in this item's menu or is being executed, as it
        // stands for no smiley itself.
        if (at < 0 || item.IsExecute()) {
            return false;
        }
        // Deleted before the insertions, so the first smiley lands on the same position: a
        // placeholder at 4 with three smileys gives entries 4 to 6 with commands 2324 to 2326.
        item.Delete(at);
        const bool skinned = GetSettings().IsOn(Setting::newMenu);
        // Further entries would run past the range of commands that the test below accepts, 2324
        // to 2423.
        const size_t count = std::min<size_t>(menu.size(), kSmileyItems);
        for (size_t i = 0; i < count; ++i) {
            const WString text =
                skinned ? menu[i].key : Format(WStringView(u"%s\t%s"), menu[i].key, menu[i].value);
            item.Insert(at + static_cast<int>(i), static_cast<uint16_t>(kCmdFirstSmiley + i), text);
        }
        // The menu's entry at this position is now the first smiley, and takes this item's
        // state.
        item.SetEnabled(count > 0);
        item.SetChanged(true);
        return true;
    }
    if (id < kCmdFirstSmiley || id >= kCmdFirstSmiley + kSmileyItems) {
        return false;
    }
    const size_t index = id - kCmdFirstSmiley;
    // The table is fetched anew on each call, so a command from a menu built with a longer table
    // may have no entry now; it is disabled and inserts nothing.
    const bool known = index < menu.size();
    item.SetEnabled(known);
    if (item.IsExecute() && known) {
        control_->ReplaceSelection(menu[index].value);
    }
    item.SetChanged(true);
    return true;
}

void MessageEditor::UpdateCommand(CommandItem& item, bool force) {
    if (control_ == nullptr) {
        return;
    }
    // The smiley menu is filled and inserts into the editor wherever the focus is: it is
    // the editor's menu in every chat menu.
    if (SmileyCommand(item) || !(force || control_->HasFocus())) {
        return;
    }
    if (UpdateTextFieldCommand(item, control_, window_)) {
        return;
    }
    const uint16_t id = item.GetId();
    const bool execute = item.IsExecute();
    switch (id) {
        case kCmdQuotePhrase: {
            const WString candidate = QuoteCandidate(*control_);
            const std::vector<WString> quotes = GetSettings().Quotes();
            // The comparison is exact, so a phrase is recognised only in the trimmed form that
            // QuoteCandidate gives.
            const bool known = !candidate.empty() &&
                               std::find(quotes.begin(), quotes.end(), candidate) != quotes.end();
            item.SetEnabled(!candidate.empty());
            item.SetTextFromResource(known ? kStringRemoveQuote : kStringAddQuote);
            if (execute && !candidate.empty()) {
                if (known) {
                    RemoveQuote(candidate);
                    control_->ReplaceSelection(u"");
                } else {
                    AddQuote(candidate);
                }
            }
            break;
        }
        default:
            if (id >= kCommandFirstQuote && id < kCommandFirstQuote + kQuoteLimit) {
                const size_t index = id - kCommandFirstQuote;
                // A free slot in the quote range is still answered, as a disabled item.
                item.SetEnabled(QuoteExists(index));
                if (execute && QuoteExists(index)) {
                    control_->ReplaceSelection(QuoteInsertion(index));
                }
                break;
            }
            // Not an editor command: leaving before SetChanged keeps the item unmarked.
            return;
    }
    item.SetChanged(true);
}

}  // namespace zavrik::ui
