#pragma once
// The presence of every resource seen, per bare JID, in the order the resources first
// appeared; the last entry of a JID decides its Contact's status. It outlives connections.
// Threads: any; mutex_ guards the table.

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "accounts/Status.h"
#include "core/Text.h"

namespace zavrik {

class XmppResources {
public:
    struct Presence {
        int32_t status = kStatusOffline;
        WString text;
    };

    // Available presence from `resource` (the raw "from" value) of `bare`: stored in its
    // entry (appended when new); the result is the last entry's presence.
    Presence Update(const AString& bare, const AString& resource, int32_t status, WString text);
    // The resource went away; with none left the JID is offline with `goneText`.
    Presence Remove(const AString& bare, const AString& resource, WString goneText);
    // Every resource of the JID (its roster item was removed).
    void Forget(const AString& bare);
    size_t ResourceCount(const AString& bare) const;
    // The JID's presence as the table knows it (its last entry); false when it has none.
    bool Current(const AString& bare, Presence& presence) const;

private:
    struct Entry {
        AString resource;
        Presence presence;
    };
    mutable std::mutex mutex_;
    // Look-ups by JID are hashed, so presence costs the same with any roster size; a JID's
    // own list is short (its resources).
    std::unordered_map<AString, std::vector<Entry>> table_;
};

}  // namespace zavrik
