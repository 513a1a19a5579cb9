#pragma once
// The seam to the system's connection manager, which brings data links up on request.
// Linux has none: its backend reports that no manager is present and every link counts as
// usable at once. Tests install a fake. The installed pointer is atomic; the manager itself
// must be callable from any thread.

#include <cstdint>

#include "core/Text.h"

namespace zavrik::platform {

// Link states as the connection manager reports them.
enum LinkStateValue : uint32_t {
    kLinkConnected = 0x10,
    kLinkDisconnected = 0x20,
    kLinkFailed = 0x21,
    kLinkCancelled = 0x22,
    kLinkDisabled = 0x23,
    kLinkNoPath = 0x24,
    kLinkWaitingForPath = 0x25,
    kLinkWaitingForPhone = 0x26,
    kLinkWaitingForConnection = 0x40,
    kLinkWaitingForResource = 0x41,
    kLinkWaitingForNetwork = 0x42,
};

class ConnectionManager {
public:
    virtual ~ConnectionManager() = default;
    // False when the system has no connection manager.
    virtual bool Present() const = 0;
    // Requests a link to the network that serves `address` (web-proxy flag, user-interactive
    // priority, not exclusive, no notification); returns its handle or 0.
    virtual uint32_t RequestLink(const AString& address) = 0;
    // The link's state; 0 while there is none yet.
    virtual uint32_t LinkState(uint32_t handle) = 0;
    virtual void ReleaseLink(uint32_t handle) = 0;
};

// The installed manager (the system's backend unless a test installed another).
ConnectionManager& GetConnectionManager();
// nullptr restores the system's backend. The caller keeps the manager alive.
void InstallConnectionManager(ConnectionManager* manager);

}  // namespace zavrik::platform
