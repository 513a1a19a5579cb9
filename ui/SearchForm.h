#pragma once
// The ICQ directory search: five fields (UIN, nickname, first and last name, e-mail), the
// search sent through the form's Account with the form as the reply receiver, and the
// found people shown in a SearchResultsView in the form's place. States: 0 idle, 1 a
// search was sent, 2 results are arriving, 3 the results are shown (the first paint after
// they began to arrive switches to them); a search without results goes back to 0.
//
// Threads: OnDetails runs on the connection thread; it changes the state, the result list
// and the pending hint under the form's lock and only invalidates the window. The rest
// runs on the user-interface thread.

#include <atomic>
#include <cstdint>
#include <functional>

#include "icq/PendingRequests.h"
#include "ui/FieldForm.h"
#include "ui/SearchResultsView.h"

namespace zavrik {
class Account;
}

namespace zavrik::ui {

inline constexpr uint16_t kCmdSearchFind = 40224;
inline constexpr uint16_t kCmdSearchNew = 40226;
inline constexpr uint16_t kCmdFormBack = 2;
inline constexpr uint16_t kMenuSearchForm = 172;
inline constexpr uint16_t kMenuSearchResults = 201;

class SearchForm : public FieldForm, public DetailsReceiver {
public:
    enum State : uint32_t {
        kStateIdle = 0,
        kStateSearching = 1,
        kStateArriving = 2,
        kStateShown = 3,
    };
    // Field order.
    enum Fields : size_t { kUin, kName, kFirstName, kLastName, kMail };

    // The Account searches; none: every Account (the first that accepts the query).
    SearchForm(Frame* frame, Account* account);
    ~SearchForm() override;

    const char* ViewName() const override { return "search"; }
    void SetTag(uint32_t tag) override;
    void Layout(platform::TextMeasurer& measurer, const platform::Rect& rect) override;
    void Paint(platform::DeviceContext& dc) override;
    void UpdateCommand(CommandItem& item) override;
    bool OnKey(int event, uint32_t key) override;
    View* HitTest(platform::Point point) override;

    void OnDetails(uint32_t key, const DetailsPairs& pairs, bool last) override;

    uint32_t GetState() const { return state_.load(); }
    SearchResultsView& Results() { return results_; }

    // Shows the information form for a Contact "Добавить в профиль" added; the default
    // makes a ContactInfoForm the frame's current view (which destroys this form).
    std::function<void(const Ref<Contact>&)> showContact;

protected:
    std::vector<FieldSpec> MakeFieldTable() override;

private:
    Account* SearchAccount() const;
    bool Online() const;
    void Search();
    void NewSearch();
    void ShowAdded(const Ref<Contact>& contact);

    Account* const account_;
    SearchResultsView results_;
    std::atomic<uint32_t> state_{kStateIdle};
    bool notFound_ = false;  // under lock_: the "no contacts found" hint is due
};

}  // namespace zavrik::ui
