#include "harvest/RunEventQueue.h"

#include <utility>

#include "harvest/RunState.h"

namespace vekt {

RunEventQueue::RunEventQueue(Wake wake) : wake_(std::move(wake)) {}

bool RunEventQueue::Post(RunMessage message, bool wake) {
    bool callWake = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        queue_.push_back(std::move(message));
        ++posted_;
        if (wake) {
            signalled_ = true;
            callWake = !wakePosted_;
            if (callWake) {
                wakePosted_ = true;
                ++wakes_;
            }
        }
    }
    if (wake) woken_.notify_all();
    // The run object outlives every worker (it joins them before it goes),
    // so calling it outside the lock is safe.
    if (callWake && wake_) wake_();
    return true;
}

std::deque<RunMessage> RunEventQueue::Take() {
    std::deque<RunMessage> taken;
    std::lock_guard lock(mutex_);
    taken.swap(queue_);
    wakePosted_ = false;
    return taken;
}

bool RunEventQueue::WaitForWake(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const bool woken = woken_.wait_for(lock, timeout, [&] { return signalled_ || closed_; });
    signalled_ = false;
    return woken;
}

void RunEventQueue::Interrupt() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    woken_.notify_all();
}

void RunEventQueue::Close() {
    std::deque<RunMessage> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(queue_);
    }
    woken_.notify_all();
}

bool RunEventQueue::Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::uint64_t RunEventQueue::Posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
}

std::uint64_t RunEventQueue::Wakes() const {
    std::lock_guard lock(mutex_);
    return wakes_;
}

}  // namespace vekt
