#include "harvest/WorkerGroup.h"

#include <cstdio>
#include <exception>
#include <system_error>

namespace vekt {

WorkerGroup::WorkerGroup(Reporter report) : report_(std::move(report)) {}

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

// A body handles the errors of its own work; what still escapes is a fault
// of the program (memory running out, an error thrown where nothing expected
// one). It ends this worker only, and the reporter gets its text so that it
// shows in the run log.
void WorkerGroup::RunBody(const std::function<void()>& body) noexcept {
    std::string what;
    try {
        body();
        return;
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
        what = "unknown error";
    }
    try {
        report_(what);
    } catch (...) {
        // The reporter failed as well (out of memory, say); standard error
        // needs no allocation, and the thread still ends cleanly.
        std::fputs("vekt: a worker thread failed and the failure could not be logged\n", stderr);
    }
}

bool WorkerGroup::Spawn(std::function<void()> body) {
    std::list<Worker> finished;
    std::string refused;
    {
        std::lock_guard lock(mutex_);
        if (closing_) return false;
        ReapFinishedLocked(finished);
        auto flag = std::make_shared<bool>(false);
        try {
            workers_.push_back(Worker{std::thread([this, flag, body = std::move(body)] {
                                          RunBody(body);
                                          std::lock_guard lock(mutex_);
                                          *flag = true;
                                      }),
                                      flag});
        } catch (const std::system_error& error) {
            refused = error.what();  // the system's thread limit, say
        }
    }
    // Finished threads are past their last use of the group's lock here.
    for (auto& w : finished) w.thread.join();
    if (!refused.empty()) {
        // The caller treats the work as not started, as it does while the
        // group closes.
        report_(refused);
        return false;
    }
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

}  // namespace vekt
