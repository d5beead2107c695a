#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harvest/RunPauses.h"
#include "harvest/ShopReaderResult.h"
#include "net/BlockBackoff.h"
#include "net/HostSettings.h"
#include "store/RunStatus.h"
#include "store/WatchStore.h"
#include "watch/AlertRules.h"
#include "watch/ChannelConfig.h"
#include "watch/DeliveryQueue.h"
#include "watch/WatchClock.h"

namespace vekt {

class Database;
class HarvestRun;

// What one watched run came to.
struct WatchRunResult {
    std::int64_t watchId = 0;
    std::string shopUrl, seller;
    std::string sid;     // the new snapshot; empty when none was made
    std::string oldSid;  // the seller's previous complete snapshot compared with; empty for none
    // Complete, stopped, incomplete, blocked, or failed (the shop could not be read).
    WatchStatus status = WatchStatus::Failed;
    std::string problem;  // why the run failed, UTF-8; empty otherwise
    // Listed items the run tried and could not read (failed or blocked): a
    // complete run with any of them has a gap.
    std::int64_t itemsNotRead = 0;
    std::vector<AlertLogRow> alerts;
    std::string nextRunAt;  // stored text
    bool Succeeded() const { return status == WatchStatus::Complete; }
};

// How a WatchScheduler runs its harvests, keeps time and posts alerts.
struct WatchSettings {
    HostSettings hosts = ProcessHostSettings();
    RunPauses pauses;       // the real waits unless set
    BackoffPolicy backoff;  // the real block waits unless set
    // The system clock when empty.
    std::shared_ptr<const WatchClock> clock;
    std::chrono::milliseconds recheck = std::chrono::minutes(1);
    // How long a claim holds; renewed every quarter of it while the run goes on.
    std::chrono::milliseconds claimLease = std::chrono::minutes(30);
    // The address of the unnamed webhook channel; empty: the hosts'
    // VEKT_ALERT_WEBHOOK, if any. An address that is not http(s) is
    // refused (WebhookProblem(), one log line) and nothing is posted there.
    std::string webhook;
    std::chrono::milliseconds webhookTimeout = std::chrono::seconds(10);
    // The channels (channels.conf) the alerts go to: read from
    // `channelsPath` (empty: DefaultChannelsPath()) unless given here.
    std::optional<ChannelsFile> channels;
    std::string channelsPath;
    // How the queue retries and signs; its clock is the scheduler's unless set.
    DeliverySettings delivery;
    // The ClaimedBy text; empty: this process and scheduler
    // ("host boot-id pid start-ticks #n").
    std::string claimer;
};

// The scheduler of the watch list. It runs watched harvests one at a time
// through HarvestRun with each entry's settings, claiming each entry first
// (WatchStore::Claim), and after a complete run compares the new snapshot with
// the seller's previous complete one, writes the alerts to AlertLog (and to
// the webhook), and sets the entry's next run. A failed or blocked run is
// tried again after min(interval, 30 min x 2^failures).
//
// Two ways to use it:
//  - RunDue(): on the calling thread, the due entries (or all enabled ones)
//    one after another, then it returns (vekt-harvest --watch-due). The
//    thread needs no event loop: each run's events are taken there.
//  - Start(): on a thread of its own until Stop(). It sleeps until the next
//    entry falls due (a condition wait, not a polling loop) and looks at the
//    watch list again at least every `recheck`, so that changes another
//    process makes are noticed within it; Wake() looks at once.
//
// The signals are emitted on the thread that runs the harvest; connect with
// the default (auto) connection and they arrive queued on the receiver's thread.
class WatchScheduler : public QObject {
    Q_OBJECT
public:
    using Settings = WatchSettings;

    // `db` must outlive the scheduler; it is used from the scheduler's thread too.
    explicit WatchScheduler(Database& db, Settings settings = Settings{},
                            QObject* parent = nullptr);
    // Stop(), then waits for queued webhook posts (each bounded by its time-out).
    ~WatchScheduler() override;

    // Runs the due entries, or every enabled one when `all`, one after
    // another on the calling thread, and returns what each came to. Ends
    // early after RequestStop().
    std::vector<WatchRunResult> RunDue(bool all);

    // Starts the background thread (once).
    void Start();
    // Asks the run under way to stop as the Stop button does (the rows read so
    // far stay, RunInfo `stopped`, the entry stays due) and ends RunDue and
    // the background loop; returns at once. Safe from any thread.
    void RequestStop();
    // RequestStop(), and the run under way also ends its fetches and waits
    // at once, as quitting does (it happens by itself when the application
    // is about to quit). Safe from any thread.
    void RequestAbort();
    // RequestStop(), then waits for the background thread to end.
    void Stop();

    // The watch list or the rules changed in this process: look at once.
    void Wake();
    // Makes the entry due now and wakes the loop ("立即运行"); a disabled
    // entry stays disabled and does not run.
    void RunNow(std::int64_t watchId);
    // While held (a manual harvest is going), no watched run starts; a watched
    // run under way is stopped as Stop does and its entry stays due, so it is
    // run again once the hold is lifted.
    void SetHeld(bool held);
    bool Held() const { return held_.load(); }
    // True while a watched run is going.
    bool Busy() const { return busy_.load(); }

    const std::string& Claimer() const { return claimer_; }
    // Why the webhook address or channels.conf was refused (it is then not
    // used); empty when they are usable or there are none.
    const std::string& WebhookProblem() const { return webhookProblem_; }
    // The channels' queue: the test message, the daily digests, and the
    // messages that wait (vekt-harvest --watch-due sends them before it ends).
    DeliveryQueue& Deliveries() { return *deliveries_; }

signals:
    // "监控：" and the run's progress (RunProgress.h): items started so far
    // and items listed, counted from the run's events.
    void progress(const QString& text);
    // The run log of watched runs and the scheduler's own lines, each
    // "hh:mm:ss text"; an alert is "hh:mm:ss 提醒：...".
    void logLine(const QString& line);
    void runStarted(qint64 watchId, const QString& shopUrl);
    void runFinished(const vekt::WatchRunResult& result);
    // A watched run began (true) or ended (false).
    void busyChanged(bool busy);
    // The background loop has ended (after Stop or RequestStop).
    void finished();
    // A channel's message was given up ("通道 X：... 发送失败"), for the window.
    void deliveryFailed(const QString& text);

private:
    bool RunNextDue(std::set<std::int64_t>& done, std::vector<WatchRunResult>* results);
    // Claims the next due entry this scheduler has not run in this round.
    std::optional<std::int64_t> ClaimNext(DateTime now, const std::set<std::int64_t>& done);
    WatchRunResult RunEntry(const WatchEntry& entry);
    // What the harvest of a watched run came to.
    struct WatchedHarvest {
        bool mayStart = false;  // neither held nor stopping
        bool started = false;
        std::string sid;
        std::optional<RunStatus> status;  // none when the run's end was not written
        ShopReaderResult shopResult = ShopReaderResult::ReadOk;
    };
    // Runs the entry's harvest on this thread, without an event loop: the
    // run's events are taken here until it has ended and its workers with it.
    WatchedHarvest Harvest(const WatchEntry& entry);
    void FollowRun(HarvestRun& run, const WatchEntry& entry, const bool& ended);
    void RenewClaim(const WatchEntry& entry);
    // Under mutex_: the run under way stops as Stop does.
    void StopCurrentLocked();
    void FinishEntry(const WatchEntry& entry, WatchRunResult& result, DateTime started);
    void RaiseAlerts(const WatchEntry& entry, WatchRunResult& result);
    // run_problem alerts for a run that ended blocked, incomplete or failed,
    // or left items not read.
    void RaiseRunProblem(const WatchEntry& entry, WatchRunResult& result);
    // The matches whose rule's cooldown has run out (counted from the alert
    // log).
    std::vector<RuleMatch> HoldBackCoolingDown(std::vector<RuleMatch> matches,
                                               const std::vector<AlertRuleRow>& rules);
    // Writes one alert per kind and item to the log with the time now, one
    // row for each channel of the rules that raised it, logs them and wakes
    // the delivery queue.
    void WriteAlerts(WatchRunResult& result, const std::vector<RuleMatch>& matches);
    void RepairClockJump(DateTime now);
    std::chrono::milliseconds TimeToNextDue(DateTime now);
    void Loop();
    void Log(const QString& text);
    void LogWebhookProblemOnce();
    DateTime Now() const;
    std::string Stamp(DateTime value) const;

    Database& db_;
    Settings settings_;
    std::string claimer_;
    std::unique_ptr<DeliveryQueue> deliveries_;
    std::string webhookProblem_;
    std::atomic<bool> webhookProblemLogged_{false};
    WatchStore store_;

    std::mutex mutex_;  // guards wake_, current_
    std::condition_variable wakeUp_;
    bool wake_ = false;
    HarvestRun* current_ = nullptr;          // the run under way, on its own thread
    std::atomic<bool> stopCurrent_{false};   // the run under way is to stop
    std::atomic<bool> abortCurrent_{false};  // ... and to end its fetches at once
    std::atomic<bool> stopping_{false};
    std::atomic<bool> held_{false};
    std::atomic<bool> busy_{false};
    std::thread thread_;
    std::atomic<int> wakeUps_{0};

public:
    // Times the background loop woke up (for the idle benchmark).
    int WakeUps() const { return wakeUps_.load(); }
};

}  // namespace vekt

Q_DECLARE_METATYPE(vekt::WatchRunResult)
