#include "store/ReconnectBudget.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace vekt {

namespace {

constexpr auto kDefaultBudget = std::chrono::seconds(60);
constexpr long kMostSeconds = 3600;
// How often a wait looks at the stop flags: well within the second a
// Ctrl-C may take.
constexpr auto kStopLook = std::chrono::milliseconds(50);

thread_local int tNoWaitDepth = 0;
thread_local const ReconnectStopScope* tInnermostStop = nullptr;

}  // namespace

ReconnectBudget::ReconnectBudget(std::chrono::milliseconds budget) : budget_(budget) {}

ReconnectBudget::Clock::time_point ReconnectBudget::Deadline() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!outageSince_) {
        outageSince_ = Clock::now();
        inOutage_ = true;
    }
    return *outageSince_ + budget_;
}

void ReconnectBudget::Ended() {
    // Every answered statement comes here: the lock only while an outage is on.
    if (!inOutage_.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> guard(mutex_);
    outageSince_.reset();
    inOutage_ = false;
}

std::chrono::milliseconds ReconnectBudget::Budget() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return budget_;
}

void ReconnectBudget::SetBudget(std::chrono::milliseconds budget) {
    std::lock_guard<std::mutex> guard(mutex_);
    budget_ = std::max(budget, std::chrono::milliseconds(0));
}

void ReconnectBudget::SetStopFlag(std::shared_ptr<const std::atomic<bool>> flag) {
    std::lock_guard<std::mutex> guard(mutex_);
    stop_ = std::move(flag);
}

bool ReconnectBudget::StopRaised() const {
    if (ReconnectStopScope::ThisThreadStopped()) return true;
    std::lock_guard<std::mutex> guard(mutex_);
    return stop_ && stop_->load();
}

bool ReconnectBudget::Pause(Clock::duration pause, const std::atomic<bool>* cancel) const {
    const auto until = Clock::now() + pause;
    for (;;) {
        if (StopRaised() || (cancel && cancel->load())) return false;
        const auto now = Clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kStopLook));
    }
}

std::chrono::milliseconds ReconnectBudgetSetting() {
    const char* text = std::getenv("VEKT_RECONNECT_SECONDS");
    if (!text || !*text) return kDefaultBudget;
    long seconds = -1;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, seconds);
    if (error != std::errc() || stop != end || seconds < 0 || seconds > kMostSeconds)
        return kDefaultBudget;
    return std::chrono::seconds(seconds);
}

NoReconnectWait::NoReconnectWait() {
    ++tNoWaitDepth;
}

NoReconnectWait::~NoReconnectWait() {
    --tNoWaitDepth;
}

bool ThisThreadWaitsForReconnect() {
    return tNoWaitDepth == 0;
}

ReconnectStopScope::ReconnectStopScope(const std::atomic<bool>& flag)
    : flag_(flag), outer_(tInnermostStop) {
    tInnermostStop = this;
}

ReconnectStopScope::~ReconnectStopScope() {
    tInnermostStop = outer_;
}

bool ReconnectStopScope::ThisThreadStopped() {
    for (const ReconnectStopScope* scope = tInnermostStop; scope; scope = scope->outer_)
        if (scope->flag_.load()) return true;
    return false;
}

}  // namespace vekt
