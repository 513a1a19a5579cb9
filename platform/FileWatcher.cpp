/*
 * Waits on one worker thread for an inotify event that carries the watched name, then calls back.
 * Start opens the inotify descriptor and an eventfd before it launches the thread; Stop signals
 * the eventfd, joins, and only then closes both, so the thread never polls a closed descriptor.
 * The watch is on the folder because a rename over the name brings in a new inode, which a watch
 * on the old file would miss.
 */
#include "platform/FileWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zavrik::platform {

FileWatcher::~FileWatcher() {
    Stop();
}

bool FileWatcher::Start(const std::string& folder, const std::string& name,
                        std::function<void()> changed) {
    if (started_) {
        return false;
    }
    inotifyFd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    if (inotifyFd_ < 0 || wakeFd_ < 0 ||
        inotify_add_watch(inotifyFd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        // started_ is still false here, so Stop skips the join and just closes whichever
        // descriptors were opened.
        Stop();
        return false;
    }
    name_ = name;
    changed_ = std::move(changed);
    started_ = thread_.Start([this] { Run(); });
    if (!started_) {
        Stop();
    }
    return started_;
}

void FileWatcher::Stop() {
    if (started_) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
        thread_.Join();
        started_ = false;
    }
    if (inotifyFd_ >= 0) {
        close(inotifyFd_);
        inotifyFd_ = -1;
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
        wakeFd_ = -1;
    }
}

void FileWatcher::Run() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // The eventfd is never read, so it stays readable: a Stop that comes while the callback
        // runs is seen at the next poll.
        if (ready < 0 || fds[1].revents != 0) {
            return;
        }
        const ssize_t n = read(inotifyFd_, buffer, sizeof buffer);
        if (n <= 0) {
            continue;
        }
        // One read can return several events; however many of them name our file, the callback
        // runs once for the batch.
        bool ours = false;
        for (size_t pos = 0; pos + sizeof(inotify_event) <= static_cast<size_t>(n);) {
            inotify_event event;
            std::memcpy(&event, buffer + pos, sizeof event);
            const char* eventName = buffer + pos + sizeof(inotify_event);
            if (event.len > 0 && name_ == eventName) {
                ours = true;
            }
            // len includes the NUL padding after the name, so with a 16-byte header and len 16 the
            // next event starts 32 bytes on.
            pos += sizeof(inotify_event) + event.len;
        }
        if (ours) {
            changed_();
        }
    }
}

}  // namespace zavrik::platform
