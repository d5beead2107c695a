// The harvest's worker threads: whatever escapes a worker's body ends that
// worker only and reaches the group's reporter; the group keeps working.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace vekt::testing
