#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace vekt {

// How long the connections of one open server database go on reconnecting
// after the server went away. The budget belongs to the whole process's use
// of the database, not to one statement: the first statement that finds the
// server gone starts the outage, every statement of every thread spends the
// same budget, and the outage ends when a statement is answered again. A
// harvest of thirty threads therefore gives up once, after the budget, rather
// than thirty times in a row.
//
// Every wait of a reconnect ends early when the process's stop flag (the
// command-line programs raise it from their signal handler) or one of the
// calling thread's stop flags (ReconnectStopScope) is raised.
class ReconnectBudget {
public:
    using Clock = std::chrono::steady_clock;

    explicit ReconnectBudget(std::chrono::milliseconds budget);
    ReconnectBudget(const ReconnectBudget&) = delete;
    ReconnectBudget& operator=(const ReconnectBudget&) = delete;

    // When the budget of the outage under way runs out; the first call of an
    // outage starts it.
    Clock::time_point Deadline();
    // A statement was answered: the next outage gets a whole budget.
    void Ended();
    // A statement gave up on the server (the budget was spent, or a stop
    // ended the wait).
    void CountGiveUp() { giveUps_.fetch_add(1); }
    // Statements that gave up so far, over the whole life of the database.
    std::uint64_t GiveUps() const { return giveUps_.load(); }

    std::chrono::milliseconds Budget() const;
    void SetBudget(std::chrono::milliseconds budget);

    // The process's stop flag; null for none.
    void SetStopFlag(std::shared_ptr<const std::atomic<bool>> flag);
    // The process's flag or one of this thread's is raised.
    bool StopRaised() const;
    // Waits `pause`, or less when StopRaised() becomes true or `cancel` (may
    // be null) is raised; false then. The flags are plain atomics (one is set
    // from a signal handler), so the wait looks at them every 50 ms.
    bool Pause(Clock::duration pause, const std::atomic<bool>* cancel = nullptr) const;

private:
    mutable std::mutex mutex_;
    std::chrono::milliseconds budget_;
    std::optional<Clock::time_point> outageSince_;
    std::atomic<bool> inOutage_{false};
    std::atomic<std::uint64_t> giveUps_{0};
    std::shared_ptr<const std::atomic<bool>> stop_;
};

// The budget of a newly opened server database: the setting
// VEKT_RECONNECT_SECONDS (0 to 3600; 0 tries each statement's connection once
// and never waits), else 60 seconds, long enough for a server restart.
std::chrono::milliseconds ReconnectBudgetSetting();

// While one lives, no statement of this thread waits for the server to come
// back: a broken connection fails it at once with ServerUnavailable. The
// window thread holds one, so that the window never freezes on a server that
// went away; it reconnects beside it (Database::ReconnectServer).
class NoReconnectWait {
public:
    NoReconnectWait();
    ~NoReconnectWait();
    NoReconnectWait(const NoReconnectWait&) = delete;
    NoReconnectWait& operator=(const NoReconnectWait&) = delete;
};

// Whether statements of the calling thread may wait for a reconnect.
bool ThisThreadWaitsForReconnect();

// While one lives, every reconnect wait of this thread also ends when `flag`
// is raised (a harvest run's abort flag, a scheduler's stop). `flag` must
// outlive the scope. Scopes nest.
class ReconnectStopScope {
public:
    explicit ReconnectStopScope(const std::atomic<bool>& flag);
    ~ReconnectStopScope();
    ReconnectStopScope(const ReconnectStopScope&) = delete;
    ReconnectStopScope& operator=(const ReconnectStopScope&) = delete;

    // One of the calling thread's flags is raised.
    static bool ThisThreadStopped();

private:
    const std::atomic<bool>& flag_;
    const ReconnectStopScope* outer_;
};

}  // namespace vekt
