// The contact list view drawn with real fonts into a QImage, through the frame, as the
// window paints it. Figures:
//   contact_list_paint_5000_vs_50: painting one whole screen of the grid with 5,000
//     contacts over the same with 50 (target <= 1.2: a screen costs what its cells cost,
//     whatever the length of the list);
//   contact_list_scroll_step_5000_vs_50: one step of the kinetic sideways scroll (the
//     window scroll and the painting of the uncovered strip) with 5,000 contacts over the
//     same with 50 (target <= 1.2).
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "accounts/Account.h"
#include "accounts/ContactListModel.h"
#include "accounts/ContactStore.h"
#include "accounts/Status.h"
#include "bench/Figure.h"
#include "core/Format.h"
#include "core/Settings.h"
#include "markup/StillImage.h"
#include "platform/qt/QtDeviceContext.h"
#include "platform/qt/QtFontCache.h"
#include "ui/ContactListView.h"
#include "ui/Frame.h"

namespace zavrik {
namespace {

using platform::Rect;
using platform::Size;

constexpr Size kClient{360, 320};
constexpr int kPaints = 200;
constexpr int kSnaps = 40;

// A status strip of 16-pixel icons.
class BenchStrip final : public StillImage {
public:
    platform::Size GetSize(uint16_t) const override { return {16 * 20, 16}; }
    void Draw(platform::DeviceContext& dc, platform::Point point, uint16_t) override {
        dc.FillSolid(platform::Rect::At(point, GetSize(0)), platform::Rgb(0, 160, 0));
    }
    void DrawPart(platform::DeviceContext& dc, platform::Point point, uint16_t, platform::Point,
                  platform::Size size) override {
        dc.FillSolid(platform::Rect::At(point, size), platform::Rgb(0, 160, 0));
    }
};

// A window whose screen is a QImage: invalid parts are painted by Update, scrolling moves
// the pixels, and the timers run when the benchmark fires them.
class BenchWindow final : public platform::Window {
public:
    explicit BenchWindow(platform::QtFontCache& fonts)
        : screen_(kClient, fonts), measurer_(Size{1, 1}, fonts) {}

    void SetClient(platform::WindowClient* client) { client_ = client; }
    void FireTimers() {
        std::vector<std::function<void()>> due;
        for (auto& [id, fn] : timers_) {
            due.push_back(fn);
        }
        for (auto& fn : due) {
            fn();
        }
    }
    bool HasTimers() const { return !timers_.empty(); }

    void Invalidate(const Rect& rect) override { Add(rect.Intersect(ClientRect())); }
    void InvalidateAll() override { Add(ClientRect()); }
    void Update() override {
        if (!invalid_ || client_ == nullptr) {
            return;
        }
        const Rect area = *std::exchange(invalid_, std::nullopt);
        screen_.Save();
        screen_.SetClip(area);
        client_->OnPaint(screen_);
        screen_.Restore();
    }
    void Scroll(const Rect& area, int dx, int dy) override { Add(screen_.Scroll(area, dx, dy)); }
    void PostCommand(uint16_t) override {}
    void SendCommand(uint16_t) override {}
    Rect ClientRect() const override { return Rect::At({}, kClient); }
    Rect WorkArea() const override { return ClientRect(); }
    Rect WindowRect() const override { return ClientRect(); }
    void MoveTo(const Rect&) override {}
    void Enable(bool) override {}
    void SetFocusToWindow() override {}
    platform::TextMeasurer& Measurer() override { return measurer_; }
    std::vector<platform::NativeControl> NativeControls() const override { return {}; }
    int FocusedNativeControl() const override { return -1; }
    void FocusNativeControl(int) override {}
    void SetSoftKeys(std::vector<platform::SoftKey>) override {}
    int SoftKeyCount() const override { return 0; }
    platform::SoftKey GetSoftKey(int) const override { return {}; }
    void SetSoftKey(int, const platform::SoftKey&) override {}
    void DestroyEditControl(int) override {}
    uint16_t TrackPopupMenu(platform::Menu&, platform::Point) override { return 0; }
    int StartTimer(uint32_t, std::function<void()> onExpiry) override {
        timers_[next_] = std::move(onExpiry);
        return next_++;
    }
    void StopTimer(int id) override { timers_.erase(id); }
    // The contact list has no editor.
    platform::EditControl* CreateEditControl(int) override { return nullptr; }

private:
    void Add(const Rect& rect) {
        if (rect.Empty()) {
            return;
        }
        invalid_ =
            invalid_ ? Rect{std::min(invalid_->left, rect.left), std::min(invalid_->top, rect.top),
                            std::max(invalid_->right, rect.right),
                            std::max(invalid_->bottom, rect.bottom)}
                     : rect;
    }

    platform::QtDeviceContext screen_;
    platform::QtDeviceContext measurer_;
    platform::WindowClient* client_ = nullptr;
    std::optional<Rect> invalid_;
    std::map<int, std::function<void()>> timers_;
    int next_ = 1;
};

struct Result {
    double paintSeconds = 0;  // per screen
    double stepSeconds = 0;   // per kinetic step
};

// A list of `count` contacts shown in the view; a whole screen painted kPaints times, then
// kSnaps column moves on and back, each in its kinetic steps.
Result Measure(int count, platform::QtFontCache& fonts, const std::shared_ptr<const Skin>& skin) {
    Account account;
    account.SetProfileName(u"ICQ://100");
    account.setActive(true, false);
    ContactStore store;
    Settings settings;
    for (int i = 0; i < count; ++i) {
        Contact templ(Utf8ToWide(Format("%d", 100000 + i)));
        templ.SetDisplayName(Utf8ToWide(Format("Friend %05d", i)));  // names of one length
        templ.SetStatus(i % 3 == 0 ? kStatusOffline : kStatusOnline);
        store.Add(templ, &account, false);
    }
    ContactListModel model(store, settings);
    model.Rebuild();

    BenchWindow window(fonts);
    ui::Frame frame;
    window.SetClient(&frame);
    frame.Attach(&window);
    auto owned = std::make_unique<ui::ContactListView>(&frame, model, [skin] { return skin; });
    ui::ContactListView* view = owned.get();
    frame.SetCurrentView(std::move(owned), false);
    window.Update();

    Result result;
    result.paintSeconds = bench::ThreadCpuOf([&] {
                              for (int i = 0; i < kPaints; ++i) {
                                  window.InvalidateAll();
                                  window.Update();
                              }
                          }) /
                          kPaints;

    const int width = view->GetMetrics().columnWidth;
    int steps = 0;
    double seconds = 0;
    for (int snap = 0; snap < kSnaps; ++snap) {
        view->ScrollBy(snap % 2 == 0 ? -width : width, true);
        while (window.HasTimers()) {
            seconds += bench::ThreadCpuOf([&] { window.FireTimers(); });
            ++steps;
        }
    }
    if (view->FirstVisible() != 0 || steps == 0) {
        std::printf("the grid did not scroll as planned (first visible %d, %d steps)\n",
                    view->FirstVisible(), steps);
    }
    result.stepSeconds = seconds / (steps == 0 ? 1 : steps);
    frame.OnDestroy();
    return result;
}

}  // namespace
}  // namespace zavrik

int main(int argc, char** argv) {
    using namespace zavrik;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    platform::QtFontCache fonts;

    auto skin = std::make_shared<Skin>(DefaultSkin(false));
    platform::FontSpec spec;
    spec.height = 20;
    skin->contacts.font.present = true;
    skin->contacts.font.handle = fonts.GetFont(spec);
    skin->contacts.selectedBackground = SkinFill::Solid(platform::Rgb(0, 0, 200));
    skin->icons.icqStatus.image = MakeRef<BenchStrip>();
    GetSettings().Set(Setting::columns, 2);

    // Warm the fonts and Qt's glyph caches.
    Measure(50, fonts, skin);

    bench::Series paint;
    bench::Series step;
    for (int run = 0; run < bench::kRepetitions; ++run) {
        const Result few = Measure(50, fonts, skin);
        const Result many = Measure(5000, fonts, skin);
        paint.Add(many.paintSeconds / few.paintSeconds);
        step.Add(many.stepSeconds / few.stepSeconds);
        std::printf(
            "run %d: one screen %.1f us with 5,000 contacts, %.1f us with 50; one scroll step "
            "%.1f us with 5,000, %.1f us with 50\n",
            run, many.paintSeconds * 1e6, few.paintSeconds * 1e6, many.stepSeconds * 1e6,
            few.stepSeconds * 1e6);
    }
    const bool ok = bench::PrintFigure("contact_list_paint_5000_vs_50", paint, "<=", 1.2) &
                    bench::PrintFigure("contact_list_scroll_step_5000_vs_50", step, "<=", 1.2);
    return ok ? 0 : 1;
}
