#pragma once
// A view that holds several pages and shows one at a time, switching pages the way the
// frame switches screens: the new page is laid out in the container and refreshed, and
// slides in when the setting "animation" is on. Input, commands and painting go to the page
// shown.

#include <memory>
#include <vector>

#include "ui/View.h"

namespace zavrik::ui {

class PagedView : public View {
public:
    explicit PagedView(Frame* frame);
    ~PagedView() override;

    // The first page added is shown without any switching; returns the page's index.
    int AddPage(std::unique_ptr<View> page);
    int PageCount() const { return static_cast<int>(pages_.size()); }
    int CurrentPage() const { return current_; }
    View* Page(int index) const;
    // Shows the page at index; false for an index out of range or the page already shown.
    bool ShowPage(int index);

    // Pointer events go to the page shown (its presses, drags and taps).
    bool OnPointer(int event, platform::Point point) override;
    bool OnKey(int event, uint32_t key) override;
    void UpdateCommand(CommandItem& item) override;
    void OnShown() override;
    void SetFocused(bool on) override;
    void Refresh() override;
    void OnResize() override;
    void Activate(bool on) override;
    void Layout(platform::TextMeasurer& measurer, const platform::Rect& rect) override;
    void Paint(platform::DeviceContext& dc) override;
    View* HitTest(platform::Point point) override;

private:
    View* Shown() const { return Page(current_); }

    std::vector<std::unique_ptr<View>> pages_;
    int current_ = -1;
};

}  // namespace zavrik::ui
