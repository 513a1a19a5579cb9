#include "platform/NetworkLinkManager.h"

#include <atomic>

namespace zavrik::platform {
namespace {

// Linux desktops have no link to bring up: the network is simply there (or not, which the
// connection attempt reports itself).
class NoConnectionManager final : public ConnectionManager {
public:
    bool Present() const override { return false; }
    uint32_t RequestLink(const AString&) override { return 0; }
    uint32_t LinkState(uint32_t) override { return kLinkConnected; }
    void ReleaseLink(uint32_t) override {}
};

NoConnectionManager systemManager;
std::atomic<ConnectionManager*> installed{nullptr};

}  // namespace

ConnectionManager& GetConnectionManager() {
    ConnectionManager* manager = installed.load();
    return manager != nullptr ? *manager : systemManager;
}

void InstallConnectionManager(ConnectionManager* manager) {
    installed.store(manager);
}

}  // namespace zavrik::platform
