#include "net/BlockBackoff.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace vekt {

std::optional<long long> WholeSecondsRetryAfter(std::string_view header) {
    while (!header.empty() && std::isspace(static_cast<unsigned char>(header.front())))
        header.remove_prefix(1);
    while (!header.empty() && std::isspace(static_cast<unsigned char>(header.back())))
        header.remove_suffix(1);
    if (header.empty()) return std::nullopt;
    long long seconds = 0;
    for (char c : header) {
        if (c < '0' || c > '9') return std::nullopt;
        // Saturate instead of overflowing: any such number is capped anyway.
        seconds = seconds > LLONG_MAX / 100 ? LLONG_MAX / 100 : seconds * 10 + (c - '0');
    }
    return seconds;
}

int BackoffWaitMs(const BackoffPolicy& policy, int retry, std::string_view retryAfter) {
    const long long cap = std::max(policy.maxWaitMs, 0);
    if (const auto seconds = WholeSecondsRetryAfter(retryAfter))
        return static_cast<int>(*seconds > cap / 1000 ? cap : *seconds * 1000);
    long long wait = std::max(policy.firstWaitMs, 0);
    for (int i = 1; i < retry && wait < cap; ++i) wait *= 2;
    return static_cast<int>(std::min(wait, cap));
}

std::string RetryBlocked(const std::function<std::string()>& attempt, const BackoffPolicy& policy,
                         const BackoffPause& pause, const BackoffNotice& notice) {
    for (int retry = 1;; ++retry) {
        try {
            return attempt();
        } catch (BlockedAnswer& blocked) {
            if (retry > policy.maxRetries) throw;
            const int waitMs = BackoffWaitMs(policy, retry, blocked.RetryAfter());
            if (notice) notice(blocked, retry, waitMs);
            if (!pause(waitMs)) {
                blocked.SetWaitCut();
                throw;
            }
        }
    }
}

}  // namespace vekt
