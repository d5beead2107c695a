#include "app/QuitSignals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace vekt {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, read by the loop; only one relay exists at a time.
volatile sig_atomic_t writeSocket = -1;

void OnQuitSignal(int signo) {
    // The next one of this kind ends the program at once.
    signal(signo, SIG_DFL);
    const char byte = 1;
    [[maybe_unused]] auto written = write(writeSocket, &byte, 1);
}

}  // namespace

QuitSignals::QuitSignals() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_) != 0) return;
    writeSocket = sockets_[0];
    notifier_ = std::make_unique<QSocketNotifier>(sockets_[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::Drain);

    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : kSignals) sigaction(signo, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    for (int signo : kSignals) signal(signo, SIG_DFL);
    writeSocket = -1;
    notifier_.reset();
    for (int fd : sockets_)
        if (fd >= 0) close(fd);
}

void QuitSignals::Drain() {
    char byte;
    if (read(sockets_[1], &byte, 1) == 1) emit quitRequested();
}

}  // namespace vekt
