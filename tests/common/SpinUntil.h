#pragma once

// Spins the event loop until a condition holds, for tests that wait on
// threads, timers or the web engine. Header only: tests/common holds no test
// program of its own.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace vekt::testing {

// Returns whether `done` held before `guardMs` had gone by; the guard keeps
// a hung run from hanging the test program.
template <typename Pred>
bool SpinUntil(Pred done, int guardMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer timer;
    timer.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || timer.elapsed() > guardMs) loop.quit();
    });
    poll.start(5);
    loop.exec();
    return done();
}

}  // namespace vekt::testing
