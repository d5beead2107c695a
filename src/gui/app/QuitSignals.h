#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace vekt {

// Brings SIGTERM, SIGINT and SIGHUP (a logout, a service manager, Ctrl-C in
// the terminal that started vekt) into the event loop, so that they end the
// program the way "退出" does: a harvest under way is stopped and recorded
// as stopped instead of being cut off. The handler only writes one byte to
// a socket pair; the loop then emits quitRequested(). The first signal
// restores the default handling, so a second one ends a program that is
// stuck at once. One relay at a time; it restores the default handling when
// it goes.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    QuitSignals();
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // False when the socket pair could not be made: the signals then end the
    // program as they would without the relay.
    bool Active() const { return notifier_ != nullptr; }

signals:
    void quitRequested();

private:
    void Drain();

    int sockets_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace vekt
