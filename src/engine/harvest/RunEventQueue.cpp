#include "harvest/RunEventQueue.h"

#include <utility>

#include "harvest/RunState.h"

namespace vekt {

RunEventQueue::RunEventQueue(Wake wake) : wake_(std::move(wake)) {}

bool RunEventQueue::Post(RunMessage message, bool wake) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        queue_.push_back(std::move(message));
        ++posted_;
        if (!wake) return true;
        signalled_ = true;
        if (!wakePosted_) {
            wakePosted_ = true;
            ++wakes_;
            // Under the lock: the wakes of many workers reach the run object
            // one at a time. It outlives every worker (it joins them before
            // it goes), and its wake takes no lock of ours.
            if (wake_) wake_();
        }
    }
    woken_.notify_all();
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
