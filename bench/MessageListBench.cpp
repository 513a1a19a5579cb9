// The chat's message list with real fonts into a QImage: a contact's history held in memory,
// the view opened on it and painted, and then scrolled through to its oldest record.
// Figures:
//   message_list_open_10000_vs_100: the CPU time to open and paint the list of a contact
//     with 10,000 records over that for one with 100 (target <= 1.3: opening builds only
//     what the screen shows);
//   message_list_built_peak_vs_screen: while scrolling through all 10,000 records half a
//     screen at a time, the most items built at once over the items that fit on one screen
//     (target <= 4: items out of view are let go).
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "accounts/Contact.h"
#include "bench/Figure.h"
#include "core/Clock.h"
#include "core/Format.h"
#include "core/Settings.h"
#include "history/HistoryStore.h"
#include "platform/qt/QtDeviceContext.h"
#include "platform/qt/QtFontCache.h"
#include "ui/MessageListView.h"

namespace zavrik {
namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 320;
constexpr int kFewRecords = 100;
constexpr int kManyRecords = 10000;
constexpr int kOpenRounds = 100;

// A contact with a loaded history of `count` records: mostly one- or two-line messages in
// both directions, now and then a longer one and a service notice, over the last days.
Ref<Contact> MakeContact(int count) {
    Ref<Contact> contact = MakeRef<Contact>(u"100");
    HistoryStore& store = HistoryOf(*contact);
    const double now = NowOle();
    for (int i = 0; i < count; ++i) {
        const uint32_t type = i % 17 == 0 ? kMessageService : static_cast<uint32_t>(i % 2);
        AString text =
            Format("message %d about the plans for tonight, see you at %d", i, 7 + i % 4);
        if (i % 5 == 0) {
            text += "\r\nand a second line <b>with a tag</b> :)";
        }
        if (i % 11 == 0) {
            text += " and a much longer tail that wraps over a few lines of the narrow chat view";
        }
        store.Add(type, now - (count - i) / 1440.0, std::move(text), true);
    }
    contact->SetHistoryState(kHistoryLoaded);
    return contact;
}

double OpenAndPaint(const Ref<Contact>& contact, platform::QtDeviceContext& dc) {
    std::vector<std::unique_ptr<ui::MessageListView>> views;
    views.reserve(kOpenRounds);
    const double seconds = bench::ThreadCpuOf([&] {
        for (int round = 0; round < kOpenRounds; ++round) {
            auto view =
                std::make_unique<ui::MessageListView>(nullptr, ui::MessageListView::kModeChat);
            view->SetContact(contact);
            view->Layout(dc, {0, 0, kWidth, kHeight});
            view->Paint(dc);
            views.push_back(std::move(view));
        }
    });
    return seconds;  // the views go after the clock stopped
}

struct ScrollResult {
    size_t peak = 0;
    double perScreen = 0;
    double seconds = 0;
    int scroll = 0;
};

ScrollResult ScrollThrough(const Ref<Contact>& contact, platform::QtDeviceContext& dc) {
    ui::MessageListView view(nullptr, ui::MessageListView::kModeChat);
    view.SetContact(contact);
    view.Layout(dc, {0, 0, kWidth, kHeight});
    ScrollResult result;
    result.seconds = bench::ThreadCpuOf([&] {
        view.Paint(dc);
        result.peak = view.BuiltItemCount();
        for (;;) {
            const int before = view.GetScroll();
            view.ScrollTo(before + kHeight / 2);
            if (view.GetScroll() == before) {
                break;  // the oldest record is in view
            }
            view.Paint(dc);
            result.peak = std::max(result.peak, view.BuiltItemCount());
        }
    });
    result.scroll = view.GetScroll();
    // Every item has been built by now: their mean height with the gap.
    const double mean =
        static_cast<double>(view.TotalHeight()) / static_cast<double>(view.ItemCount());
    result.perScreen = kHeight / mean;
    return result;
}

}  // namespace
}  // namespace zavrik

int main(int argc, char** argv) {
    using namespace zavrik;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    platform::QtFontCache fonts;
    platform::QtDeviceContext dc({kWidth, kHeight}, fonts);
    GetSettings().ResetDefaults();
    GetSettings().Set(Setting::savehistory, 0);

    const Ref<Contact> few = MakeContact(kFewRecords);
    const Ref<Contact> many = MakeContact(kManyRecords);
    // Warm the font cache and Qt's glyph caches before anything is measured.
    OpenAndPaint(few, dc);

    bench::Series open;
    bench::Series built;
    for (int run = 0; run < bench::kRepetitions; ++run) {
        const double fewSeconds = OpenAndPaint(few, dc);
        const double manySeconds = OpenAndPaint(many, dc);
        open.Add(manySeconds / fewSeconds);
        const ScrollResult scrolled = ScrollThrough(many, dc);
        built.Add(static_cast<double>(scrolled.peak) / scrolled.perScreen);
        std::printf(
            "run %d: opened and painted %.3f ms (10,000 records), %.3f ms (100); scrolled to %d "
            "pixels in %.1f ms, at most %zu items built, %.1f fit on a screen\n",
            run, manySeconds * 1e3 / kOpenRounds, fewSeconds * 1e3 / kOpenRounds, scrolled.scroll,
            scrolled.seconds * 1e3, scrolled.peak, scrolled.perScreen);
    }
    const bool ok = bench::PrintFigure("message_list_open_10000_vs_100", open, "<=", 1.3) &
                    bench::PrintFigure("message_list_built_peak_vs_screen", built, "<=", 4);
    return ok ? 0 : 1;
}
