#include "ui/MessageEditor.h"

#include <algorithm>
#include <vector>

#include "core/Settings.h"
#include "history/MessagePipeline.h"

namespace zavrik::ui {
namespace {

constexpr uint16_t kCmdCut = 40015;
constexpr uint16_t kCmdCopy = 40016;
constexpr uint16_t kCmdPaste = 40017;
constexpr uint16_t kCmdClearAll = 40018;
constexpr uint16_t kCmdSelectAll = 40020;
constexpr uint16_t kCmdQuotePhrase = 40207;
constexpr uint16_t kStringAddQuote = 61;
constexpr uint16_t kStringRemoveQuote = 62;
constexpr uint16_t kQuoteLimit = 100;

// The selected text as a quote phrase: blanks off both ends, line breaks as spaces.
WString QuoteCandidate(const platform::EditControl& control) {
    int start = 0;
    int end = 0;
    control.GetSelection(start, end);
    if (start == end) {
        return {};
    }
    const WString text = control.GetText();
    const auto from = static_cast<size_t>(std::min(start, end));
    const auto to = std::min(text.size(), static_cast<size_t>(std::max(start, end)));
    if (from >= to) {
        return {};
    }
    WString candidate = TrimLeft(TrimRight(WStringView(text).substr(from, to - from)));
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
    if (control_ == nullptr || window_ != &window) {
        window_ = &window;
        control_ = window.CreateEditControl(kControlId);
    }
    return control_;
}

void MessageEditor::Forget(const platform::Window* window) {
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

void MessageEditor::UpdateCommand(CommandItem& item, bool force) {
    if (control_ == nullptr || !(force || control_->HasFocus())) {
        return;
    }
    const uint16_t id = item.GetId();
    int start = 0;
    int end = 0;
    control_->GetSelection(start, end);
    const bool selection = start != end;
    const bool text = !control_->GetText().empty();
    const bool execute = item.IsExecute();
    switch (id) {
        case kCmdCut:
            item.SetEnabled(selection);
            if (execute && selection) {
                control_->Cut();
            }
            break;
        case kCmdCopy:
            item.SetEnabled(selection);
            if (execute && selection) {
                control_->Copy();
            }
            break;
        case kCmdPaste:
            item.SetEnabled(true);
            if (execute) {
                control_->Paste();
            }
            break;
        case kCmdClearAll:
            item.SetEnabled(text);
            if (execute && text) {
                control_->SetText(u"");
            }
            break;
        case kCmdSelectAll:
            item.SetEnabled(text);
            if (execute && text) {
                control_->SetSelection(0, static_cast<int>(control_->GetText().size()));
            }
            break;
        case kCmdQuotePhrase: {
            const WString candidate = QuoteCandidate(*control_);
            const std::vector<WString> quotes = GetSettings().Quotes();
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
                item.SetEnabled(QuoteExists(index));
                if (execute && QuoteExists(index)) {
                    control_->ReplaceSelection(QuoteInsertion(index));
                }
                break;
            }
            return;
    }
    item.SetChanged(true);
}

}  // namespace zavrik::ui
