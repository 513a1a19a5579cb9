/*
 * Keeps a set of owned pages in one rectangle and passes calls on to the current one, where an
 * index of -1 means that no page was added yet. Layout reaches the current page alone, so ShowPage
 * lays out the next one in rect_ before it appears, then moves current_ and brings it up by a
 * transition or a plain repaint.
 */
#include "ui/PagedView.h"

#include "core/Settings.h"
#include "ui/Frame.h"

namespace zavrik::ui {

PagedView::PagedView(Frame* frame) : View(frame) {}

PagedView::~PagedView() {
    // The pages unregister from the frame before this view does.
    pages_.clear();
}

int PagedView::AddPage(std::unique_ptr<View> page) {
    pages_.push_back(std::move(page));
    // Only the first page changes current_; later ones wait without a layout until ShowPage picks
    // them.
    if (current_ < 0) {
        current_ = 0;
    }
    return PageCount() - 1;
}

View* PagedView::Page(int index) const {
    return index < 0 || index >= PageCount() ? nullptr : pages_[static_cast<size_t>(index)].get();
}

bool PagedView::ShowPage(int index) {
    View* next = Page(index);
    if (next == nullptr || index == current_) {
        return false;
    }
    View* old = Shown();
    Frame* frame = GetFrame();
    platform::Window* window = frame == nullptr ? nullptr : frame->GetWindow();
    next->SetTag(GetTag());
    if (window != nullptr) {
        next->Layout(window->Measurer(), rect_);
    }
    next->Activate(false);
    next->Refresh();
    if (old != nullptr) {
        old->Activate(false);
    }
    // Set before the transition starts, so that anything reaching this view during it goes to the
    // new page.
    current_ = index;
    // next is a raw pointer, so it is touched here only when the caller says the page still
    // exists.
    auto shown = [next](bool exists) {
        if (exists) {
            next->OnShown();
            next->Activate(true);
        }
    };
    if (frame != nullptr && GetSettings().IsOn(Setting::animation)) {
        frame->RunTransition(rect_, next, shown);
    } else {
        shown(true);
        Invalidate();
    }
    return true;
}

bool PagedView::OnPointer(int event, platform::Point point) {
    View* page = Shown();
    return page != nullptr && page->OnPointer(event, point);
}

bool PagedView::OnKey(int event, uint32_t key) {
    View* page = Shown();
    return page != nullptr && page->OnKey(event, key);
}

void PagedView::UpdateCommand(CommandItem& item) {
    if (View* page = Shown()) {
        page->UpdateCommand(item);
    }
}

void PagedView::OnShown() {
    if (View* page = Shown()) {
        page->OnShown();
    }
}

void PagedView::SetFocused(bool on) {
    if (View* page = Shown()) {
        page->SetFocused(on);
    }
}

void PagedView::Refresh() {
    if (View* page = Shown()) {
        page->Refresh();
    }
}

void PagedView::OnResize() {
    // Hidden pages are told too, although Layout skips them.
    for (auto& page : pages_) {
        page->OnResize();
    }
}

void PagedView::Activate(bool on) {
    if (View* page = Shown()) {
        page->Activate(on);
    }
}

void PagedView::Layout(platform::TextMeasurer& measurer, const platform::Rect& rect) {
    View::Layout(measurer, rect);
    if (View* page = Shown()) {
        page->Layout(measurer, rect);
    }
}

void PagedView::Paint(platform::DeviceContext& dc) {
    if (View* page = Shown()) {
        page->Paint(dc);
    }
}

View* PagedView::HitTest(platform::Point point) {
    View* page = Shown();
    // A point the page does not claim can still hit the container itself.
    View* hit = page == nullptr ? nullptr : page->HitTest(point);
    return hit != nullptr ? hit : View::HitTest(point);
}

}  // namespace zavrik::ui
