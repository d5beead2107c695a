#pragma once

#include <QObject>
#include <atomic>
#include <memory>

class QSocketNotifier;

namespace vekt::cli {

// Brings Ctrl-C (SIGINT) into the event loop: the signal handler only writes
// one byte to a socket pair, and the loop emits interrupted() with the number
// of Ctrl-Cs so far. Should the loop be stuck, the third Ctrl-C ends the
// process at once with `stuckExitCode`. One relay at a time; it restores the
// default handling of SIGINT and closes its sockets when it goes. With
// `alsoSigterm`, SIGTERM (what a service manager sends) counts as a Ctrl-C too.
class SigintRelay : public QObject {
    Q_OBJECT
public:
    explicit SigintRelay(int stuckExitCode, bool alsoSigterm = false);
    ~SigintRelay() override;
    SigintRelay(const SigintRelay&) = delete;
    SigintRelay& operator=(const SigintRelay&) = delete;

    // False when the socket pair could not be made (Ctrl-C then ends the
    // program as it would without the relay).
    bool Active() const { return notifier_ != nullptr; }
    // Raised by the signal handler itself at the first signal, before the
    // loop hears of it: a wait that holds the loop up (a reconnect to the
    // database server) watches it and ends at once.
    std::shared_ptr<const std::atomic<bool>> RaisedFlag() const { return raised_; }

signals:
    void interrupted(int count);

private:
    void Drain();

    int sockets_[2] = {-1, -1};
    bool sigterm_ = false;
    std::shared_ptr<std::atomic<bool>> raised_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace vekt::cli
