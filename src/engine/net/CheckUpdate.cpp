#include "net/CheckUpdate.h"

#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "net/PageFetcher.h"
#include "net/PublishedBuild.h"

namespace vekt {

namespace {

// What the check threads share with the window side: the lock under which a
// notice is posted (so the window cannot be destroyed in between), the
// abort flag for the end of the program and the count of running threads.
struct CheckState {
    std::mutex postLock;
    std::mutex countLock;
    std::condition_variable countChanged;
    int running = 0;
    std::shared_ptr<std::atomic<bool>> abort = std::make_shared<std::atomic<bool>>(false);
};

CheckState& State() {
    // Never destroyed: a thread may still end after main has returned.
    static CheckState* state = new CheckState;
    return *state;
}

}  // namespace

void TCheckUpdate::Start() {
    CheckState& state = State();
    if (QObject* window = notifyWindow_.data()) {
        // Runs on the window's thread while the window is destroyed; after it,
        // the QPointer reads null under the same lock the thread posts under.
        QObject::connect(
            window, &QObject::destroyed, window,
            [] { std::lock_guard<std::mutex> hold(State().postLock); }, Qt::DirectConnection);
    }
    std::shared_ptr<const std::atomic<bool>> abort;
    {
        std::lock_guard<std::mutex> hold(state.countLock);
        ++state.running;
        abort = state.abort;
    }
    std::thread([this, abort] {
        Execute(abort);
        delete this;
        CheckState& s = State();
        std::lock_guard<std::mutex> hold(s.countLock);
        --s.running;
        s.countChanged.notify_all();
    }).detach();
}

void TCheckUpdate::Execute(const std::shared_ptr<const std::atomic<bool>>& abort) {
    CheckState& state = State();
    std::int32_t build = 1;
    try {
        PageFetcher fetcher(60000, false);
        fetcher.SetAbortFlag(abort);
        fetcher.SetTransport(transport_);
        build = FetchPublishedBuild(fetcher, versionInfoHost_, softName_);
    } catch (...) {
        build = 1;
    }
    if (abort->load()) return;
    std::lock_guard<std::mutex> hold(state.postLock);
    if (QObject* window = notifyWindow_.data())
        QCoreApplication::postEvent(window, new VersionInfoEvent(build));
}

bool TCheckUpdate::StopAll(int timeoutMs) {
    CheckState& state = State();
    std::unique_lock<std::mutex> hold(state.countLock);
    // The running checks keep the flag they started with; later checks get a fresh one.
    state.abort->store(true);
    state.abort = std::make_shared<std::atomic<bool>>(false);
    return state.countChanged.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                       [&] { return state.running == 0; });
}

int TCheckUpdate::Running() {
    std::lock_guard<std::mutex> hold(State().countLock);
    return State().running;
}

}  // namespace vekt
