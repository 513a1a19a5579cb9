#pragma once
// The one way model events reach the user-interface thread. The model's channels
// (UiEvents, ContactEvents, the StatusBoard's changes, the message observer) fire on
// whichever thread changed the model; the bridge copies what each event says on that
// thread (keys and values, never pointers to objects another thread may destroy), queues
// it, folds repeats together, and delivers the queue on the loop's thread through
// EventLoop::Post. While events keep coming, deliveries happen at most once per batch
// interval, so a login that changes thousands of presences causes a bounded number of
// list rebuilds.
//
// Threads: Push and Subscribe from any thread. Handlers run on the loop's thread only, in
// the order of the (folded) events. A Subscription may be dropped on any thread, also from
// inside a handler; once it is gone its handler is never called again (dropping it off the
// loop's thread waits for a call in progress to that handler to return, so do not drop it
// while holding something the handler needs). Attach, Detach and the destructor on the
// loop's thread; the loop must outlive the bridge. One bridge per program holds the
// message observer.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/RefCounted.h"
#include "core/Text.h"

namespace zavrik {

class Contact;

namespace platform {
class EventLoop;
}

// A Contact named by its profile and identifier: valid on any thread, whatever the store
// does meanwhile.
struct ContactKey {
    WString profile;
    WString identifier;
    bool operator==(const ContactKey&) const = default;
};

// What a Contact showed when it changed, read on the changing thread.
struct ContactSnapshot {
    int32_t status = 0;
    uint16_t xStatus = 0;
    uint32_t flags = 0;
    WString displayName;
    WString xStatusText;  // the text stored for the x-status above, if any
    bool operator==(const ContactSnapshot&) const = default;
};

ContactKey KeyOf(const Contact& contact);
ContactSnapshot SnapshotOf(const Contact& contact);

// A profile's connection state at the time of a status change.
struct ProfileState {
    WString profile;
    int32_t state = 0;
    bool operator==(const ProfileState&) const = default;
};

// Folding: a change that repeats while it waits (the list, one Contact, a plain UiEvents
// code) moves to the back with the newest data, so what is delivered is the last of each
// run in the order they came. A status change or note equal to the newest waiting one of
// its sort is dropped; any other is queued, so every state and note arrives, in order.
enum class BridgeKind : uint8_t {
    Ui,         // a UiEvents code other than the list change; kUiStatusChanged carries
                // every profile's state at the time
    List,       // the contact list needs a rebuild: kUiContactListChanged, or a Contact
                // added, changed or removed; the repeats of a whole login fold into few
    Contact,    // a ContactEvents code for one Contact, folded per code and Contact
    Note,       // the status line's newest text
    Message,    // a stored message record; never folded
    Delivered,  // a delivery mark; never folded
};

constexpr uint32_t KindBit(BridgeKind kind) {
    return 1u << static_cast<unsigned>(kind);
}
inline constexpr uint32_t kAllBridgeKinds = 0x3F;

struct BridgeEvent {
    BridgeKind kind = BridgeKind::Ui;
    int code = 0;              // Ui, List: the UiEvents code; Contact: the ContactEvents code
    ContactKey contact;        // Contact, Message, Delivered (empty for "no current chat")
    ContactSnapshot snapshot;  // Contact
    std::vector<ProfileState> states;  // Ui kUiStatusChanged: every named profile, in order
    WString text;                      // Note: the note's text
    AString messageText;               // Message: the record's text (UTF-8)
    uint32_t messageType = 0;          // Message: the record's type
    bool operator==(const BridgeEvent&) const = default;
};

class UiBridge {
public:
    using Handler = std::function<void(const BridgeEvent&)>;
    static constexpr uint32_t kDefaultBatchMs = 50;

    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { Reset(); }
        void Reset();
        explicit operator bool() const { return subscriber_ != nullptr; }

    private:
        friend class UiBridge;
        struct Subscriber;
        struct Core;
        std::shared_ptr<Subscriber> subscriber_;
        std::weak_ptr<Core> core_;
    };

    explicit UiBridge(platform::EventLoop& loop, uint32_t batchMs = kDefaultBatchMs);
    ~UiBridge();
    UiBridge(const UiBridge&) = delete;
    UiBridge& operator=(const UiBridge&) = delete;

    // Starts and stops listening to the model's channels (Push works without).
    void Attach();
    void Detach();

    // `kinds` is a mask of KindBit values the handler wants.
    [[nodiscard]] Subscription Subscribe(Handler handler, uint32_t kinds = kAllBridgeKinds);

    // Queues one event, folding it into a waiting repeat.
    void Push(BridgeEvent event);

    // Delivers what is queued now, on the loop's thread (the shutdown's last lines).
    void Flush();

    // Events delivered so far, per kind (for benchmarks and tests).
    uint64_t Delivered(BridgeKind kind) const;

private:
    using Core = Subscription::Core;

    static void OnUiEvent(int code, void* context);
    static void OnContactEvent(int code, const Ref<Contact>& contact, void* context);
    static void OnStatusBoardChanged(void* context);

    std::shared_ptr<Core> core_;
    bool attached_ = false;
};

}  // namespace zavrik
