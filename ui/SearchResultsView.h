#pragma once
// The people an ICQ directory search found, as a scrolling column of Markup rows: the
// nickname in bold and the UIN in italics (the UIN in bold when there is no nickname),
// then the labelled details. One result is selected; "Добавить в профиль" (Enter) adds it
// to the search Account's contacts.
//
// Threads: Append runs on the connection thread that delivers the results; it changes the
// result list under the view's lock and only invalidates. Everything else runs on the
// user-interface thread; painting builds a row's Markup the first time it is drawn.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "accounts/Contact.h"
#include "core/CommandItem.h"
#include "core/RefCounted.h"
#include "core/Text.h"
#include "icq/PendingRequests.h"
#include "markup/MarkupDocument.h"
#include "media/Skin.h"
#include "ui/FieldForm.h"
#include "ui/View.h"

namespace zavrik {
class Account;
}

namespace zavrik::ui {

inline constexpr uint16_t kCmdAddToProfile = 40216;

// The label string of a result detail's key; 0 for a key that is not shown.
uint16_t ResultLabel(WStringView key);
// The Markup of one result row.
WString ResultMarkup(const DetailsPairs& pairs);

class SearchResultsView : public View {
public:
    // Between two rows: a one-pixel line and this much space.
    static constexpr int kRowGap = 3;

    struct Result {
        WString uin;
        DetailsPairs pairs;
        std::unique_ptr<MarkupDocument> markup;  // built at the first paint
        uint16_t height = 0;
    };

    SearchResultsView(Frame* frame, Account* account);

    // Any thread.
    void Append(WString uin, DetailsPairs pairs);
    void Clear();
    size_t Count() const;
    // -1 when none.
    int Selected() const;
    void Select(int index);
    int ScrollOffset() const;
    // Each result's details as its row shows them, the UIN included; any thread.
    std::vector<DetailsPairs> RowPairs() const;

    void UseSkin(std::shared_ptr<const Skin> skin) { skin_ = std::move(skin); }

    void Layout(platform::TextMeasurer& measurer, const platform::Rect& rect) override;
    void Paint(platform::DeviceContext& dc) override;
    bool OnKey(int event, uint32_t key) override;
    bool OnPointer(int event, platform::Point point) override;
    void OnDrag(platform::Point delta) override;
    void UpdateCommand(CommandItem& item) override;

    // After "Добавить в профиль": the Contact, to be shown in the information form. Called
    // last; it may destroy the view.
    std::function<void(const Ref<Contact>&)> onAdded;

private:
    void BuildRow(platform::TextMeasurer& measurer, Result& result) const;
    // Rows' tops relative to the first row's, built as needed; under lock_.
    int RowTop(platform::TextMeasurer& measurer, size_t index);
    void ScrollTo(platform::TextMeasurer& measurer, size_t index);
    int ContentHeight(platform::TextMeasurer& measurer);
    Ref<Contact> AddSelected();

    Account* const account_;
    std::shared_ptr<const Skin> skin_;
    mutable std::mutex lock_;
    std::vector<Result> results_;
    int selected_ = -1;
    int scroll_ = 0;
};

}  // namespace zavrik::ui
