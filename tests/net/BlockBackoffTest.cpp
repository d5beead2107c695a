#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "harvest/AbortSignal.h"
#include "net/BlockBackoff.h"

namespace vekt {
namespace {

TEST(BlockBackoff, WaitsDoubleFromFiveSecondsUpToTwoMinutes) {
    const BackoffPolicy policy;
    const int expected[] = {5000, 10000, 20000, 40000, 80000, 120000, 120000};
    for (int retry = 1; retry <= 7; ++retry)
        EXPECT_EQ(BackoffWaitMs(policy, retry, ""), expected[retry - 1]) << retry;
    EXPECT_EQ(BackoffWaitMs(policy, 1000, ""), 120000);  // no overflow far out
}

TEST(BlockBackoff, WholeNumberRetryAfterReplacesTheWaitUpToTheCap) {
    const BackoffPolicy policy;
    struct Case {
        const char* header;
        int retry;
        int waitMs;
    } cases[] = {
        {"7", 1, 7000},       {" 30 ", 3, 30000},
        {"0", 2, 0},          {"120", 1, 120000},
        {"121", 1, 120000},                                                 // huge: capped
        {"86400", 1, 120000}, {"99999999999999999999999999", 1, 120000},    // beyond any integer
        {"-5", 2, 10000},                                                   // negative: the backoff
        {"soon", 1, 5000},                                                  // not a number
        {"1.5", 1, 5000},     {"Wed, 21 Oct 2015 07:28:00 GMT", 3, 20000},  // a date: the backoff
        {"", 1, 5000},        {"+7", 1, 5000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BackoffWaitMs(policy, c.retry, c.header), c.waitMs) << '"' << c.header << '"';
}

BlockedAnswer Block(const std::string& retryAfter = {}) {
    return BlockedAnswer(RequestKind::SalesService, "http://x/sales", "请求过多(HTTP 429)",
                         retryAfter);
}

struct Recorder {
    std::vector<int> pauses;
    std::vector<std::pair<int, int>> notices;  // retry, wait
    BackoffPause Pause() {
        return [this](int ms) {
            pauses.push_back(ms);
            return true;
        };
    }
    BackoffNotice Notice() {
        return [this](const BlockedAnswer&, int retry, int ms) { notices.push_back({retry, ms}); };
    }
};

TEST(BlockBackoff, RetriesTheSameRequestUntilItIsAnswered) {
    Recorder rec;
    int attempts = 0;
    const std::string body = RetryBlocked(
        [&] {
            if (++attempts < 3) throw Block(attempts == 2 ? "9" : "");
            return std::string("data");
        },
        BackoffPolicy{}, rec.Pause(), rec.Notice());
    EXPECT_EQ(body, "data");
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(rec.pauses, (std::vector<int>{5000, 9000}));
    EXPECT_EQ(rec.notices, (std::vector<std::pair<int, int>>{{1, 5000}, {2, 9000}}));
}

TEST(BlockBackoff, GivesUpAfterThreeRetriesWithTheLastBlock) {
    Recorder rec;
    int attempts = 0;
    try {
        RetryBlocked(
            [&]() -> std::string {
                ++attempts;
                throw Block();
            },
            BackoffPolicy{}, rec.Pause(), rec.Notice());
        FAIL() << "no BlockedAnswer";
    } catch (const BlockedAnswer& blocked) {
        EXPECT_FALSE(blocked.WaitCut());
        EXPECT_EQ(blocked.Address(), "http://x/sales");
    }
    EXPECT_EQ(attempts, 4);
    EXPECT_EQ(rec.pauses, (std::vector<int>{5000, 10000, 20000}));
}

TEST(BlockBackoff, OtherFailuresAreNotRetried) {
    Recorder rec;
    int attempts = 0;
    EXPECT_THROW(RetryBlocked(
                     [&]() -> std::string {
                         ++attempts;
                         throw FetchError("HTTP/1.1 404 Not Found");
                     },
                     BackoffPolicy{}, rec.Pause()),
                 FetchError);
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(rec.pauses.empty());
}

TEST(BlockBackoff, StopDuringTheWaitEndsItWithoutAnotherTry) {
    // A wait of a minute that Stop cuts short: a loop that ignored the cut
    // would try again (and take a minute).
    AbortSignal stop;
    BackoffPolicy policy;
    policy.firstWaitMs = 60000;
    int attempts = 0;
    std::thread stopper([&] {
        stop.Pause(50);
        stop.Raise();
    });
    try {
        RetryBlocked(
            [&]() -> std::string {
                ++attempts;
                throw Block();
            },
            policy, [&](int ms) { return stop.Pause(ms); });
        ADD_FAILURE() << "no BlockedAnswer";
    } catch (const BlockedAnswer& blocked) {
        EXPECT_TRUE(blocked.WaitCut());
    }
    stopper.join();
    EXPECT_EQ(attempts, 1);
}

}  // namespace
}  // namespace vekt
