// The harvest's worker threads: whatever escapes a worker's body ends that
// worker only and reaches the group's reporter; the group keeps working.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harvest/ItemWorkerPool.h"
#include "harvest/WorkerGroup.h"

namespace vekt::testing {
namespace {

TEST(WorkerGroup, ReportsWhatEscapesABodyAndKeepsWorking) {
    std::mutex mutex;
    std::vector<std::string> reports;
    WorkerGroup group([&](const std::string& what) {
        std::lock_guard lock(mutex);
        reports.push_back(what);
    });
    std::atomic<int> ran{0};
    ASSERT_TRUE(group.Spawn([] { throw std::runtime_error("the item row is gone"); }));
    ASSERT_TRUE(group.Spawn([] { throw 42; }));
    ASSERT_TRUE(group.Spawn([&] { ++ran; }));
    group.JoinAll();

    EXPECT_EQ(ran.load(), 1);
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(reports, (std::vector<std::string>{"the item row is gone", "unknown error"}));
    // Once joined, the group starts nothing more and reports nothing.
    EXPECT_FALSE(group.Spawn([&] { ++ran; }));
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(reports.size(), 2u);
}

// The item download workers: one worker serves items one after another;
// a job that finds every worker busy gets a new one; Close lets the queued
// jobs run, then the workers end; with no thread at all a job is refused.
TEST(ItemWorkerPool, ReusesIdleWorkersGrowsWhenBusyAndDrainsOnClose) {
    WorkerGroup group([](const std::string&) {});
    ItemWorkerPool pool([&](std::function<void()> body) { return group.Spawn(std::move(body)); });
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> order;
    auto waitIdle = [&](std::size_t idle) {
        while (pool.IdleWorkers() != idle) std::this_thread::yield();
    };
    auto done = [&] {
        std::lock_guard lock(mutex);
        return order.size();
    };
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(pool.Submit([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
        }));
        // Done, and its worker waits for the next job again.
        while (done() != static_cast<std::size_t>(i) + 1) std::this_thread::yield();
        waitIdle(1);
    }
    EXPECT_EQ(pool.WorkersStarted(), 1u);

    bool release = false;
    auto blocked = [&] {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
    };
    ASSERT_TRUE(pool.Submit(blocked));  // the idle worker takes it
    waitIdle(0);
    ASSERT_TRUE(pool.Submit(blocked));  // nobody idle: a second worker
    EXPECT_EQ(pool.WorkersStarted(), 2u);
    std::atomic<int> late{0};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.Submit([&] { ++late; }));
    pool.Close();
    EXPECT_FALSE(pool.Submit([&] { late += 100; }));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    group.JoinAll();  // returns only once every worker has ended
    EXPECT_EQ(late.load(), 3);
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(order, expected);

    ItemWorkerPool refused([](std::function<void()>) { return false; });
    bool ran = false;
    EXPECT_FALSE(refused.Submit([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vekt::testing
