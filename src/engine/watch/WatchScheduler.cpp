#include "watch/WatchScheduler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <utility>

#include "harvest/HarvestRun.h"
#include "harvest/RunProgress.h"
#include "harvest/RunTally.h"
#include "report/SnapshotDiff.h"
#include "store/Database.h"
#include "store/ReconnectBudget.h"
#include "store/ReportStore.h"
#include "store/RunInfoStore.h"
#include "store/RunOwner.h"
#include "store/StoreError.h"
#include "text/ControlChars.h"
#include "watch/AlertCooldown.h"
#include "watch/AlertRules.h"
#include "watch/AlertWebhook.h"
#include "watch/DeliveryQueue.h"
#include "watch/RetentionAfterRun.h"
#include "watch/WatchSchedule.h"

namespace vekt {

namespace {

constexpr double kMsPerDay = 86400000.0;

std::string DefaultClaimer() {
    static std::atomic<int> counter{0};
    return ThisProcessOwner() + " #" + std::to_string(++counter);
}

// The process part of a claimer text ("host boot-id pid start-ticks #n").
std::string ClaimerProcess(const std::string& claimer) {
    const auto mark = claimer.rfind(" #");
    return mark == std::string::npos ? claimer : claimer.substr(0, mark);
}

DateTime ParseStamp(const std::string& text, DateTime fallback) {
    DateTime value = 0;
    return ParseDbDateTime(text, value) ? value : fallback;
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The name of an entry in the log: its seller once known, else its address.
std::string EntryName(const WatchEntry& entry) {
    return entry.seller.empty() ? entry.shopUrl : entry.seller;
}

// The counts of a run's RunInfo row; none when it has no snapshot or the
// row cannot be read (its state alone is then shown).
RunCounts CountsOf(Database& db, const WatchRunResult& result) {
    try {
        if (!result.sid.empty())
            if (auto info = RunInfoStore(db).Run(result.sid)) return info->counts;
    } catch (const StoreError&) {
        // The state alone says enough.
    }
    return {};
}

// The state of a watched run in the words of the run log.
std::string StateText(WatchStatus status, const RunCounts& counts) {
    const std::optional<RunStatus> run = RunStatusOf(status);
    return run ? RunStateText(*run, counts) : std::string();
}

}  // namespace

WatchScheduler::WatchScheduler(Database& db, Settings settings, QObject* parent)
    : QObject(parent),
      db_(db),
      settings_(std::move(settings)),
      claimer_(settings_.claimer.empty() ? DefaultClaimer() : settings_.claimer),
      store_(db) {
    qRegisterMetaType<WatchRunResult>();
    // Quitting ends a watched run's fetches at once, from whichever thread runs it.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &WatchScheduler::RequestAbort,
                Qt::DirectConnection);
    if (!settings_.clock) settings_.clock = std::make_shared<SystemWatchClock>();
    settings_.recheck = std::max(settings_.recheck, std::chrono::milliseconds(1));
    settings_.claimLease = std::max(settings_.claimLease, std::chrono::milliseconds(1000));
    const std::string address =
        settings_.webhook.empty() ? settings_.hosts.alertWebhook : settings_.webhook;
    ChannelsFile channels;
    if (settings_.channels) {
        channels = *settings_.channels;
    } else {
        channels = LoadChannels(settings_.channelsPath.empty() ? DefaultChannelsPath()
                                                               : settings_.channelsPath);
    }
    webhookProblem_ = channels.problem;
    if (!address.empty()) {
        const std::string refused = AlertWebhook::CheckAddress(address);
        if (refused.empty()) {
            Channel hook;
            hook.name = kAlertWebhookChannel;
            hook.url = address;
            channels.channels.push_back(std::move(hook));
        } else {
            webhookProblem_ = webhookProblem_.empty() ? refused : webhookProblem_ + "; " + refused;
        }
    }
    DeliverySettings delivery = settings_.delivery;
    if (!delivery.clock) delivery.clock = settings_.clock;
    delivery.timeout = settings_.webhookTimeout;
    delivery.transport = settings_.hosts.transport;
    deliveries_ = std::make_unique<DeliveryQueue>(
        db_, std::move(channels), std::move(delivery),
        [this](const std::string& line) { Log(QStringLiteral("监控：") + Q(line)); },
        [this](const DeliveryFailure& failure) {
            emit deliveryFailed(QStringLiteral("通道 %1：%2 的提醒发送失败：%3")
                                    .arg(Q(failure.channel),
                                         Q(failure.seller.empty() ? failure.sid : failure.seller),
                                         Q(failure.reason)));
        });
}

WatchScheduler::~WatchScheduler() {
    Stop();
    // A post under way ends within its time-out; what waits stays in AlertLog.
    deliveries_->Stop();
}

DateTime WatchScheduler::Now() const {
    return settings_.clock->Now();
}

std::string WatchScheduler::Stamp(DateTime value) const {
    return FormatDbDateTime(value);
}

void WatchScheduler::Log(const QString& text) {
    // One line each: an address typed with a line break shows it as "\r\n".
    emit logLine(QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss ")) +
                 Q(EscapeControlChars(text.toStdString())));
}

// ---- one run ----------------------------------------------------------------

WatchRunResult WatchScheduler::RunEntry(const WatchEntry& entry) {
    WatchRunResult result;
    result.watchId = entry.id;
    result.shopUrl = entry.shopUrl;
    result.seller = entry.seller;
    const DateTime started = Now();

    busy_ = true;
    emit busyChanged(true);
    emit runStarted(entry.id, Q(entry.shopUrl));
    Log(QStringLiteral("监控：开始读取 %1").arg(Q(EntryName(entry))));

    const WatchedHarvest harvest = Harvest(entry);
    if (harvest.started) {
        result.sid = harvest.sid;
        if (harvest.status) result.status = WatchStatusOf(*harvest.status);
    } else if (harvest.mayStart) {
        // The run refused to start: the entry holds no address.
        result.status = WatchStatus::Failed;
        result.problem = "没有店铺地址";
    } else {
        result.status = WatchStatus::Stopped;  // held or stopping: the entry stays due
    }

    // A stopped run keeps its state even when the stop cut the shop page short.
    if (result.status != WatchStatus::Stopped && result.problem.empty() &&
        (harvest.shopResult != ShopReaderResult::ReadOk || (harvest.started && !harvest.status))) {
        result.status = WatchStatus::Failed;
        result.problem = harvest.shopResult == ShopReaderResult::AddressInvalid
                             ? "地址不是店铺网址"
                             : "店铺无法读取（店铺已关闭、地址错误或网络不通）";
    }
    try {
        FinishEntry(entry, result, started);
    } catch (const StoreError& e) {
        // The snapshot stays; the entry keeps its claim until the lease runs out.
        Log(QStringLiteral("监控：无法写入监控结果：%1").arg(QString::fromUtf8(e.what())));
    }
    ThinDetailsAfterRun(db_, stopping_, [this](const QString& line) { Log(line); });
    busy_ = false;
    emit busyChanged(false);
    emit runFinished(result);
    return result;
}

WatchScheduler::WatchedHarvest WatchScheduler::Harvest(const WatchEntry& entry) {
    WatchedHarvest out;
    HarvestRun run(db_, settings_.hosts);
    // This thread has no event loop: it takes the run's events itself.
    run.DeliverOnCaller();
    run.SetPauses(settings_.pauses);
    run.SetBackoff(settings_.backoff);
    bool ended = false;
    RunProgress progressCount(EntryName(entry), !entry.seller.empty());
    connect(&run, &HarvestRun::logLine, &run, [this](const QString& line) { emit logLine(line); });
    connect(&run, &HarvestRun::runEvent, &run, [&](const RunEvent& event) {
        if (const auto* reader = std::get_if<ShopReaderEnded>(&event))
            out.shopResult = reader->result;
        else if (std::holds_alternative<RunEnded>(event))
            ended = true;
        else if (progressCount.Add(event))
            emit progress(QStringLiteral("监控：") + Q(progressCount.Text()));
    });
    connect(&run, &HarvestRun::errorOccurred, &run,
            [this](const QString& message) { Log(QStringLiteral("监控：") + message); });

    {
        std::lock_guard<std::mutex> guard(mutex_);
        out.mayStart = !stopping_ && !held_;
        if (out.mayStart) {
            out.started =
                run.Start(Q(entry.shopUrl), entry.threads, entry.maxBuyers, entry.maxReviews);
            if (out.started) {
                current_ = &run;
                stopCurrent_ = false;
                abortCurrent_ = false;
            }
        }
    }
    if (out.started) FollowRun(run, entry, ended);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        current_ = nullptr;
    }
    run.Shutdown();
    if (out.started) {
        out.sid = run.RunSID().toStdString();
        out.status = run.EndStatus();
    }
    return out;
}

void WatchScheduler::FollowRun(HarvestRun& run, const WatchEntry& entry, const bool& ended) {
    using Clock = std::chrono::steady_clock;
    // The claim is renewed while the run goes on, so it never runs out
    // under a long harvest, yet ends soon after a crash.
    const auto renewEvery =
        std::chrono::milliseconds(std::max<std::int64_t>(1000, settings_.claimLease.count() / 4));
    auto nextRenewal = Clock::now() + renewEvery;
    // The run's log lines come over a few times a second, its ends at once.
    constexpr auto kDelivery = std::chrono::milliseconds(100);
    while (!ended || run.ActiveWorkers() > 0) {
        // Stop, and a manual harvest starting, stop the run as Stop does;
        // quitting ends its fetches at once.
        if (stopCurrent_.exchange(false)) run.Stop();
        if (abortCurrent_.exchange(false)) run.Abort();
        const auto now = Clock::now();
        if (now >= nextRenewal) {
            RenewClaim(entry);
            nextRenewal = now + renewEvery;
        }
        const auto untilRenewal =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextRenewal - now);
        run.PumpEvents(std::clamp(untilRenewal, std::chrono::milliseconds(1), kDelivery));
    }
}

void WatchScheduler::RenewClaim(const WatchEntry& entry) {
    try {
        const double lease = static_cast<double>(settings_.claimLease.count()) / kMsPerDay;
        store_.RenewClaim(entry.id, claimer_, Stamp(Now() + lease));
    } catch (const StoreError& e) {
        Log(QStringLiteral("监控：无法延长占用：%1").arg(QString::fromUtf8(e.what())));
    }
}

void WatchScheduler::FinishEntry(const WatchEntry& entry, WatchRunResult& result,
                                 DateTime started) {
    const DateTime ended = Now();
    if (!result.sid.empty()) {
        ReportStore reports(db_);
        if (auto snapshot = reports.Snapshot(result.sid)) {
            if (!snapshot->seller.empty()) result.seller = snapshot->seller;
            if (snapshot->run) result.itemsNotRead = snapshot->run->ItemsNotStored();
        } else {
            result.sid.clear();  // the run made no snapshot (the shop was not read)
        }
    }

    WatchOutcome outcome;
    outcome.seller = result.seller;
    outcome.sid = result.sid;
    outcome.status = result.status;
    outcome.lastRunAt = Stamp(started);
    outcome.failures = entry.failures;
    const ScheduleParse schedule = ParseSchedule(entry.schedule);
    const WatchSchedule every = schedule.schedule.value_or(WatchSchedule{});

    if (result.status == WatchStatus::Stopped) {
        // Stopped by the program (quitting, or a manual harvest going): the
        // entry stays due and runs again when the scheduler next can.
        outcome.nextRunAt = entry.nextRunAt;
    } else if (result.Succeeded()) {
        outcome.failures = 0;
        outcome.nextRunAt = Stamp(every.NextRun(started, ended));
        // A complete run that left items not read says how many.
        if (const RunCounts counts = CountsOf(db_, result); counts.NotRead() > 0)
            Log(QStringLiteral("监控：%1 采集结果：%2")
                    .arg(Q(result.seller.empty() ? EntryName(entry) : result.seller),
                         Q(RunStateText(RunStatus::Complete, counts))));
        try {
            RaiseAlerts(entry, result);
        } catch (const StoreError& e) {
            // The snapshot is stored and the entry moves on; only its alerts are missing.
            Log(QStringLiteral("监控：%1 的对比或提醒无法写入：%2")
                    .arg(Q(result.seller), QString::fromUtf8(e.what())));
        }
    } else {
        outcome.failures = entry.failures + 1;
        const DateTime retry = RetryAfterFailure(every, entry.failures, ended);
        outcome.nextRunAt = Stamp(retry);
        const QString why = result.problem.empty()
                                ? QStringLiteral("本次采集结果：%1")
                                      .arg(Q(StateText(result.status, CountsOf(db_, result))))
                                : Q(result.problem);
        Log(QStringLiteral("监控：%1 未能读完（%2），将于 %3 重试")
                .arg(Q(EntryName(entry)), why, Q(outcome.nextRunAt.substr(0, 16))));
    }
    if (result.status != WatchStatus::Stopped) {
        try {
            RaiseRunProblem(entry, result);
        } catch (const StoreError& e) {
            Log(QStringLiteral("监控：%1 的运行提醒无法写入：%2")
                    .arg(Q(EntryName(entry)), QString::fromUtf8(e.what())));
        }
    }
    result.nextRunAt = outcome.nextRunAt;
    store_.Finish(entry.id, claimer_, outcome);
}

void WatchScheduler::RaiseAlerts(const WatchEntry& entry, WatchRunResult& result) {
    const auto previous = RunInfoStore(db_).PreviousCompleteSnapshot(result.sid);
    if (!previous) {
        Log(QStringLiteral("监控：%1 的第一份完整快照，之后的运行与它对比").arg(Q(result.seller)));
        return;
    }
    result.oldSid = *previous;
    const std::vector<AlertRuleRow> rules = store_.RulesFor(entry.id);
    if (rules.empty()) return;
    ReportStore reports(db_);
    const DiffResult diff = DiffSnapshots(reports, result.oldSid, result.sid);
    if (!diff.diff) return;
    const RuleScope scope{result.seller, entry.groupName};
    std::vector<RuleMatch> matches = MatchRules(*diff.diff, rules, scope);
    WriteAlerts(result, HoldBackCoolingDown(std::move(matches), rules));
}

void WatchScheduler::RaiseRunProblem(const WatchEntry& entry, WatchRunResult& result) {
    const RunProblemFacts facts{result.sid, result.status, result.itemsNotRead, result.problem};
    if (!IsRunProblem(facts)) return;
    const std::vector<AlertRuleRow> rules = store_.RulesFor(entry.id);
    const RuleScope scope{result.seller.empty() ? EntryName(entry) : result.seller,
                          entry.groupName};
    std::vector<RuleMatch> matches = MatchRunProblem(facts, rules, scope);
    if (matches.empty()) return;
    WriteAlerts(result, HoldBackCoolingDown(std::move(matches), rules));
}

std::vector<RuleMatch> WatchScheduler::HoldBackCoolingDown(std::vector<RuleMatch> matches,
                                                           const std::vector<AlertRuleRow>& rules) {
    double longest = 0;
    for (const AlertRuleRow& rule : rules) longest = std::max(longest, rule.cooldownHours);
    const DateTime now = Now();
    AlertCooldown cooldown;
    if (longest > 0)
        for (const AlertLogRow& logged : store_.Alerts(Stamp(now - longest / 24.0)))
            cooldown.Note(logged, StoredDateTime(logged.time));
    return cooldown.Apply(std::move(matches), now);
}

void WatchScheduler::WriteAlerts(WatchRunResult& result, const std::vector<RuleMatch>& matches) {
    std::vector<AlertLogRow> alerts = OneAlertPerKindAndItem(matches);
    if (alerts.empty()) return;
    const std::string time = Stamp(Now());
    for (AlertLogRow& alert : alerts) alert.time = time;
    // Each alert goes to the channels of the rules that raised it for its
    // item (a rule without a channel: every channel), one AlertLog row per
    // channel.
    const std::vector<Channel>& channels = deliveries_->Channels().channels;
    std::vector<std::vector<std::string>> routes;
    for (const AlertLogRow& alert : alerts) {
        std::set<std::string> to;
        for (const RuleMatch& match : matches)
            if (match.alert.kind == alert.kind && match.alert.itemId == alert.itemId)
                for (std::string& name : ChannelsForRule(match.channel, channels))
                    to.insert(std::move(name));
        routes.emplace_back(to.begin(), to.end());
    }
    const std::vector<AlertLogRow> rows = SpreadOverChannels(alerts, routes);
    const std::vector<std::int64_t> ids = store_.AddAlerts(rows);
    // The run's alerts, once each (the first row of each).
    std::size_t row = 0;
    for (std::size_t i = 0; i < alerts.size() && row < ids.size(); ++i) {
        alerts[i].id = ids[row];
        row += std::max<std::size_t>(1, routes[i].size());
    }
    for (const AlertLogRow& alert : alerts) Log(QStringLiteral("提醒：") + Q(alert.text));
    if (!alerts.empty()) {
        deliveries_->Start();
        deliveries_->Wake();
    }
    result.alerts = std::move(alerts);
}

// ---- choosing what to run ---------------------------------------------------

std::optional<std::int64_t> WatchScheduler::ClaimNext(DateTime now,
                                                      const std::set<std::int64_t>& done) {
    const std::string nowText = Stamp(now);
    const std::string until =
        Stamp(now + static_cast<double>(settings_.claimLease.count()) / kMsPerDay);
    // The usual case: a due entry nobody holds, or whose claim has run out.
    if (auto id = store_.ClaimNextDue(claimer_, nowText, until, done)) return id;
    // A live claim belongs to another scheduler; one whose process has ended
    // on this machine may be taken over before it runs out.
    for (const WatchEntry& entry : store_.DueEntries(nowText)) {
        if (done.count(entry.id) || entry.claimedBy.empty() || entry.claimedUntil < nowText)
            continue;
        if (CheckOwner(ClaimerProcess(entry.claimedBy)) != OwnerState::Gone) continue;
        if (store_.Claim(entry.id, claimer_, nowText, until, entry.claimedBy)) return entry.id;
    }
    return std::nullopt;
}

bool WatchScheduler::RunNextDue(std::set<std::int64_t>& done,
                                std::vector<WatchRunResult>* results) {
    if (held_ || stopping_) return false;
    const DateTime now = Now();
    while (const std::optional<std::int64_t> id = ClaimNext(now, done)) {
        done.insert(*id);
        // Read again under the claim: another scheduler may have changed it
        // since this one listed it.
        const std::optional<WatchEntry> fresh = store_.Entry(*id);
        if (!fresh) continue;
        if (!ParseSchedule(fresh->schedule).schedule) {
            WatchOutcome outcome;
            outcome.status = WatchStatus::Failed;
            outcome.failures = fresh->failures + 1;
            outcome.lastRunAt = fresh->lastRunAt;
            outcome.nextRunAt = Stamp(now + 1.0);
            store_.Finish(fresh->id, claimer_, outcome);
            Log(QStringLiteral("监控：条目 %1 的计划“%2”无法识别，已跳过，明天再看")
                    .arg(fresh->id)
                    .arg(Q(fresh->schedule)));
            return true;
        }
        WatchRunResult result = RunEntry(*fresh);
        if (results) results->push_back(std::move(result));
        return true;
    }
    return false;
}

void WatchScheduler::LogWebhookProblemOnce() {
    if (webhookProblem_.empty() || webhookProblemLogged_.exchange(true)) return;
    Log(QStringLiteral("监控：") + Q(webhookProblem_) + QStringLiteral("，提醒不会发送"));
}

std::vector<WatchRunResult> WatchScheduler::RunDue(bool all) {
    // RequestStop also ends a wait for the database server to come back.
    const ReconnectStopScope stopWaits(stopping_);
    LogWebhookProblemOnce();
    // Messages left by an earlier run of the program go now, beside the runs.
    deliveries_->Start();
    std::vector<WatchRunResult> results;
    if (all) store_.MarkAllDue(Stamp(Now()));
    std::set<std::int64_t> done;
    while (!stopping_ && RunNextDue(done, &results)) {
    }
    return results;
}

void WatchScheduler::RepairClockJump(DateTime now) {
    for (const WatchEntry& entry : store_.Entries()) {
        if (!entry.enabled) continue;
        const auto schedule = ParseSchedule(entry.schedule).schedule;
        if (!schedule) continue;
        DateTime next = 0;
        if (!ParseDbDateTime(entry.nextRunAt, next) || !ClockWentBack(*schedule, next, now))
            continue;
        const std::string moved = Stamp(schedule->NextRun(now, now));
        if (store_.SetNextRun(entry.id, moved))
            Log(QStringLiteral("监控：时钟已回拨，%1 的下次运行由 %2 改为 %3")
                    .arg(Q(EntryName(entry)), Q(entry.nextRunAt.substr(0, 16)),
                         Q(moved.substr(0, 16))));
    }
}

std::chrono::milliseconds WatchScheduler::TimeToNextDue(DateTime now) {
    const auto next = store_.NextDue();
    if (!next) return settings_.recheck;
    const DateTime due = ParseStamp(next->nextRunAt, now);
    // Due but claimed by another scheduler: look again after the recheck.
    if (due <= now) return settings_.recheck;
    const double ms = std::ceil((due - now) * kMsPerDay);
    return std::min(settings_.recheck,
                    std::chrono::milliseconds(static_cast<std::int64_t>(std::min(ms, 1e12))));
}

// ---- the background loop ----------------------------------------------------

void WatchScheduler::Loop() {
    // Stop also ends a wait for the database server to come back.
    const ReconnectStopScope stopWaits(stopping_);
    LogWebhookProblemOnce();
    while (!stopping_) {
        std::chrono::milliseconds wait = settings_.recheck;
        try {
            std::set<std::int64_t> done;
            if (RunNextDue(done, nullptr)) continue;
            if (!held_) {
                RepairClockJump(Now());
                wait = TimeToNextDue(Now());
            }
        } catch (const std::exception& e) {
            // A locked or damaged database: say so once per look, try again later.
            Log(QStringLiteral("监控：读取监控列表出错：%1").arg(QString::fromUtf8(e.what())));
        }
        std::unique_lock<std::mutex> lock(mutex_);
        wakeUp_.wait_for(lock, wait, [&] { return wake_ || stopping_.load(); });
        wake_ = false;
        ++wakeUps_;
    }
    emit finished();
}

void WatchScheduler::Start() {
    deliveries_->Start();
    if (thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread([this] { Loop(); });
}

void WatchScheduler::StopCurrentLocked() {
    if (!current_) return;
    stopCurrent_ = true;
    current_->Interrupt();
}

void WatchScheduler::RequestStop() {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    StopCurrentLocked();
    wakeUp_.notify_all();
}

void WatchScheduler::RequestAbort() {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    if (current_) abortCurrent_ = true;
    StopCurrentLocked();
    wakeUp_.notify_all();
}

void WatchScheduler::Stop() {
    RequestStop();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void WatchScheduler::Wake() {
    std::lock_guard<std::mutex> guard(mutex_);
    wake_ = true;
    wakeUp_.notify_all();
}

void WatchScheduler::RunNow(std::int64_t watchId) {
    store_.MarkDue(watchId, Stamp(Now()));
    Wake();
}

void WatchScheduler::SetHeld(bool held) {
    std::lock_guard<std::mutex> guard(mutex_);
    held_ = held;
    if (held) StopCurrentLocked();
    wake_ = true;
    wakeUp_.notify_all();
}

}  // namespace vekt
