#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace vekt {

// The worker threads of the harvest runs. A worker runs its body and ends on
// its own; the group only joins finished threads as new ones arrive, and
// JoinAll waits for every thread, so no worker outlives what it uses.
class WorkerGroup {
public:
    WorkerGroup() = default;
    ~WorkerGroup();
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    // Starts `body` on a new thread; false (body not run) once JoinAll has begun.
    bool Spawn(std::function<void()> body);
    // Refuses new threads and joins every thread, also those started meanwhile.
    void JoinAll();
    // Threads whose body has not returned yet.
    int Running() const;

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<bool> finished;  // guarded by mutex_
    };
    void ReapFinishedLocked(std::list<Worker>& out);

    mutable std::mutex mutex_;
    std::list<Worker> workers_;
    bool closing_ = false;
};

}  // namespace vekt
