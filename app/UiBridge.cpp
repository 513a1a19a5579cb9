#include "app/UiBridge.h"

#include <array>
#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "accounts/Account.h"
#include "accounts/AccountList.h"
#include "accounts/Contact.h"
#include "core/Events.h"
#include "history/MessagePipeline.h"
#include "history/MessageRecord.h"
#include "net/StatusBoard.h"
#include "platform/EventLoop.h"

namespace zavrik {

ContactKey KeyOf(const Contact& contact) {
    return {contact.ProfileName(), contact.Identifier()};
}

ContactSnapshot SnapshotOf(const Contact& contact) {
    ContactSnapshot snapshot;
    snapshot.status = contact.Status();
    snapshot.xStatus = contact.XStatus();
    snapshot.flags = contact.Flags();
    snapshot.displayName = contact.DisplayName();
    if (snapshot.xStatus != 0) {
        snapshot.xStatusText = contact.XStatusText(snapshot.xStatus);
    }
    return snapshot;
}

namespace {

constexpr size_t kKindCount = 6;

size_t KindIndex(BridgeKind kind) {
    return static_cast<size_t>(kind);
}

WString CodeText(int code) {
    return AsciiToWide(std::to_string(code));
}

// How a new event folds into the queue. A repeat of a change (the list, one Contact, a
// plain UiEvents code) replaces the waiting one and moves to the back: what is delivered
// is the last of each run, in the order they came. A status or note says what is shown
// now, so one equal to the newest waiting of its sort is dropped, and any other is queued
// behind it: every state and note the user could have seen arrives, in order.
struct Fold {
    enum class How : uint8_t { Never, MoveToBack, DropIfSameAsNewest } how = How::Never;
    WString key;
};

Fold FoldOf(const BridgeEvent& event) {
    switch (event.kind) {
        case BridgeKind::Ui:
            if (event.code == kUiStatusChanged) {
                return {Fold::How::DropIfSameAsNewest, u"S"};
            }
            return {Fold::How::MoveToBack, u"U" + CodeText(event.code)};
        case BridgeKind::List:
            return {Fold::How::MoveToBack, u"L"};
        case BridgeKind::Contact:
            return {Fold::How::MoveToBack, u"C" + CodeText(event.code) + u'\n' +
                                               event.contact.profile + u'\t' +
                                               event.contact.identifier};
        case BridgeKind::Note:
            return {Fold::How::DropIfSameAsNewest, u"N"};
        case BridgeKind::Message:
        case BridgeKind::Delivered:
            break;
    }
    return {};
}

}  // namespace

struct UiBridge::Subscription::Subscriber {
    Subscriber(Handler h, uint32_t k) : handler(std::move(h)), kinds(k) {}
    // Held while the handler runs, so that dropping the token waits for that call.
    std::recursive_mutex mutex;
    bool alive = true;  // guarded by mutex
    const Handler handler;
    const uint32_t kinds;
};

struct UiBridge::Subscription::Core : std::enable_shared_from_this<Core> {
    Core(platform::EventLoop& l, uint32_t ms) : loop(l), batchMs(ms) {}

    void Push(BridgeEvent event);
    enum class Source : uint8_t { Posted, Timer, Flush };
    void Drain(Source source);
    void Remove(const Subscriber* subscriber);
    void UpdateWanted();

    platform::EventLoop& loop;
    const uint32_t batchMs;

    // The index holds, per fold key, the waiting event a new one may fold into.
    struct Entry {
        BridgeEvent event;
    };
    std::mutex mutex;  // guards everything below but the timer id and the counters
    std::list<Entry> pending;
    std::unordered_map<WString, std::list<Entry>::iterator> index;
    std::vector<std::shared_ptr<Subscriber>> subscribers;
    uint32_t wanted = 0;        // the union of the subscribers' kinds
    bool drainPosted = false;   // a Drain is on the loop's queue
    bool timerRunning = false;  // the batch timer runs and will deliver what is pending
    bool closed = false;
    int timerId = 0;  // loop thread only
    std::array<std::atomic<uint64_t>, kKindCount> delivered{};
};

void UiBridge::Subscription::Core::Push(BridgeEvent event) {
    Fold fold = FoldOf(event);
    bool post = false;
    {
        std::lock_guard lock(mutex);
        if (closed || (wanted & KindBit(event.kind)) == 0) {
            return;
        }
        const auto found = fold.how == Fold::How::Never ? index.end() : index.find(fold.key);
        if (found != index.end() && fold.how == Fold::How::MoveToBack) {
            pending.splice(pending.end(), pending, found->second);
            found->second->event = std::move(event);
        } else if (found != index.end() && found->second->event == event) {
            return;  // the same as the newest waiting one: nothing new to show
        } else {
            pending.push_back({std::move(event)});
            if (fold.how != Fold::How::Never) {
                index.insert_or_assign(std::move(fold.key), std::prev(pending.end()));
            }
        }
        post = !drainPosted && !timerRunning;
        drainPosted = drainPosted || post;
    }
    if (post) {
        loop.Post([weak = weak_from_this()] {
            if (const auto core = weak.lock()) {
                core->Drain(Source::Posted);
            }
        });
    }
}

// The first event after a quiet spell is delivered at once; the batch timer then holds
// whatever follows for one interval, and stops at the first interval without events.
void UiBridge::Subscription::Core::Drain(Source source) {
    const bool fromTimer = source == Source::Timer;
    std::list<Entry> batch;
    std::vector<std::shared_ptr<Subscriber>> receivers;
    bool startTimer = false;
    {
        std::lock_guard lock(mutex);
        if (closed) {
            return;
        }
        if (source == Source::Posted) {
            drainPosted = false;
        }
        if (fromTimer && pending.empty()) {
            timerRunning = false;
        } else {
            batch.swap(pending);
            index.clear();
            startTimer = source != Source::Flush && !timerRunning;
            timerRunning = timerRunning || startTimer;
            receivers = subscribers;
        }
    }
    if (fromTimer && batch.empty()) {
        loop.StopTimer(timerId);
        timerId = 0;
        return;
    }
    if (startTimer) {
        timerId = loop.StartTimer(batchMs, [weak = weak_from_this()] {
            if (const auto core = weak.lock()) {
                core->Drain(Source::Timer);
            }
        });
    }
    for (const Entry& entry : batch) {
        delivered[KindIndex(entry.event.kind)].fetch_add(1, std::memory_order_relaxed);
        const uint32_t bit = KindBit(entry.event.kind);
        for (const auto& receiver : receivers) {
            if ((receiver->kinds & bit) == 0) {
                continue;
            }
            std::lock_guard call(receiver->mutex);
            if (receiver->alive) {
                receiver->handler(entry.event);
            }
        }
    }
}

void UiBridge::Subscription::Core::UpdateWanted() {
    wanted = 0;
    for (const auto& subscriber : subscribers) {
        wanted |= subscriber->kinds;
    }
}

void UiBridge::Subscription::Core::Remove(const Subscriber* subscriber) {
    std::lock_guard lock(mutex);
    std::erase_if(subscribers, [subscriber](const std::shared_ptr<Subscriber>& entry) {
        return entry.get() == subscriber;
    });
    UpdateWanted();
}

UiBridge::Subscription& UiBridge::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        Reset();
        subscriber_ = std::move(other.subscriber_);
        core_ = std::move(other.core_);
    }
    return *this;
}

void UiBridge::Subscription::Reset() {
    if (!subscriber_) {
        return;
    }
    {
        std::lock_guard call(subscriber_->mutex);
        subscriber_->alive = false;
    }
    if (const auto core = core_.lock()) {
        core->Remove(subscriber_.get());
    }
    subscriber_.reset();
    core_.reset();
}

UiBridge::UiBridge(platform::EventLoop& loop, uint32_t batchMs)
    : core_(std::make_shared<Core>(loop, batchMs == 0 ? 1 : batchMs)) {}

UiBridge::~UiBridge() {
    Detach();
    {
        std::lock_guard lock(core_->mutex);
        core_->closed = true;
        core_->pending.clear();
        core_->index.clear();
    }
    if (core_->timerId != 0) {
        core_->loop.StopTimer(core_->timerId);
        core_->timerId = 0;
    }
}

void UiBridge::Attach() {
    if (attached_) {
        return;
    }
    attached_ = true;
    UiEvents().Subscribe(&UiBridge::OnUiEvent, core_.get());
    ContactEvents().Subscribe(&UiBridge::OnContactEvent, core_.get());
    GetStatusBoard().Changes().Subscribe(&UiBridge::OnStatusBoardChanged, core_.get());
    // The pipeline calls a copy of the observer outside its lock, so a call may still be
    // on its way after Detach: the callbacks hold the queue, which then drops the event.
    MessageObserver observer;
    observer.stored = [core = core_](Contact& contact, const MessageRecord& record) {
        BridgeEvent event;
        event.kind = BridgeKind::Message;
        event.contact = KeyOf(contact);
        event.messageText = AString(record.Text());
        event.messageType = record.Type();
        core->Push(std::move(event));
    };
    observer.delivered = [core = core_](Contact& contact, const MessageRecord&) {
        BridgeEvent event;
        event.kind = BridgeKind::Delivered;
        event.contact = KeyOf(contact);
        core->Push(std::move(event));
    };
    SetMessageObserver(std::move(observer));
}

void UiBridge::Detach() {
    if (!attached_) {
        return;
    }
    attached_ = false;
    // Each channel's Unsubscribe waits for a post in progress on another thread.
    UiEvents().Unsubscribe(&UiBridge::OnUiEvent, core_.get());
    ContactEvents().Unsubscribe(&UiBridge::OnContactEvent, core_.get());
    GetStatusBoard().Changes().Unsubscribe(&UiBridge::OnStatusBoardChanged, core_.get());
    SetMessageObserver({});
}

UiBridge::Subscription UiBridge::Subscribe(Handler handler, uint32_t kinds) {
    Subscription token;
    token.subscriber_ = std::make_shared<Subscription::Subscriber>(std::move(handler), kinds);
    token.core_ = core_;
    std::lock_guard lock(core_->mutex);
    core_->subscribers.push_back(token.subscriber_);
    core_->UpdateWanted();
    return token;
}

void UiBridge::Flush() {
    core_->Drain(Core::Source::Flush);
}

void UiBridge::Push(BridgeEvent event) {
    core_->Push(std::move(event));
}

uint64_t UiBridge::Delivered(BridgeKind kind) const {
    return core_->delivered[KindIndex(kind)].load(std::memory_order_relaxed);
}

void UiBridge::OnUiEvent(int code, void* context) {
    auto* core = static_cast<Core*>(context);
    BridgeEvent event;
    event.code = code;
    if (code == kUiContactListChanged) {
        event.kind = BridgeKind::List;
    } else if (code == kUiStatusChanged) {
        // The event names no Account: every named profile's state goes with it, read now,
        // so that each state a profile passed through reaches the loop.
        AccountList& list = GetAccountList();
        for (Account* account : list.Accounts()) {
            WString name = list.NameOf(account);
            if (!name.empty()) {
                event.states.push_back({std::move(name), account->connectionState()});
            }
        }
    }
    core->Push(std::move(event));
}

void UiBridge::OnContactEvent(int code, const Ref<Contact>& contact, void* context) {
    auto* core = static_cast<Core*>(context);
    BridgeEvent event;
    event.kind = BridgeKind::Contact;
    event.code = code;
    if (contact) {
        event.contact = KeyOf(*contact);
        event.snapshot = SnapshotOf(*contact);
    }
    core->Push(std::move(event));
    if (code == kContactAdded || code == kContactChanged || code == kContactRemoving) {
        BridgeEvent list;
        list.kind = BridgeKind::List;
        list.code = kUiContactListChanged;
        core->Push(std::move(list));
    }
}

void UiBridge::OnStatusBoardChanged(void* context) {
    BridgeEvent event;
    event.kind = BridgeKind::Note;
    event.text = GetStatusBoard().NewestText();
    static_cast<Core*>(context)->Push(std::move(event));
}

}  // namespace zavrik
