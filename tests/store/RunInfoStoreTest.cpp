#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "store/Database.h"
#include "store/Query.h"
#include "store/RunInfoStore.h"

using namespace vekt;

namespace {

class RunInfoStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.path().toStdString() + "/vektdb.hdb";
        Database::CreateFile(path);
        db = std::make_unique<Database>(path);
    }
    void AddSnapshot(const std::string& sid, const std::string& seller) {
        Query(*db).ExecSQL("insert into ShopList (SID, WWName, ItemCount) values (?, ?, 0)",
                           {Value(sid), Value(seller)});
    }
    void AddItem(const std::string& sid, double price, std::int64_t sales) {
        Query(*db).ExecSQL(
            "insert into ItemList (sid, ItemID, price, sellcount) values (?, '1', ?, ?)",
            {Value(sid), Value(price), Value(sales)});
    }
    QTemporaryDir dir;
    std::string path;
    std::unique_ptr<Database> db;
};

TEST_F(RunInfoStoreTest, ARunGoesFromRunningToItsEndState) {
    RunInfoStore runs(*db);
    AddSnapshot("S1", "店");
    runs.StartRun("S1", {3, 0, 50}, 46000.5);
    runs.UpdateListed("S1", 12);
    // Opening the file again in the same process leaves the running row alone.
    { Database again(path); }
    auto run = runs.Run("S1");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, RunStatus::Running);
    EXPECT_EQ(run->counts.listed, 12);
    EXPECT_EQ(run->settings.threads, 3);
    EXPECT_EQ(run->settings.maxReviews, 50);
    EXPECT_EQ(run->startedAt, "2025-12-09 12:00:00.000");

    runs.AddIssue("S1", {"42", IssueKind::Partial, "浏览量,收藏"});
    runs.AddIssue("S1", {"43", IssueKind::Blocked, "销量服务"});
    runs.FinishRun("S1", RunStatus::Complete, {12, 10, 0, 1, 1}, "", 46000.75);
    run = runs.Run("S1");
    EXPECT_EQ(run->status, RunStatus::Complete);
    EXPECT_TRUE(run->counts.AddUp());
    EXPECT_EQ(run->endedAt, "2025-12-09 18:00:00.000");
    const auto issues = runs.Issues("S1");
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].detail, "浏览量,收藏");
    EXPECT_EQ(issues[1].kind, IssueKind::Blocked);
    EXPECT_EQ(runs.AllRuns().count("S1"), 1u);
    EXPECT_FALSE(runs.Run("nope"));
}

TEST_F(RunInfoStoreTest, PreviousCompleteSnapshotSkipsRunsThatDidNotEndComplete) {
    RunInfoStore runs(*db);
    AddSnapshot("OLD", "店");  // made before RunInfo: counts as complete
    AddSnapshot("GOOD", "店");
    runs.StartRun("GOOD", {}, 1);
    runs.FinishRun("GOOD", RunStatus::Complete, {}, "", 2);
    AddSnapshot("OTHER", "别家");
    AddSnapshot("CUT", "店");
    runs.StartRun("CUT", {}, 1);
    runs.FinishRun("CUT", RunStatus::Blocked, {}, "", 2);
    AddSnapshot("NOW", "店");
    EXPECT_EQ(runs.PreviousCompleteSnapshot("NOW"), "GOOD");
    EXPECT_EQ(runs.PreviousCompleteSnapshot("GOOD"), "OLD");
    EXPECT_EQ(runs.PreviousCompleteSnapshot("OLD"), std::nullopt);
    EXPECT_EQ(runs.PreviousCompleteSnapshot("OTHER"), std::nullopt);
}

TEST_F(RunInfoStoreTest, FiguresCountItemsPricesAndSales) {
    RunInfoStore runs(*db);
    AddItem("S", 0, 0);
    AddItem("S", 9.9, 4);
    AddItem("S", 5, 3);
    const SnapshotFigures f = runs.Figures("S");
    EXPECT_EQ(f.items, 3);
    EXPECT_EQ(f.itemsWithPrice, 2);
    EXPECT_EQ(f.sales30d, 7);
    EXPECT_EQ(runs.Figures("none").items, 0);
}

}  // namespace

namespace {

// Every state goes into RunInfo.Status and ItemIssue.Kind as the text other
// tools read, and comes back as the same state; a text no state names is
// never read as a complete run.
TEST_F(RunInfoStoreTest, StatesAreStoredAsTheirTextsAndReadBack) {
    const std::pair<RunStatus, const char*> statuses[] = {
        {RunStatus::Complete, "complete"},
        {RunStatus::Stopped, "stopped"},
        {RunStatus::Incomplete, "incomplete"},
        {RunStatus::Blocked, "blocked"},
    };
    RunInfoStore runs(*db);
    for (const auto& [status, text] : statuses) {
        const std::string sid = std::string("S_") + text;
        runs.StartRun(sid, {1, 0, 0}, 46000.5);
        EXPECT_EQ(runs.Run(sid)->status, RunStatus::Running);
        runs.FinishRun(sid, status, {}, "", 46000.6);
        Query q(*db);
        q.Open("select Status from RunInfo where SID=?", {Value(sid)});
        EXPECT_EQ(q.AsText("Status"), text);
        EXPECT_EQ(runs.Run(sid)->status, status);
        EXPECT_EQ(RunStatusFromName(RunStatusName(status)), status);
    }
    EXPECT_EQ(RunStatusFromName("running"), RunStatus::Running);
    EXPECT_EQ(RunStatusFromName("Complete"), RunStatus::Incomplete);
    EXPECT_EQ(RunStatusFromName(""), RunStatus::Incomplete);

    const std::pair<IssueKind, const char*> kinds[] = {{IssueKind::Partial, "partial"},
                                                       {IssueKind::Failed, "failed"},
                                                       {IssueKind::Blocked, "blocked"},
                                                       {IssueKind::Stopped, "stopped"}};
    for (const auto& [kind, text] : kinds) runs.AddIssue("S_kinds", {text, kind, ""});
    const std::vector<ItemIssueRow> issues = runs.Issues("S_kinds");
    ASSERT_EQ(issues.size(), std::size(kinds));
    for (std::size_t i = 0; i < issues.size(); ++i) {
        EXPECT_EQ(issues[i].kind, kinds[i].first);
        Query q(*db);
        q.Open("select Kind from ItemIssue where ItemID=?", {Value(std::string(kinds[i].second))});
        EXPECT_EQ(q.AsText("Kind"), kinds[i].second);
    }
    EXPECT_EQ(IssueKindFromName("odd"), IssueKind::Failed);
}

}  // namespace
