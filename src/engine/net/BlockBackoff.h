#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/BlockedAnswer.h"

namespace vekt {

// How a request that was answered with a block is tried again: a wait of
// firstWaitMs before the first retry, doubled before each later one, a
// whole-number Retry-After in its place when the answer gave one, and no
// wait above maxWaitMs. After maxRetries retries the request has failed as
// blocked.
struct BackoffPolicy {
    int firstWaitMs = 5000;
    int maxWaitMs = 120000;
    int maxRetries = 3;
};

// The seconds of a Retry-After that is a whole number ("7", " 30 "); nothing
// for a date, a negative or any other text. A number too large to hold comes
// back as a very large one (the wait's cap applies to it).
std::optional<long long> WholeSecondsRetryAfter(std::string_view header);

// The wait before retry number `retry` (1 for the first).
int BackoffWaitMs(const BackoffPolicy& policy, int retry, std::string_view retryAfter);

// Waits `ms` milliseconds; false when Stop (or quitting) ended the wait early.
using BackoffPause = std::function<bool(int ms)>;
// Told of each block before its wait: the answer, the retry to come (1..) and
// the wait in milliseconds.
using BackoffNotice = std::function<void(const BlockedAnswer& answer, int retry, int waitMs)>;

// Runs `attempt` and returns its answer. A BlockedAnswer is tried again as the
// policy says; the last one is thrown when the retries are used up, or at once
// (marked WaitCut) when the pause reports that Stop ended the wait. Any other
// error passes through untouched.
std::string RetryBlocked(const std::function<std::string()>& attempt, const BackoffPolicy& policy,
                         const BackoffPause& pause, const BackoffNotice& notice = {});

}  // namespace vekt
