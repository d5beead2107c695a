#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace vekt {

// The long-lived threads that run a harvest run's item downloads, one item
// after another, so that no thread is made and ended per item. A job is
// handed to an idle worker; a new worker starts only when none is idle (a
// worker still resting after its item's end event is not idle), so the
// pool settles at the run's thread count plus the few that rest at that
// moment. Workers end once the pool is closed and no job waits.
class ItemWorkerPool {
public:
    // Starts a worker thread; false when none can be started.
    using Spawn = std::function<bool(std::function<void()>)>;

    explicit ItemWorkerPool(Spawn spawn);
    ~ItemWorkerPool();
    ItemWorkerPool(const ItemWorkerPool&) = delete;
    ItemWorkerPool& operator=(const ItemWorkerPool&) = delete;

    // Queues `job` for the next idle worker. False (the job is dropped, not
    // run) when the pool is closed, or when no worker exists and none can be
    // started. Called from one thread (the run's control thread).
    bool Submit(std::function<void()> job);
    // No new jobs: the workers run the jobs that wait, then end. Idempotent.
    void Close();
    // Worker threads started so far, ended ones included.
    std::size_t WorkersStarted() const;
    // Workers waiting for a job now.
    std::size_t IdleWorkers() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    Spawn spawn_;
};

}  // namespace vekt
