/*
 * Works out the home and data folder paths, keeps them in one process-wide state and creates the
 * folders. HomeFolder resolves on first use unless SetHomeFolder came earlier; DataFolder builds
 * on it and creates its folder on demand. Both return references into that state, so SetHomeFolder
 * must not run once they are in use.
 */
#include "core/Paths.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace zavrik {

namespace {

namespace fs = std::filesystem;

struct Folders {
    std::mutex mutex;  // guards the lazy resolution and the data folder's creation
    std::atomic<bool> resolved{false};
    std::atomic<bool> dataCreated{false};
    std::string home;
    std::string data;
};

Folders& State() {
    static Folders folders;
    return folders;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path.push_back('/');
    }
    return path;
}

// The first usable variable wins, and an empty one counts as unset. With only HOME=/home/u the
// result is "/home/u/.local/share/zavrik"; with none set it is a relative name, which Resolve
// makes absolute against the current folder.
std::string FromEnvironment() {
    if (std::string home = Environment("ZAVRIK_HOME"); !home.empty()) {
        return home;
    }
    // The XDG rules ignore a relative XDG_DATA_HOME.
    if (std::string xdg = Environment("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') {
        return WithSlash(xdg) + "zavrik";
    }
    if (std::string user = Environment("HOME"); !user.empty()) {
        return WithSlash(user) + ".local/share/zavrik";
    }
    return "zavrik";
}

// Folders we create hold histories and settings with passwords: owner only. Folders that
// already exist keep the modes their owner gave them.
void CreateFolder(const std::string& path) {
    std::error_code error;
    const fs::path folder = fs::path(path).lexically_normal();
    // A path ending in "/" has no file name, so "/a/b/" gives the leaf "/a/b".
    const fs::path leaf = folder.has_filename() ? folder : folder.parent_path();
    if (fs::is_directory(leaf, error)) {
        return;
    }
    if (leaf.has_parent_path()) {
        fs::create_directories(leaf.parent_path(), error);
    }
    // True only when this call made the folder, so one that appeared meanwhile keeps its modes.
    if (fs::create_directory(leaf, error)) {
        fs::permissions(leaf, fs::perms::owner_all, fs::perm_options::replace, error);
    }
}

void Resolve(Folders& state, const std::string& path) {
    std::string home = path.empty() ? FromEnvironment() : path;
    std::error_code error;
    const fs::path absolute = fs::absolute(fs::path(home), error);
    if (!error) {
        home = absolute.lexically_normal().string();
    }
    state.home = WithSlash(home);
    state.data = state.home + "History/";
    state.dataCreated.store(false);
    CreateFolder(state.home);
    // Stored last, with release: a thread that reads true in HomeFolder without the mutex also
    // sees the finished strings.
    state.resolved.store(true, std::memory_order_release);
}

}  // namespace

void SetHomeFolder(const std::string& path) {
    Folders& state = State();
    std::lock_guard lock(state.mutex);
    Resolve(state, path);
}

const std::string& HomeFolder() {
    Folders& state = State();
    if (!state.resolved.load(std::memory_order_acquire)) {
        std::lock_guard lock(state.mutex);
        if (!state.resolved.load()) {
            Resolve(state, std::string());
        }
    }
    return state.home;
}

const std::string& DataFolder() {
    Folders& state = State();
    // Must come before the lock below, since HomeFolder may take the same non-recursive mutex.
    HomeFolder();
    if (!state.dataCreated.load(std::memory_order_acquire)) {
        std::lock_guard lock(state.mutex);
        if (!state.dataCreated.load()) {
            CreateFolder(state.data);
            std::error_code error;
            // A failed creation leaves the flag false, so the next call tries again.
            state.dataCreated.store(fs::is_directory(state.data, error), std::memory_order_release);
        }
    }
    return state.data;
}

std::string ResolveInHome(const std::string& path) {
    if (!path.empty() && path.front() == '/') {
        return path;
    }
    return HomeFolder() + path;
}

}  // namespace zavrik
