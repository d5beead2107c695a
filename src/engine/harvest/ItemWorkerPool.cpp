#include "harvest/ItemWorkerPool.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vekt {

// Held by the pool and by every worker, so a worker never outlives what it
// waits on, whichever ends first.
struct ItemWorkerPool::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::size_t workers = 0;  // alive
    std::size_t idle = 0;     // alive and waiting for a job
    std::size_t started = 0;
    bool closed = false;

    void Work() {
        std::unique_lock lock(mutex);
        for (;;) {
            ++idle;
            wake.wait(lock, [&] { return !jobs.empty() || closed; });
            --idle;
            if (jobs.empty()) break;  // closed, nothing left
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            try {
                job();
            } catch (...) {
                // The worker group reports it; a later job gets a new worker.
                lock.lock();
                --workers;
                throw;
            }
            job = nullptr;  // what the job holds goes before the next wait
            lock.lock();
        }
        --workers;
    }
};

ItemWorkerPool::ItemWorkerPool(Spawn spawn)
    : shared_(std::make_shared<Shared>()), spawn_(std::move(spawn)) {}

ItemWorkerPool::~ItemWorkerPool() {
    Close();
}

bool ItemWorkerPool::Submit(std::function<void()> job) {
    bool needWorker = false;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) return false;
        shared_->jobs.push_back(std::move(job));
        needWorker = shared_->jobs.size() > shared_->idle;
        if (needWorker) {
            ++shared_->workers;
            ++shared_->started;
        }
    }
    if (!needWorker) {
        shared_->wake.notify_one();
        return true;
    }
    if (spawn_([shared = shared_] { shared->Work(); })) return true;
    // No new thread: a worker that exists takes the job when it is free; with
    // none at all the job is taken back and reported as not run.
    std::lock_guard lock(shared_->mutex);
    --shared_->workers;
    --shared_->started;
    if (shared_->workers > 0) return true;
    shared_->jobs.pop_back();
    return false;
}

void ItemWorkerPool::Close() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
    }
    shared_->wake.notify_all();
}

std::size_t ItemWorkerPool::WorkersStarted() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->started;
}

std::size_t ItemWorkerPool::IdleWorkers() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->idle;
}

}  // namespace vekt
