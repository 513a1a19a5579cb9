/*
 * Takes SIGINT and SIGTERM from a signalfd on a dedicated thread, so the callback runs as ordinary
 * code and not inside a signal handler. That thread polls two descriptors, the signalfd and an
 * eventfd, and the destructor writes to the second to end the loop.
 */
#include "platform/Signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "core/WorkerThread.h"

namespace zavrik::platform {
namespace {

sigset_t QuitSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void BlockQuitSignals() {
    sigset_t set = QuitSet();
    // A signalfd does not stop normal delivery: left unblocked, either signal would still take its
    // default action and end the process.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A closed standard output must end the program through its own error path, not kill it.
    signal(SIGPIPE, SIG_IGN);
}

struct QuitSignalWatcher::Impl {
    int signalFd = -1;
    int wakeFd = -1;
    FunctionWorker thread;
};

QuitSignalWatcher::QuitSignalWatcher(std::function<void(int)> onSignal)
    : impl_(std::make_unique<Impl>()) {
    sigset_t set = QuitSet();
    impl_->signalFd = signalfd(-1, &set, SFD_CLOEXEC);
    impl_->wakeFd = eventfd(0, EFD_CLOEXEC);
    impl_->thread.Start([this, onSignal = std::move(onSignal)] {
        for (;;) {
            pollfd fds[2] = {{impl_->signalFd, POLLIN, 0}, {impl_->wakeFd, POLLIN, 0}};
            int ready = poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            // The wake-up is tested first, so a signal that arrives together with destruction is
            // not reported.
            if (ready < 0 || fds[1].revents) {
                return;
            }
            signalfd_siginfo info;
            if (read(impl_->signalFd, &info, sizeof info) == ssize_t(sizeof info)) {
                onSignal(int(info.ssi_signo));
            }
        }
    });
}

QuitSignalWatcher::~QuitSignalWatcher() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(impl_->wakeFd, &one, sizeof one);
    // The thread polls both descriptors, so they may be closed only after it has ended.
    impl_->thread.Join();
    close(impl_->signalFd);
    close(impl_->wakeFd);
}

}  // namespace zavrik::platform
