// The scheduler against the demo marketplace: the first run as the baseline
// and the alerts three days on, checked against the comparison; a shop that
// has vanished and the waits after it; two schedulers on one database; the
// background loop with its hold, "run now", a clock that went back, and Stop
// during a run.

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>
#include <set>
#include <thread>

#include "HookServer.h"
#include "common/SpinUntil.h"
#include "demo/DemoMarket.h"
#include "report/SnapshotDiff.h"
#include "store/Database.h"
#include "store/DatabaseSetting.h"
#include "store/Query.h"
#include "store/ReportStore.h"
#include "watch/WatchSchedule.h"
#include "watch/WatchScheduler.h"

namespace vekt::testing {
namespace {

DateTime Start() {
    return EncodeDateTime({2026, 12, 16, 9, 0, 0, 0});
}

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = QDir(dir_.path()).filePath("watch.hdb").toStdString();
        Database::CreateFile(path_);
        db_ = std::make_unique<Database>(path_);
        clock_ = std::make_shared<ManualWatchClock>(Start());
    }
    void StartMarket(int day, int items = 20, int latencyMs = 0) {
        demo::DemoOptions options;
        options.items = items;
        options.seed = 5;
        options.day = day;
        options.latencyMs = latencyMs;
        if (market_) {
            options.port = market_->Port();  // the watched address stays valid
            market_.reset();
        }
        market_ = std::make_unique<demo::DemoMarket>(options);
        market_->Start();
    }
    WatchSettings Settings(const std::string& claimer = "test #1") {
        WatchSettings s;
        s.hosts = market_->Hosts();
        s.pauses = RunPauses::None();
        s.backoff = {1, 1, 1};
        s.clock = clock_;
        s.claimer = claimer;
        s.channels = ChannelsFile{};  // never the user's channels.conf
        return s;
    }
    std::int64_t Watch(const std::string& address, const std::string& schedule = "every 24 hours",
                       int threads = 3) {
        WatchEntry e;
        e.shopUrl = address;
        e.schedule = schedule;
        e.threads = threads;
        e.maxBuyers = 30;
        e.maxReviews = 20;
        e.nextRunAt = FormatDbDateTime(clock_->Now());
        return WatchStore(*db_).AddEntry(e);
    }
    void AddRule(const char* kind, double threshold = 0) {
        AlertRuleRow rule;
        rule.kind = kind;
        rule.threshold = threshold;
        WatchStore(*db_).AddRule(rule);
    }
    WatchEntry Entry(std::int64_t id) { return *WatchStore(*db_).Entry(id); }
    std::string Later(double hours) { return FormatDbDateTime(clock_->Now() + hours / 24); }
    std::int64_t Count(const std::string& sql) {
        Query q(*db_);
        q.Open(sql);
        return Query::ToInteger(q.FieldAt(0, 0));
    }

    QTemporaryDir dir_;
    std::string path_;
    std::unique_ptr<Database> db_;
    std::shared_ptr<ManualWatchClock> clock_;
    std::unique_ptr<demo::DemoMarket> market_;
};

TEST_F(SchedulerTest, AfterARunTheDetailsOlderThanTheRetentionSettingAreThinned) {
    // A snapshot of a year ago, with its deal records and reviews.
    Query q(*db_);
    q.ExecSQL(
        "insert into ShopList (SID, WWName, ShopURL, ItemCount, AddTime) values "
        "('OLD', '旧店', 'http://x/', 1, ?)",
        {Value(FormatDbDateTime(NowDateTime() - 365))});
    q.ExecSQL(
        "insert into RunInfo (SID, Status, MaxBuyers, Owner) values ('OLD', 'complete', 0, '')");
    q.ExecSQL("insert into ItemList (sid, ItemID) values ('OLD', 'A')");
    q.ExecSQL(
        "insert into BuyerList (sid, itemid, amount, sellamount, buytime) values "
        "('OLD', 'A', 1, 10, ?)",
        {Value(FormatDbDateTime(NowDateTime() - 366))});
    q.ExecSQL("insert into RateList (sid, itemid) values ('OLD', 'A')");
    SettingStore(*db_).SetKeepDetailsDays(30);

    StartMarket(0, 4);
    Watch(market_->ShopAddress());
    WatchScheduler scheduler(*db_, Settings());
    QStringList lines;
    QObject::connect(&scheduler, &WatchScheduler::logLine,
                     [&](const QString& line) { lines << line; });
    const auto results = scheduler.RunDue(false);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(Count("select count(*) from BuyerList where sid='OLD'"), 0);
    EXPECT_EQ(Count("select count(*) from RateList where sid='OLD'"), 0);
    EXPECT_EQ(Count("select count(*) from ItemSales where SID='OLD'"), 1);
    // The run just made keeps its details.
    EXPECT_GT(Count("select count(*) from BuyerList where sid<>'OLD'"), 0);
    EXPECT_TRUE(lines.filter(QStringLiteral("按数据保留设置（30 天）清理了 1 个快照")).size() == 1)
        << lines.join('\n').toStdString();
}

TEST_F(SchedulerTest, FirstRunIsTheBaselineAndTheNextRaisesWhatTheComparisonShows) {
    StartMarket(0);
    HookServer hook;
    const std::int64_t id = Watch(market_->ShopAddress());
    AddRule("price_drop", 5);
    AddRule("new_item");
    AddRule("sold_out");
    WatchSettings settings = Settings();
    settings.webhook = hook.Address();
    WatchScheduler scheduler(*db_, settings);

    const auto first = scheduler.RunDue(false);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].status, WatchStatus::Complete);
    EXPECT_TRUE(first[0].oldSid.empty());
    EXPECT_TRUE(first[0].alerts.empty());
    WatchEntry entry = Entry(id);
    EXPECT_EQ(entry.seller, market_->Shop().Nick());
    EXPECT_EQ(entry.lastSid, first[0].sid);
    EXPECT_EQ(entry.lastStatus, WatchStatus::Complete);
    EXPECT_EQ(entry.nextRunAt, Later(24));
    EXPECT_TRUE(entry.claimedBy.empty());
    EXPECT_TRUE(scheduler.RunDue(false).empty());  // nothing is due now

    StartMarket(3);
    clock_->AdvanceMinutes(25 * 60);
    const auto second = scheduler.RunDue(false);
    ASSERT_EQ(second.size(), 1u);
    const WatchRunResult& run = second[0];
    EXPECT_EQ(run.status, WatchStatus::Complete);
    EXPECT_EQ(run.oldSid, first[0].sid);

    // The alerts are exactly what the comparison of the two snapshots shows.
    ReportStore reports(*db_);
    const DiffResult diff = DiffSnapshots(reports, run.oldSid, run.sid);
    ASSERT_TRUE(diff.diff);
    std::set<std::pair<std::string, std::string>> expected, raised;
    for (const DiffRow& row : diff.diff->rows) {
        if (row.change == DiffChange::New) expected.insert({row.itemId, "new_item"});
        if (row.change == DiffChange::Changed && row.pricePct && *row.pricePct <= -5)
            expected.insert({row.itemId, "price_drop"});
        if ((row.change == DiffChange::Changed || row.change == DiffChange::Same) &&
            row.stockOld > 0 && row.stockNew == 0)
            expected.insert({row.itemId, "sold_out"});
    }
    for (const AlertLogRow& a : run.alerts) raised.insert({a.itemId, a.kind});
    EXPECT_EQ(raised, expected);
    EXPECT_EQ(raised.size(), run.alerts.size());
    std::map<std::string, int> kinds;
    for (const auto& [item, kind] : raised) ++kinds[kind];
    EXPECT_GT(kinds["new_item"], 0);  // the fixture shows both kinds
    EXPECT_GT(kinds["price_drop"], 0);

    const auto logged = WatchStore(*db_).Alerts();
    ASSERT_EQ(logged.size(), run.alerts.size());
    for (const AlertLogRow& a : logged) {
        EXPECT_EQ(a.sid, run.sid);
        EXPECT_EQ(a.oldSid, run.oldSid);
        EXPECT_EQ(a.seller, entry.seller);
    }
    // One post with every alert of the run.
    ASSERT_TRUE(SpinUntil([&] { return !hook.Bodies().empty(); }, 30000));
    const std::string body = hook.Bodies()[0];
    EXPECT_EQ(hook.Bodies().size(), 1u);
    for (const AlertLogRow& a : run.alerts)
        EXPECT_NE(body.find(a.itemId), std::string::npos) << a.itemId;
}

TEST_F(SchedulerTest, AVanishedShopIsTriedAgainAfterLongerWaits) {
    StartMarket(0, 3);
    std::string gone = market_->ShopAddress();
    gone.replace(gone.find("://shop"), 7, "://shop0");
    const std::int64_t id = Watch(gone, "every 6 hours");
    WatchScheduler scheduler(*db_, Settings());
    QStringList log;
    QObject::connect(&scheduler, &WatchScheduler::logLine, [&](const QString& l) { log << l; });

    const int waits[] = {30, 60, 120, 240, 360, 360};
    for (int failures = 1; failures <= 6; ++failures) {
        SCOPED_TRACE(failures);
        const auto results = scheduler.RunDue(false);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].status, WatchStatus::Failed);
        EXPECT_FALSE(results[0].problem.empty());
        const WatchEntry entry = Entry(id);
        EXPECT_EQ(entry.failures, failures);
        EXPECT_EQ(entry.lastStatus, WatchStatus::Failed);
        EXPECT_EQ(entry.nextRunAt, Later(waits[failures - 1] / 60.0));
        EXPECT_TRUE(scheduler.RunDue(false).empty());
        clock_->AdvanceMinutes(waits[failures - 1]);
    }
    EXPECT_TRUE(log.filter(QStringLiteral("重试")).size() >= 6);

    // Back at the right address, a complete run clears the count.
    WatchEntry fixed = Entry(id);
    fixed.shopUrl = market_->ShopAddress();
    WatchStore(*db_).EditEntry(fixed);
    ASSERT_EQ(scheduler.RunDue(false).at(0).status, WatchStatus::Complete);
    EXPECT_EQ(Entry(id).failures, 0);
    EXPECT_EQ(Entry(id).nextRunAt, Later(6));
}

// The watch log shows a run's state in the words of every view: a complete
// run that left an item not read says how many, and a run that stored no
// item is incomplete and tried again.
TEST_F(SchedulerTest, TheLogShowsTheItemsARunDidNotRead) {
    StartMarket(0, 4);
    Watch(market_->ShopAddress(), "every 6 hours");
    WatchScheduler scheduler(*db_, Settings());
    QStringList log;
    QObject::connect(&scheduler, &WatchScheduler::logLine, [&](const QString& l) { log << l; });
    const std::string nick = market_->Shop().Nick();
    // The store refuses one item's row, then every item's: those items fail.
    const std::string refused = market_->Shop().Items().front().id;
    Query(*db_).ExecSQL("create trigger refuse before insert on ItemList when new.ItemID = '" +
                        refused + "' begin select raise(abort, 'refused'); end");
    ASSERT_EQ(scheduler.RunDue(false).at(0).status, WatchStatus::Complete);
    EXPECT_EQ(
        log.filter(QString::fromStdString("监控：" + nick + " 采集结果：完整（1个宝贝未读到）"))
            .size(),
        1)
        << log.join('\n').toStdString();

    Query(*db_).ExecSQL("drop trigger refuse");
    Query(*db_).ExecSQL(
        "create trigger refuse before insert on ItemList begin select raise(abort, 'refused'); "
        "end");
    clock_->AdvanceMinutes(7 * 60);
    ASSERT_EQ(scheduler.RunDue(false).at(0).status, WatchStatus::Incomplete);
    EXPECT_EQ(log.filter(QStringLiteral("未能读完（本次采集结果：不完整）")).size(), 1)
        << log.join('\n').toStdString();
}

TEST_F(SchedulerTest, AnEntryWithoutAShopAddressFailsAndWaits) {
    StartMarket(0, 3);
    const std::int64_t blank = Watch("   ", "every 6 hours");
    const std::int64_t text = Watch("not a shop", "every 6 hours");
    WatchScheduler scheduler(*db_, Settings());
    const auto results = scheduler.RunDue(false);
    ASSERT_EQ(results.size(), 2u);
    for (const std::int64_t id : {blank, text}) {
        SCOPED_TRACE(id);
        const WatchEntry entry = Entry(id);
        EXPECT_EQ(entry.lastStatus, WatchStatus::Failed);
        EXPECT_EQ(entry.failures, 1);
        EXPECT_EQ(entry.nextRunAt, Later(0.5));
    }
    EXPECT_EQ(Count("select count(*) from ShopList"), 0);
}

// A watched address with a line break shows it as "\r\n" in every log line.
TEST_F(SchedulerTest, LogLinesNeverCarryTheLineBreaksOfAnAddress) {
    StartMarket(0, 3);
    Watch(market_->ShopAddress() + "\r\nX-Evil: 1", "every 6 hours");
    WatchScheduler scheduler(*db_, Settings());
    QStringList log;
    QObject::connect(&scheduler, &WatchScheduler::logLine, [&](const QString& l) { log << l; });
    ASSERT_EQ(scheduler.RunDue(false).at(0).status, WatchStatus::Failed);
    ASSERT_FALSE(log.filter(QStringLiteral("\\r\\nX-Evil: 1")).isEmpty())
        << log.join('|').toStdString();
    for (const QString& line : log)
        for (const QChar c : line) EXPECT_GE(c.unicode(), 0x20) << line.toStdString();
}

TEST_F(SchedulerTest, AWebhookThatIsNotHttpIsRefusedWithALogLine) {
    StartMarket(0, 3);
    WatchSettings settings = Settings();
    settings.webhook = "file:///etc/passwd";
    WatchScheduler scheduler(*db_, settings);
    QStringList log;
    QObject::connect(&scheduler, &WatchScheduler::logLine, [&](const QString& l) { log << l; });
    EXPECT_NE(scheduler.WebhookProblem().find("not an http or https address"), std::string::npos);
    scheduler.RunDue(false);
    scheduler.RunDue(false);
    EXPECT_EQ(log.filter(QStringLiteral("file:///etc/passwd")).size(), 1);
}

TEST_F(SchedulerTest, TwoSchedulersOnOneDatabaseRunEachEntryOnce) {
    StartMarket(0, 4);
    std::set<std::int64_t> ids;
    for (int i = 0; i < 5; ++i) ids.insert(Watch(market_->ShopAddress(), "every 24 hours", 2));
    clock_->AdvanceMinutes(-60);  // --all runs entries that are not due yet too
    std::vector<WatchRunResult> results[2];
    std::vector<std::thread> threads;
    for (int s = 0; s < 2; ++s)
        threads.emplace_back([&, s] {
            Database own(path_);
            WatchScheduler scheduler(own, Settings("scheduler #" + std::to_string(s)));
            results[s] = scheduler.RunDue(true);
        });
    for (auto& t : threads) t.join();
    std::multiset<std::int64_t> ran;
    for (const auto& list : results)
        for (const WatchRunResult& r : list) {
            EXPECT_EQ(r.status, WatchStatus::Complete);
            ran.insert(r.watchId);
        }
    EXPECT_EQ(ran, std::multiset<std::int64_t>(ids.begin(), ids.end()));
    EXPECT_EQ(Count("select count(*) from RunInfo"), 5);
}

TEST_F(SchedulerTest, BackgroundLoopWaitsHoldsRunsNowAndMendsAClockJump) {
    StartMarket(0, 3);
    const std::int64_t id = Watch(market_->ShopAddress(), "every 24 hours");
    WatchStore(*db_).SetNextRun(id, Later(1));
    WatchSettings settings = Settings();
    settings.recheck = std::chrono::milliseconds(20);
    WatchScheduler scheduler(*db_, settings);
    QObject context;
    std::vector<WatchRunResult> finished;
    QObject::connect(&scheduler, &WatchScheduler::runFinished, &context,
                     [&](const WatchRunResult& r) { finished.push_back(r); });
    QStringList log;
    QObject::connect(&scheduler, &WatchScheduler::logLine, &context,
                     [&](const QString& l) { log << l; });
    scheduler.Start();

    ASSERT_TRUE(SpinUntil([&] { return scheduler.WakeUps() >= 5; }, 30000));
    EXPECT_TRUE(finished.empty());  // due in an hour

    scheduler.SetHeld(true);
    scheduler.RunNow(id);
    const int woken = scheduler.WakeUps();
    ASSERT_TRUE(SpinUntil([&] { return scheduler.WakeUps() >= woken + 5; }, 30000));
    EXPECT_TRUE(finished.empty());  // held while a manual harvest goes on

    scheduler.SetHeld(false);
    ASSERT_TRUE(SpinUntil([&] { return finished.size() == 1; }, 60000));
    EXPECT_EQ(finished[0].status, WatchStatus::Complete);
    EXPECT_EQ(Entry(id).nextRunAt, Later(24));

    // The clock goes back two days: the next run is a day from the new "now",
    // not three days away.
    clock_->AdvanceMinutes(-2 * 24 * 60);
    scheduler.Wake();
    // The log line comes queued from the scheduler's thread, after the entry
    // has been mended: wait for both.
    const auto mendedAndLogged = [&] {
        return Entry(id).nextRunAt == Later(24) &&
               !log.filter(QStringLiteral("时钟已回拨")).isEmpty();
    };
    ASSERT_TRUE(SpinUntil(mendedAndLogged, 30000)) << log.join('\n').toStdString();
    EXPECT_EQ(finished.size(), 1u);
    scheduler.Stop();
}

TEST_F(SchedulerTest, StopDuringARunKeepsItsRowsAndLeavesTheEntryDue) {
    StartMarket(0, 40, 40);
    const std::int64_t id = Watch(market_->ShopAddress(), "every 24 hours", 1);
    const std::string due = Entry(id).nextRunAt;
    WatchScheduler scheduler(*db_, Settings());
    QObject context;
    QStringList progress;
    QObject::connect(&scheduler, &WatchScheduler::progress, &context,
                     [&](const QString& text) { progress << text; });
    std::vector<WatchRunResult> finished;
    QObject::connect(&scheduler, &WatchScheduler::runFinished, &context,
                     [&](const WatchRunResult& r) { finished.push_back(r); });
    scheduler.Start();
    // One downloader: by its third item, the first two are stored.
    ASSERT_TRUE(SpinUntil([&] { return progress.size() >= 3; }, 60000));
    scheduler.Stop();
    ASSERT_TRUE(SpinUntil([&] { return finished.size() == 1; }, 10000));

    const QRegularExpression shape(QStringLiteral("^监控：正在读取 .+（\\d+/\\d+）$"));
    for (const QString& line : progress)
        EXPECT_TRUE(shape.match(line).hasMatch()) << line.toStdString();
    const WatchRunResult& run = finished[0];
    EXPECT_EQ(run.status, WatchStatus::Stopped);
    const WatchEntry entry = Entry(id);
    EXPECT_EQ(entry.nextRunAt, due);  // runs again when the scheduler next can
    EXPECT_EQ(entry.failures, 0);
    EXPECT_TRUE(entry.claimedBy.empty());
    EXPECT_EQ(Count("select count(*) from RunInfo where Status='stopped'"), 1);
    const std::int64_t kept = Count("select count(*) from ItemList");
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 40);
}

}  // namespace
}  // namespace vekt::testing
