#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vekt {

// The worker threads of the harvest runs. A worker runs its body and ends on
// its own; the group only joins finished threads as new ones arrive, and
// JoinAll waits for every thread, so no worker outlives what it uses.
//
// Nothing a body throws may end the program, and nothing may vanish either:
// whatever escapes a body, and a thread that cannot be started, goes to the
// group's reporter as a line of text (called on the thread where it
// happened).
class WorkerGroup {
public:
    using Reporter = std::function<void(const std::string& what)>;

    explicit WorkerGroup(Reporter report);
    ~WorkerGroup();
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    // Starts `body` on a new thread. False (body not run) once JoinAll has
    // begun, or when the system refuses a new thread (reported).
    bool Spawn(std::function<void()> body);
    // Refuses new threads and joins every thread, also those started meanwhile.
    void JoinAll();

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<bool> finished;  // guarded by mutex_
    };
    void ReapFinishedLocked(std::list<Worker>& out);
    void RunBody(const std::function<void()>& body) noexcept;

    const Reporter report_;
    std::mutex mutex_;
    std::list<Worker> workers_;
    bool closing_ = false;
};

}  // namespace vekt
