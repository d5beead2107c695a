#include "cli/SigintRelay.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace vekt::cli {

namespace {

// Written by the handler, read by the loop; only one relay exists at a time.
volatile sig_atomic_t interrupts = 0;
volatile sig_atomic_t writeSocket = -1;
volatile sig_atomic_t stuckExit = 130;
// A lock-free atomic may be stored from a signal handler.
static_assert(std::atomic<bool>::is_always_lock_free &&
              std::atomic<std::atomic<bool>*>::is_always_lock_free);
std::atomic<std::atomic<bool>*> raisedFlag{nullptr};

void OnSigint(int) {
    interrupts = interrupts + 1;
    if (std::atomic<bool>* raised = raisedFlag.load()) raised->store(true);
    if (interrupts >= 3) _exit(stuckExit);
    const char byte = 1;
    [[maybe_unused]] auto written = write(writeSocket, &byte, 1);
}

}  // namespace

SigintRelay::SigintRelay(int stuckExitCode, bool alsoSigterm) : sigterm_(alsoSigterm) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_) != 0) return;
    interrupts = 0;
    stuckExit = stuckExitCode;
    writeSocket = sockets_[0];
    raisedFlag = raised_.get();
    notifier_ = std::make_unique<QSocketNotifier>(sockets_[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SigintRelay::Drain);

    struct sigaction action {};
    action.sa_handler = OnSigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    if (sigterm_) sigaction(SIGTERM, &action, nullptr);
}

SigintRelay::~SigintRelay() {
    signal(SIGINT, SIG_DFL);
    if (sigterm_) signal(SIGTERM, SIG_DFL);
    writeSocket = -1;
    raisedFlag = nullptr;
    notifier_.reset();
    for (int fd : sockets_)
        if (fd >= 0) close(fd);
}

void SigintRelay::Drain() {
    char byte;
    if (read(sockets_[1], &byte, 1) == 1) emit interrupted(interrupts);
}

}  // namespace vekt::cli
