#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>

#include "harvest/RunEvent.h"

namespace vekt {

struct RunState;

// A worker thread of a harvest (any run's) returned from its body.
struct WorkerEnded {};
// A run's control thread ended without starting a downloader: it counts
// itself out as one, and the run may be complete.
struct ControlEnded {};

// One entry of the queue: a run's event, or a notice only the run object reads.
struct RunMessage {
    std::shared_ptr<RunState> run;  // none for WorkerEnded and the worker group's lines
    std::variant<RunEvent, WorkerEnded, ControlEnded> what;
};

// How a harvest's worker threads reach the run object: one queue, so that
// every message arrives in the order it was posted. A message that needs the
// run object now (an end) wakes its thread: through `wake` (the run object
// posts itself a Qt event) and, for a caller without an event loop, through
// WaitForWake. Log lines and progress are only queued: they go with the next
// woken delivery or the run object's periodic one, so a busy run does not
// wake the window for every line. Once closed, posts are dropped.
class RunEventQueue {
public:
    // Called on the posting thread when a woken post finds no delivery on its way.
    using Wake = std::function<void()>;
    explicit RunEventQueue(Wake wake);

    // False when the queue is closed (the message is dropped).
    bool Post(RunMessage message, bool wake);
    // Every queued message, in order; the next woken post wakes again.
    std::deque<RunMessage> Take();
    // Waits until a woken post, Interrupt or `timeout`; true unless timed out.
    bool WaitForWake(std::chrono::milliseconds timeout);
    // Ends the wait of WaitForWake now (from any thread).
    void Interrupt();
    // Drops what is queued and every later post.
    void Close();
    bool Closed() const;

    // Messages posted so far, and wakes sent through `wake`.
    std::uint64_t Posted() const;
    std::uint64_t Wakes() const;

private:
    const Wake wake_;
    mutable std::mutex mutex_;
    std::condition_variable woken_;
    std::deque<RunMessage> queue_;
    bool wakePosted_ = false;  // a woken delivery is on its way
    bool signalled_ = false;   // WaitForWake may return
    bool closed_ = false;
    std::uint64_t posted_ = 0, wakes_ = 0;
};

}  // namespace vekt
