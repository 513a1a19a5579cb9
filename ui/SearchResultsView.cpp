/*
 * Keeps the found people as rows of key and value pairs, draws them as wrapped Markup text with
 * one selected row, and adds the selected one to the contact store. Rows may be appended on the
 * connection thread, so lock_ guards the list, the selection and the scroll position. A row starts
 * without a document; the user-interface thread builds and measures it on first need and again
 * after a width change. BuildRow, RowTop, ContentHeight and ScrollTo expect the caller to hold
 * lock_, while Select, Selected and Count take it themselves and are called with it released.
 */
#include "ui/SearchResultsView.h"

#include <algorithm>
#include <array>
#include <utility>

#include "accounts/Account.h"
#include "accounts/ContactStore.h"
#include "core/Format.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "markup/MarkupPaint.h"
#include "media/ContactStatusPicture.h"
#include "media/SkinManager.h"
#include "ui/Frame.h"

namespace zavrik::ui {

using platform::Point;
using platform::Rect;

namespace {

struct LabelEntry {
    const char16_t* key;
    uint16_t label;
};

// A key that is not listed is left out of the row's text. ResultLabel returns 0 for "not listed",
// so no entry may use 0 as its label.
constexpr std::array<LabelEntry, 13> kLabels{{
    {u"name", 12},
    {u"firstName", 18},
    {u"lastName", 19},
    {u"note", 43},
    {u"city", 20},
    {u"state", 44},
    {u"keywords", 45},
    {u"mobile", 2},
    {u"wCompany", 22},
    {u"wPhone", 23},
    {u"mail", 13},
    {u"homepage", 21},
    {u"country", 74},
}};

// A server's text as literal Markup text: "<" is kept out of the mark-up (the document
// turns U+0001 back into "<"), line breaks become "<br>".
WString Literal(WStringView value) {
    WString out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        if (c == u'<') {
            out += u'\x01';
        } else if (c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n') {
            // CR LF makes one break, as the LF is skipped: "a", CR, LF, "b" gives "a<br>b". A CR
            // without LF is copied as it is.
            out += u"<br>";
            ++i;
        } else if (c == u'\n') {
            out += u"<br>";
        } else {
            out += c;
        }
    }
    return out;
}

// The first match wins. An absent key and an empty value both give an empty text; HasKey tells
// them apart.
WString ValueOf(const DetailsPairs& pairs, WStringView key) {
    for (const auto& [k, v] : pairs) {
        if (k == key) {
            return v;
        }
    }
    return {};
}

bool HasKey(const DetailsPairs& pairs, WStringView key) {
    return std::any_of(pairs.begin(), pairs.end(), [key](const auto& p) { return p.first == key; });
}

// A result's pairs with its UIN in front when the server left it out of them.
DetailsPairs WithUin(const SearchResultsView::Result& result) {
    DetailsPairs pairs = result.pairs;
    if (!HasKey(pairs, u"uin")) {
        pairs.insert(pairs.begin(), {u"uin", result.uin});
    }
    return pairs;
}

}  // namespace

uint16_t ResultLabel(WStringView key) {
    for (const LabelEntry& entry : kLabels) {
        if (key == entry.key) {
            return entry.label;
        }
    }
    return 0;
}

// For uin 123, name Al, city Rome and mail a@b the text is "<b>Al</b> <i>123</i><br><b>city
// label:</b> Rome, <b>mail label:</b> a@b". Without a name pair the UIN takes the bold place.
WString ResultMarkup(const DetailsPairs& pairs) {
    const WString uin = Literal(ValueOf(pairs, u"uin"));
    // The nickname comes from the server like every other detail: literal text too.
    WString text = HasKey(pairs, u"name")
                       ? Format(u"<b>%s</b> <i>%s</i>", Literal(ValueOf(pairs, u"name")), uin)
                       : Format(u"<b>%s</b> ", uin);
    bool first = true;
    for (const auto& [key, value] : pairs) {
        if (key == u"uin" || key == u"name") {
            continue;
        }
        const uint16_t label = ResultLabel(key);
        if (label == 0) {
            continue;
        }
        // The text so far and the server's value go in as arguments, not as part of the format, so
        // a percent sign in them is not taken for a placeholder.
        text = Format(first ? u"%s<br><b>%s:</b> %s" : u"%s, <b>%s:</b> %s", text, GetString(label),
                      Literal(value));
        // Cleared only once a detail was written: skipped keys do not use up the line break that
        // separates the heading from the details.
        first = false;
    }
    return text;
}

SearchResultsView::SearchResultsView(Frame* frame, Account* account)
    : View(frame), account_(account) {}

void SearchResultsView::Append(WString uin, DetailsPairs pairs) {
    {
        std::lock_guard lock(lock_);
        // No document yet: building one needs a measurer and rect_, which belong to the
        // user-interface thread.
        results_.push_back({std::move(uin), std::move(pairs), nullptr, 0});
        // The first row is selected at once, which also enables the add command; later rows leave
        // the selection alone.
        if (selected_ < 0) {
            selected_ = 0;
        }
    }
    // The whole window: the view's rectangle belongs to the user-interface thread.
    if (GetFrame() != nullptr) {
        GetFrame()->Invalidate();
    }
}

void SearchResultsView::Clear() {
    {
        std::lock_guard lock(lock_);
        results_.clear();
        selected_ = -1;
        scroll_ = 0;
    }
    Invalidate();
}

size_t SearchResultsView::Count() const {
    std::lock_guard lock(lock_);
    return results_.size();
}

int SearchResultsView::Selected() const {
    std::lock_guard lock(lock_);
    return selected_;
}

int SearchResultsView::ScrollOffset() const {
    std::lock_guard lock(lock_);
    return scroll_;
}

std::vector<DetailsPairs> SearchResultsView::RowPairs() const {
    std::lock_guard lock(lock_);
    std::vector<DetailsPairs> rows;
    rows.reserve(results_.size());
    for (const Result& result : results_) {
        rows.push_back(WithUin(result));
    }
    return rows;
}

void SearchResultsView::Select(int index) {
    {
        std::lock_guard lock(lock_);
        // Tested under the lock, so callers may pass an index that is out of range, such as the -1
        // of a tap that hit no row. Choosing the selected row again does not scroll to it either.
        if (index < 0 || static_cast<size_t>(index) >= results_.size() || index == selected_) {
            return;
        }
        selected_ = index;
        if (platform::Window* window = GetFrame() != nullptr ? GetFrame()->GetWindow() : nullptr) {
            ScrollTo(window->Measurer(), static_cast<size_t>(index));
        }
    }
    Invalidate();
}

// Makes the row's document and stores the height it needs at the current width. The row's place in
// the list does not matter, since only the size is kept.
void SearchResultsView::BuildRow(platform::TextMeasurer& measurer, Result& result) const {
    result.markup = std::make_unique<MarkupDocument>();
    MarkupStyle& style = result.markup->DefaultStyle();
    if (skin_ != nullptr) {
        style.textColor = skin_->text;
        ApplySkinFont(style, skin_->font);
    }
    result.markup->SetText(ResultMarkup(WithUin(result)));
    const int margin = skin_ != nullptr ? StatusIconSize(*skin_) / 4 : 0;
    // Must give the same width as the text rectangle in Paint, or the lines would wrap differently
    // from what was measured. An icon size of 16 gives a margin of 4, so 0 to 240 becomes 4 to
    // 236; a very narrow view still leaves one pixel.
    const Rect area{rect_.left + margin, rect_.top,
                    std::max(rect_.left + margin + 1, rect_.right - margin), rect_.bottom};
    const platform::Size size = result.markup->Measure(measurer, area);
    // The height is kept in 16 bits: without the clamp 65536 would turn into 0. The lower bound
    // keeps every row at least one pixel high.
    result.height = static_cast<uint16_t>(std::clamp(size.cy, 1, 0xFFFF));
}

// Distance from the top of the content, not of the window, building the rows above as needed. Each
// row adds its height, one line and the gap: after heights 30 and 40 the third row starts at 72 +
// 2 * kRowGap. An index equal to the row count gives the sum over all rows.
int SearchResultsView::RowTop(platform::TextMeasurer& measurer, size_t index) {
    int top = 0;
    for (size_t i = 0; i < index && i < results_.size(); ++i) {
        if (results_[i].markup == nullptr) {
            BuildRow(measurer, results_[i]);
        }
        top += results_[i].height + 1 + kRowGap;
    }
    return top;
}

int SearchResultsView::ContentHeight(platform::TextMeasurer& measurer) {
    const int top = RowTop(measurer, results_.size());
    // No line or gap follows the last row, so one of each is taken off; for an empty list that
    // would be negative and becomes 0.
    return std::max(0, top - 1 - kRowGap);
}

// Scrolls as little as needed to bring the row into view. With a view height of 100 and scroll_ 0,
// a row from 90 to 130 sets scroll_ to 30. The index must be valid, which Select has checked.
void SearchResultsView::ScrollTo(platform::TextMeasurer& measurer, size_t index) {
    const int top = RowTop(measurer, index);
    if (results_[index].markup == nullptr) {
        BuildRow(measurer, results_[index]);
    }
    const int bottom = top + results_[index].height;
    if (top < scroll_) {
        scroll_ = top;
    } else if (bottom > scroll_ + rect_.Height()) {
        scroll_ = std::max(0, bottom - rect_.Height());
    }
}

void SearchResultsView::Layout(platform::TextMeasurer& measurer, const Rect& rect) {
    if (skin_ == nullptr) {
        skin_ = CurrentSkin();
    }
    // Compared before View::Layout takes over the new rectangle. Only the width changes the
    // wrapping, so a new height alone keeps the built documents.
    const bool widthChanged = rect.Width() != rect_.Width();
    View::Layout(measurer, rect);
    std::lock_guard lock(lock_);
    if (widthChanged) {
        for (Result& result : results_) {
            result.markup.reset();
        }
    }
    // Content or view height may have changed, so an old offset could point past the end.
    // ContentHeight also rebuilds the documents dropped above.
    scroll_ = std::clamp(scroll_, 0, std::max(0, ContentHeight(measurer) - rect_.Height()));
}

void SearchResultsView::Paint(platform::DeviceContext& dc) {
    const Rect clip = dc.ClipBox().Intersect(rect_);
    if (clip.Width() <= 0 || clip.Height() <= 0) {
        return;
    }
    if (skin_ == nullptr) {
        skin_ = CurrentSkin();
    }
    const bool gradients = GetSettings().IsOn(Setting::gradient);
    const int margin = StatusIconSize(*skin_) / 4;
    // Held for the whole loop: an Append from the other thread could move the rows in memory while
    // a reference to one is in use.
    std::lock_guard lock(lock_);
    int top = rect_.top - scroll_;
    for (size_t i = 0; i < results_.size() && top < rect_.bottom; ++i) {
        Result& result = results_[i];
        // Rows above the clip are built as well, because their heights decide where the following
        // rows stand.
        if (result.markup == nullptr) {
            BuildRow(dc, result);
        }
        const Rect row{rect_.left, top, rect_.right, top + result.height};
        if (row.bottom > clip.top && row.top < clip.bottom) {
            if (static_cast<int>(i) == selected_) {
                FillWithSkinFill(skin_->contacts.selectedBackground, dc, row.Intersect(clip),
                                 gradients);
            }
            const Rect text{row.left + margin, row.top,
                            std::max(row.left + margin + 1, row.right - margin), row.bottom};
            result.markup->Draw(dc, text, clip);
        }
        top = row.bottom;
        if (i + 1 < results_.size()) {
            const Rect line{rect_.left, top, rect_.right, top + 1};
            if (line.Intersects(clip)) {
                FillSolid(dc, line.Intersect(clip), skin_->history.line);
            }
            top += 1 + kRowGap;
        }
    }
}

bool SearchResultsView::OnKey(int event, uint32_t key) {
    if (event != kKeyDown || (key != kKeyUpArrow && key != kKeyDownArrow)) {
        return false;
    }
    // The two calls lock separately, so a row may arrive in between. The clamp covers a selection
    // of -1 together with a count of 1, and Select checks the range again.
    const int selected = Selected();
    const int count = static_cast<int>(Count());
    if (count == 0) {
        return false;
    }
    const int next = std::clamp(selected + (key == kKeyDownArrow ? 1 : -1), 0, count - 1);
    Select(next);
    // At either end the clamp keeps the selection where it is, yet the arrow still counts as
    // handled.
    return true;
}

bool SearchResultsView::OnPointer(int event, Point point) {
    if (event == kPointerTap && rect_.Contains(point) && GetFrame() != nullptr &&
        GetFrame()->GetWindow() != nullptr) {
        platform::TextMeasurer& measurer = GetFrame()->GetWindow()->Measurer();
        int hit = -1;
        {
            std::lock_guard lock(lock_);
            // From window to content coordinates, the ones RowTop uses: a tap 10 pixels below the
            // view's top with scroll_ 50 looks for the row at 60.
            const int y = point.y - rect_.top + scroll_;
            for (size_t i = 0; i < results_.size(); ++i) {
                const int top = RowTop(measurer, i);
                if (results_[i].markup == nullptr) {
                    BuildRow(measurer, results_[i]);
                }
                // The line and gap below a row count as part of it, so there is no dead strip
                // between rows.
                if (y >= top && y < top + results_[i].height + 1 + kRowGap) {
                    hit = static_cast<int>(i);
                    break;
                }
            }
        }
        // Called after the lock is released, since Select takes it itself. A miss passes -1 and
        // changes nothing.
        Select(hit);
    }
    return View::OnPointer(event, point);
}

void SearchResultsView::OnDrag(Point delta) {
    if (GetFrame() == nullptr || GetFrame()->GetWindow() == nullptr) {
        return;
    }
    {
        std::lock_guard lock(lock_);
        const int limit =
            std::max(0, ContentHeight(GetFrame()->GetWindow()->Measurer()) - rect_.Height());
        // A positive delta moves on towards the end of the list. When the content fits the view,
        // limit is 0 and nothing scrolls.
        const int scroll = std::clamp(scroll_ + delta.y, 0, limit);
        if (scroll == scroll_) {
            return;
        }
        scroll_ = scroll;
    }
    Invalidate();
}

// Copies the selected row under the lock and works on the copy, so the store and the account are
// called with the lock released. Returns null when nothing is selected or the store does not add
// the contact.
Ref<Contact> SearchResultsView::AddSelected() {
    WString uin;
    DetailsPairs pairs;
    {
        std::lock_guard lock(lock_);
        if (selected_ < 0 || static_cast<size_t>(selected_) >= results_.size()) {
            return nullptr;
        }
        uin = results_[static_cast<size_t>(selected_)].uin;
        pairs = results_[static_cast<size_t>(selected_)].pairs;
    }
    ContactStore& store = GetContactStore();
    // Looked up first, so adding a person already in the store reuses that contact and leaves its
    // properties as they are.
    Ref<Contact> contact = store.Find(uin, account_, false);
    if (contact == nullptr) {
        Contact templ(uin);
        for (const auto& [key, value] : pairs) {
            if (key != u"uin") {
                templ.SetProperty(key, value);
            }
        }
        // Named before it is announced: the views take the name from the added event.
        ContactStore::RefreshDisplayName(templ);
        contact = store.Add(templ, account_, true);
        if (contact == nullptr) {
            return nullptr;
        }
        store.SetDirty();
    }
    ContactStore::RefreshDisplayName(*contact);
    contact->SetFlags(kContactChatOpen);
    store.SetCurrent(contact);
    // After a search over all accounts there is no single account to notify, and this step is left
    // out.
    if (account_ != nullptr) {
        account_->contactAction(3, uin, {});
    }
    return contact;
}

void SearchResultsView::UpdateCommand(CommandItem& item) {
    const uint16_t id = item.GetId();
    // Other commands leave the item unchanged, which tells SearchForm::UpdateCommand to go on and
    // handle them itself.
    if (id != 1 && id != kCmdFormSave && id != kCmdAddToProfile) {
        return;
    }
    const bool enabled = Selected() >= 0;
    item.SetEnabled(enabled);
    item.SetChanged(true);
    if (!item.IsExecute() || !enabled) {
        return;
    }
    Ref<Contact> contact = AddSelected();
    if (contact != nullptr && onAdded) {
        // Last: showing the information form replaces the screen this view belongs to.
        std::function<void(const Ref<Contact>&)> added = onAdded;
        added(contact);
    }
}

}  // namespace zavrik::ui
