// The watch-list tables: entries and rules as stored, the claim that keeps two
// schedulers from running one entry twice, and older files getting the tables.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <thread>
#include <vector>

#include "store/Database.h"
#include "store/Query.h"
#include "store/WatchStore.h"

namespace vekt::testing {
namespace {

class WatchStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = QDir(dir_.path()).filePath("watch.hdb").toStdString();
        Database::CreateFile(path_);
        db_ = std::make_unique<Database>(path_);
    }
    std::int64_t AddDue(const std::string& url,
                        const std::string& due = "2026-12-16 08:00:00.000") {
        WatchEntry e;
        e.shopUrl = url;
        e.schedule = "every 6 hours";
        e.nextRunAt = due;
        return WatchStore(*db_).AddEntry(e);
    }

    QTemporaryDir dir_;
    std::string path_;
    std::unique_ptr<Database> db_;
};

constexpr const char* kNow = "2026-12-16 09:00:00.000";
constexpr const char* kLease = "2026-12-16 09:30:00.000";

TEST_F(WatchStoreTest, EntriesAndRulesKeepWhatWasWritten) {
    WatchStore store(*db_);
    WatchEntry e;
    e.shopUrl = "shop1.taobao.com/'; drop table ShopList; --";
    e.schedule = "daily 08:30";
    e.threads = 3;
    e.maxBuyers = 0;
    e.maxReviews = 50;
    e.nextRunAt = "2026-12-17 08:30:00.000";
    const std::int64_t id = store.AddEntry(e);
    const auto read = store.Entry(id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->shopUrl, e.shopUrl);
    EXPECT_EQ(read->schedule, "daily 08:30");
    EXPECT_EQ(read->threads, 3);
    EXPECT_EQ(read->maxBuyers, 0);
    EXPECT_EQ(read->maxReviews, 50);
    EXPECT_TRUE(read->enabled);
    EXPECT_EQ(read->failures, 0);

    EXPECT_TRUE(store.SetEnabled(id, false));
    EXPECT_FALSE(store.NextDue());  // a disabled entry never falls due
    WatchEntry edited = *store.Entry(id);
    edited.schedule = "every 2 hours";
    edited.enabled = true;
    EXPECT_TRUE(store.EditEntry(edited));
    EXPECT_EQ(store.NextDue()->schedule, "every 2 hours");

    AlertRuleRow general;
    general.kind = "price_drop";
    general.threshold = 5;
    AlertRuleRow own;
    own.kind = "new_item";
    own.watchId = id;
    const std::int64_t generalId = store.AddRule(general);
    store.AddRule(own);
    AlertRuleRow other = own;
    other.watchId = id + 100;
    store.AddRule(other);
    const auto rules = store.RulesFor(id);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_FALSE(rules[0].watchId);
    EXPECT_DOUBLE_EQ(rules[0].threshold, 5);
    EXPECT_EQ(rules[1].watchId, id);

    // Removing the entry takes its own rules with it, not the general ones.
    EXPECT_TRUE(store.RemoveEntry(id));
    EXPECT_FALSE(store.RemoveEntry(id));
    EXPECT_EQ(store.Rules().size(), 2u);
    EXPECT_EQ(store.Rules()[0].id, generalId);
    Query q(*db_);
    q.Open("select count(*) as n from ShopList");
    EXPECT_EQ(q.AsInteger("n"), 0);
}

TEST_F(WatchStoreTest, ClaimTakesOnlyADueUnclaimedEntry) {
    WatchStore store(*db_);
    const std::int64_t due = AddDue("a");
    const std::int64_t later = AddDue("b", "2026-12-16 10:00:00.000");

    EXPECT_FALSE(store.Claim(later, "one", kNow, kLease));  // not due yet
    ASSERT_TRUE(store.Claim(due, "one", kNow, kLease));
    EXPECT_FALSE(store.Claim(due, "two", kNow, kLease));
    EXPECT_FALSE(store.Finish(due, "two", {}));  // only the holder writes the outcome
    EXPECT_FALSE(store.Release(due, "two"));
    EXPECT_EQ(store.MarkAllDue(kNow), 1);  // the claimed one is left alone

    // A claim whose time has passed, or whose holder is known gone, is taken over.
    EXPECT_TRUE(store.Claim(due, "two", "2026-12-16 09:31:00.000", "2026-12-16 10:00:00.000"));
    EXPECT_FALSE(store.Claim(due, "three", kNow, kLease, "one"));
    EXPECT_TRUE(store.Claim(due, "three", kNow, kLease, "two"));

    WatchOutcome outcome;
    outcome.seller = "青柠阁13";
    outcome.sid = "20261216090000000";
    outcome.status = WatchStatus::Complete;
    outcome.lastRunAt = kNow;
    outcome.nextRunAt = "2026-12-16 15:00:00.000";
    ASSERT_TRUE(store.Finish(due, "three", outcome));
    const WatchEntry done = *store.Entry(due);
    EXPECT_EQ(done.seller, "青柠阁13");
    EXPECT_EQ(done.lastSid, outcome.sid);
    EXPECT_EQ(done.lastStatus, WatchStatus::Complete);
    EXPECT_EQ(done.nextRunAt, outcome.nextRunAt);
    EXPECT_TRUE(done.claimedBy.empty());
    // Finished, it is no longer due: a scheduler that listed it earlier cannot run it again.
    EXPECT_FALSE(store.Claim(due, "one", kNow, kLease));
}

// A watched run's state is stored as the text the watch list has always
// held: "" before the first run, "failed", or the run's RunInfo status.
TEST(WatchStatus, NamesAreTheStoredTexts) {
    const std::pair<WatchStatus, const char*> cases[] = {
        {WatchStatus::NotRun, ""},         {WatchStatus::Complete, "complete"},
        {WatchStatus::Stopped, "stopped"}, {WatchStatus::Incomplete, "incomplete"},
        {WatchStatus::Blocked, "blocked"}, {WatchStatus::Failed, "failed"},
    };
    for (const auto& [status, text] : cases) {
        EXPECT_STREQ(WatchStatusName(status), text);
        EXPECT_EQ(WatchStatusFromName(text), status);
    }
    EXPECT_EQ(WatchStatusFromName("running"), WatchStatus::Failed);
    EXPECT_EQ(WatchStatusOf(RunStatus::Blocked), WatchStatus::Blocked);
    EXPECT_EQ(RunStatusOf(WatchStatus::Failed), std::nullopt);
    EXPECT_EQ(RunStatusOf(WatchStatus::Stopped), RunStatus::Stopped);
}

TEST_F(WatchStoreTest, TwoConnectionsClaimingAtOnceNeverBothWin) {
    constexpr int kEntries = 40;
    for (int i = 0; i < kEntries; ++i) AddDue("shop" + std::to_string(i));
    std::atomic<int> wins[kEntries] = {};
    std::atomic<int> errors{0};
    auto claimAll = [&](const std::string& claimer) {
        Database own(path_);  // a connection of its own, as another process has
        WatchStore store(own);
        for (int id = 1; id <= kEntries; ++id) {
            try {
                if (store.Claim(id, claimer, kNow, kLease)) ++wins[id - 1];
            } catch (const std::exception&) {
                ++errors;  // a busy database is a failed claim, never a double one
            }
        }
    };
    std::vector<std::thread> threads;
    for (const char* claimer : {"one", "two", "three"}) threads.emplace_back(claimAll, claimer);
    for (auto& t : threads) t.join();
    int claimed = 0;
    for (auto& w : wins) {
        EXPECT_LE(w.load(), 1);
        claimed += w.load();
    }
    EXPECT_EQ(claimed + errors.load(), kEntries);
}

TEST_F(WatchStoreTest, AnOlderFileGetsTheWatchTablesWhenOpened) {
    {
        Query q(*db_);
        for (const char* table : {"WatchList", "AlertRule", "AlertLog"})
            q.ExecSQL(std::string("drop table ") + table);
    }
    db_.reset();
    Database reopened(path_);
    WatchStore store(reopened);
    AlertLogRow a;
    a.time = kNow;
    a.sid = "2";
    a.oldSid = "1";
    a.kind = "new_item";
    a.text = "新上架";
    EXPECT_EQ(store.AddAlerts({a, a}).size(), 2u);
    const auto alerts = store.Alerts("2026-12-16");
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].oldSid, "1");
    EXPECT_TRUE(store.Alerts("2026-12-17").empty());
    EXPECT_TRUE(store.Entries().empty());
}

TEST_F(WatchStoreTest, OlderRuleAndWatchTablesGainTheRoutingColumnsAndKeepTheirRows) {
    {
        Query q(*db_);
        q.ExecSQL("drop table WatchList");
        q.ExecSQL("drop table AlertRule");
        q.ExecSQL(
            "create table WatchList (ID INTEGER PRIMARY KEY AUTOINCREMENT, ShopURL TEXT, "
            "Seller TEXT, Schedule TEXT, Threads INTEGER, MaxBuyers INTEGER, MaxReviews INTEGER, "
            "Enabled INTEGER, NextRunAt TEXT, LastRunAt TEXT, LastSID TEXT, LastStatus TEXT, "
            "Failures INTEGER, ClaimedBy TEXT, ClaimedUntil TEXT)");
        q.ExecSQL(
            "create table AlertRule (ID INTEGER PRIMARY KEY AUTOINCREMENT, WatchID INTEGER, "
            "Kind TEXT, Threshold REAL, Enabled INTEGER)");
        q.ExecSQL(
            "insert into WatchList (ShopURL, Schedule, Threads, MaxBuyers, MaxReviews, Enabled, "
            "NextRunAt, Failures) values ('shop1.taobao.com', 'every 6 hours', 6, 300, 300, 1, "
            "'', 0)");
        q.ExecSQL("insert into AlertRule (Kind, Threshold, Enabled) values ('sales_jump', 50, 1)");
    }
    db_.reset();
    Database reopened(path_);
    WatchStore store(reopened);
    ASSERT_EQ(store.Entries().size(), 1u);
    EXPECT_EQ(store.Entries()[0].groupName, "");
    ASSERT_EQ(store.Rules().size(), 1u);
    const AlertRuleRow old = store.Rules()[0];
    EXPECT_EQ(old.kind, "sales_jump");
    EXPECT_FALSE(old.minBase);  // an older rule no longer counts a jump from 0
    EXPECT_DOUBLE_EQ(old.cooldownHours, 0);

    WatchEntry grouped = store.Entries()[0];
    grouped.groupName = "客户甲";
    EXPECT_TRUE(store.EditEntry(grouped));
    EXPECT_EQ(store.Entry(grouped.id)->groupName, "客户甲");

    AlertRuleRow rule;
    rule.kind = "price_below";
    rule.threshold = 19.9;
    rule.itemId = "1001";
    rule.groupName = "客户甲";
    rule.channel = "ops";
    rule.minChange = 2.5;
    rule.minBase = 0;
    rule.cooldownHours = 24;
    const std::int64_t id = store.AddRule(rule);
    const AlertRuleRow read = store.Rules().back();
    EXPECT_EQ(read.id, id);
    EXPECT_EQ(read.itemId, "1001");
    EXPECT_EQ(read.groupName, "客户甲");
    EXPECT_EQ(read.channel, "ops");
    EXPECT_DOUBLE_EQ(read.minChange, 2.5);
    ASSERT_TRUE(read.minBase);
    EXPECT_DOUBLE_EQ(*read.minBase, 0);
    EXPECT_DOUBLE_EQ(read.cooldownHours, 24);
    AlertRuleRow edited = read;
    edited.minBase.reset();
    edited.channel.clear();
    EXPECT_TRUE(store.EditRule(edited));
    EXPECT_FALSE(store.Rules().back().minBase);
    EXPECT_EQ(store.Rules().back().channel, "");
}

}  // namespace
}  // namespace vekt::testing
