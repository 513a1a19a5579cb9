/*
 * Keeps a list of resource presences for each bare JID and reports the last one as the JID's
 * presence. Update and Remove change the list and copy out the result under one lock, so the
 * caller gets the state its own change produced. A JID whose last resource leaves loses its list.
 */
#include "xmpp/XmppResources.h"

#include <algorithm>

namespace zavrik {

XmppResources::Presence XmppResources::Update(const AString& bare, const AString& resource,
                                              int32_t status, WString text) {
    std::lock_guard lock(mutex_);
    std::vector<Entry>& entries = table_[bare];
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const Entry& entry) { return entry.resource == resource; });
    if (found == entries.end()) {
        entries.push_back({resource, {status, std::move(text)}});
    } else {
        // The entry keeps its place: with phone listed before laptop, setting phone to away still
        // returns laptop's presence. A resource that left and comes back goes to the end.
        found->presence = {status, std::move(text)};
    }
    return entries.back().presence;
}

XmppResources::Presence XmppResources::Remove(const AString& bare, const AString& resource,
                                              WString goneText) {
    std::lock_guard lock(mutex_);
    auto list = table_.find(bare);
    if (list != table_.end()) {
        std::vector<Entry>& entries = list->second;
        std::erase_if(entries, [&](const Entry& entry) { return entry.resource == resource; });
        // goneText is used only when no resource is left; an unknown JID also comes back offline
        // with it.
        if (!entries.empty()) {
            return entries.back().presence;
        }
        table_.erase(list);
    }
    return {kStatusOffline, std::move(goneText)};
}

void XmppResources::Forget(const AString& bare) {
    std::lock_guard lock(mutex_);
    table_.erase(bare);
}

size_t XmppResources::ResourceCount(const AString& bare) const {
    std::lock_guard lock(mutex_);
    auto list = table_.find(bare);
    return list == table_.end() ? 0 : list->second.size();
}

bool XmppResources::Current(const AString& bare, Presence& presence) const {
    std::lock_guard lock(mutex_);
    auto list = table_.find(bare);
    if (list == table_.end() || list->second.empty()) {
        // The caller's presence stays unchanged here.
        return false;
    }
    presence = list->second.back().presence;
    return true;
}

}  // namespace zavrik
