#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace vekt {

// Ends a harvest at once: every fetcher of the runs watches `Flag()` and
// fails its fetch in flight, and every pause of a worker returns early.
class AbortSignal {
public:
    AbortSignal() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    std::shared_ptr<const std::atomic<bool>> Flag() const { return flag_; }
    bool Raised() const { return flag_->load(); }

    void Raise() {
        flag_->store(true);
        std::lock_guard lock(mutex_);
        for (const auto& linked : linked_)
            if (auto flag = linked.lock()) flag->store(true);
        linked_.clear();
        cv_.notify_all();
    }

    // Raising the signal also raises `flag`, at once when it is raised
    // already: a run's own stop flag, which its fetchers watch, follows the
    // signal that ends every run.
    void Link(const std::shared_ptr<std::atomic<bool>>& flag) {
        std::lock_guard lock(mutex_);
        if (flag_->load()) {
            flag->store(true);
            return;
        }
        std::erase_if(linked_, [](const auto& linked) { return linked.expired(); });
        linked_.push_back(flag);
    }

    // Waits `ms` milliseconds, or less when the signal is raised; false then.
    bool Pause(int ms) {
        std::unique_lock lock(mutex_);
        return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return flag_->load(); });
    }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::weak_ptr<std::atomic<bool>>> linked_;
};

}  // namespace vekt
