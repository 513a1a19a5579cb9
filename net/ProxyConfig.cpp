/*
 * Keeps the one proxy record in a function-local static, built on first use, and copies it whole
 * in and out under one lock.
 */
#include "net/ProxyConfig.h"

#include <mutex>

namespace zavrik {
namespace {

std::mutex& ConfigMutex() {
    static std::mutex mutex;
    return mutex;
}

ProxyConfig& Config() {
    static ProxyConfig config;
    return config;
}

}  // namespace

ProxyConfig GetProxyConfig() {
    std::lock_guard lock(ConfigMutex());
    return Config();
}

void SetProxyConfig(const ProxyConfig& config) {
    std::lock_guard lock(ConfigMutex());
    Config() = config;
}

}  // namespace zavrik
