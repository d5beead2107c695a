#include "harvest/WorkerGroup.h"

namespace vekt {

WorkerGroup::~WorkerGroup() {
    JoinAll();
}

void WorkerGroup::ReapFinishedLocked(std::list<Worker>& out) {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (*it->finished) {
            auto next = std::next(it);
            out.splice(out.end(), workers_, it);
            it = next;
        } else {
            ++it;
        }
    }
}

bool WorkerGroup::Spawn(std::function<void()> body) {
    std::list<Worker> finished;
    {
        std::lock_guard lock(mutex_);
        if (closing_) return false;
        ReapFinishedLocked(finished);
        auto flag = std::make_shared<bool>(false);
        workers_.push_back(Worker{std::thread([this, flag, body = std::move(body)] {
                                      try {
                                          body();
                                      } catch (...) {
                                          // A worker's body handles its own errors; nothing may end
                                          // the program here.
                                      }
                                      std::lock_guard lock(mutex_);
                                      *flag = true;
                                  }),
                                  flag});
    }
    // Finished threads are past their last use of the group's lock here.
    for (auto& w : finished) w.thread.join();
    return true;
}

void WorkerGroup::JoinAll() {
    for (;;) {
        std::list<Worker> batch;
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            batch.swap(workers_);
        }
        if (batch.empty()) return;
        for (auto& w : batch) w.thread.join();
    }
}

int WorkerGroup::Running() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& w : workers_)
        if (!*w.finished) ++n;
    return n;
}

}  // namespace vekt
