// The comparison and the histories read through the store from a real
// database file, opened read-only: deal records split at the older harvest,
// duplicates, unknown SIDs, and a file from before the run-record tables.

#include <gtest/gtest.h>

#include "ReportFixture.h"
#include "report/History.h"
#include "report/SnapshotDiff.h"
#include "store/DateTime.h"
#include "store/ReportStore.h"
#include "store/SnapshotStore.h"

namespace vekt::testing {
namespace {

const DiffRow& RowOf(const SnapshotDiff& d, const std::string& id) {
    for (const DiffRow& r : d.rows)
        if (r.itemId == id) return r;
    throw std::runtime_error("no row " + id);
}

TEST(StoreReport, DiffReadsBothSnapshotsAndSplitsDealRecordsAtTheOlderHarvest) {
    ReportDb f;
    f.AddShop("S1", "卖家", "2026-12-13 09:00:00.000");
    f.AddShop("S2", "卖家", "2026-12-16 09:00:00.000");
    f.AddItem("S1", "A", {.price = 10});
    f.AddItem("S1", "B");
    f.AddItem("S1", "A", {.price = 99});  // stored twice: the first row counts
    f.AddItem("S2", "D", {.deals = 1});
    f.AddItem("S2", "A", {.price = 12});
    f.AddItem("S2", "A", {.price = 50});
    f.AddRun("S2", "complete", 300);
    f.AddDeal("S2", "A", "2026-12-15 10:00:00.000", 2, 24);
    f.AddDeal("S2", "A", "2026-12-13 09:00:00.000", 5, 50);  // exactly at the older harvest
    f.AddDeal("S2", "D", "2026-12-14 10:00:00.000", 1, 10);
    f.AddDeal("S1", "A", "2026-12-15 10:00:00.000", 9, 90);  // another snapshot's record
    f.Close();

    Database db(f.Path(), Database::ReadOnly{});
    ReportStore store(db);
    const DiffResult result = DiffSnapshots(store, "S1", "S2");
    ASSERT_TRUE(result.diff);
    const SnapshotDiff& d = *result.diff;
    ASSERT_EQ(d.rows.size(), 3u);
    EXPECT_EQ(d.rows[0].itemId, "D");
    EXPECT_EQ(d.rows[1].itemId, "A");
    EXPECT_EQ(d.rows[2].itemId, "B");
    const DiffRow& a = RowOf(d, "A");
    EXPECT_EQ(a.change, DiffChange::Changed);
    EXPECT_EQ(a.priceDelta, 2.0);
    EXPECT_EQ(a.pricePct, 20.0);
    EXPECT_EQ(a.unitsBetween, 2);
    EXPECT_EQ(a.amountBetween, 24.0);
    EXPECT_EQ(a.betweenComplete, true);
    const DiffRow& dRow = RowOf(d, "D");
    EXPECT_EQ(dRow.change, DiffChange::New);
    EXPECT_EQ(dRow.betweenComplete, true);  // 1 record, limit 300: the whole list
    EXPECT_EQ(RowOf(d, "B").change, DiffChange::Removed);
    EXPECT_EQ(d.summary.itemsOld, 2);
    EXPECT_EQ(d.summary.itemsNew, 2);
    EXPECT_EQ(d.summary.unitsBetween, 3);
    EXPECT_EQ(d.summary.oldAdded, "2026-12-13 09:00:00.000");

    EXPECT_EQ(DiffSnapshots(store, "S1", "nope").unknown->sid, "nope");
    EXPECT_EQ(DiffSnapshots(store, "nope", "S2").unknown->sid, "nope");
}

// A record at or before the older harvest makes the sum exact where the
// newer run may have stopped reading an item's records: the limit reached,
// or the item read in part. Elsewhere the whole list was read anyway.
TEST(StoreReport, BetweenCompleteWhereTheNewerRunMayHaveStoppedReading) {
    struct Case {
        const char* item;
        std::int64_t records;  // the item's stored deal-record count; the run's limit is 3
        bool recordBefore;
        bool partial;
        bool complete;
    };
    const std::vector<Case> cases = {
        {"limit-before", 3, true, false, true}, {"limit-none", 3, false, false, false},
        {"over-none", 9, false, false, false},  {"below-none", 2, false, false, true},
        {"part-before", 1, true, true, true},   {"part-none", 1, false, true, false},
    };
    ReportDb f;
    f.AddShop("S1", "卖家", "2026-12-13 09:00:00.000");
    f.AddShop("S2", "卖家", "2026-12-16 09:00:00.000");
    f.AddRun("S2", "complete", 3);
    for (const Case& c : cases) {
        f.AddItem("S1", c.item);
        f.AddItem("S2", c.item, {.deals = c.records});
        f.AddDeal("S2", c.item, "2026-12-15 10:00:00.000", 2, 20);
        if (c.recordBefore) f.AddDeal("S2", c.item, "2026-12-12 10:00:00.000", 1, 10);
        if (c.partial) f.AddIssue("S2", c.item, "partial", "reviews");
    }
    f.Close();
    Database db(f.Path(), Database::ReadOnly{});
    ReportStore store(db);
    const SnapshotDiff d = *DiffSnapshots(store, "S1", "S2").diff;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const DiffRow& row = RowOf(d, c.item);
        EXPECT_EQ(row.betweenComplete, c.complete);
        EXPECT_EQ(row.unitsBetween, 2);
    }
}

TEST(StoreReport, IssuesAndStoppedRunsComeFromTheStore) {
    ReportDb f;
    f.AddShop("S1", "卖家", "2026-12-13 09:00:00.000");
    f.AddShop("S2", "卖家", "2026-12-16 09:00:00.000");
    for (const char* id : {"A", "B", "C"}) f.AddItem("S1", id);
    f.AddItem("S2", "A", {.price = 0, .stock = 0});
    f.AddItem("S2", "B", {.price = 11});
    f.AddRun("S2", "stopped", 0);
    f.AddIssue("S2", "A", "partial", "price,allow_quantity");
    f.AddIssue("S2", "B", "failed");
    f.Close();
    Database db(f.Path(), Database::ReadOnly{});
    ReportStore store(db);
    const SnapshotDiff d = *DiffSnapshots(store, "S1", "S2").diff;
    const DiffRow& a = RowOf(d, "A");
    EXPECT_EQ(a.change, DiffChange::Same);
    EXPECT_FALSE(a.priceDelta || a.stockDelta);
    EXPECT_EQ(a.betweenComplete, false);
    EXPECT_EQ(RowOf(d, "B").change, DiffChange::Unread);
    EXPECT_EQ(RowOf(d, "C").change, DiffChange::Unread);  // the run was stopped
    EXPECT_EQ(d.summary.unreadItems, 2);
}

TEST(StoreReport, AFileFromBeforeTheRunTablesIsReadAsItStands) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("old.hdb").toStdString();
    CreateOldFile(path);
    const QByteArray before = FileDigest(path);
    {
        Database db(path, Database::ReadOnly{});
        ReportStore store(db);
        const SnapshotDiff d = *DiffSnapshots(store, "1", "2").diff;
        ASSERT_EQ(d.rows.size(), 2u);
        EXPECT_EQ(d.rows[0].change, DiffChange::Changed);
        EXPECT_EQ(d.rows[0].unitsBetween, 2);
        EXPECT_EQ(d.rows[0].betweenComplete, true);
        EXPECT_EQ(d.rows[1].change, DiffChange::Removed);  // no run record: complete
        const auto snapshots = store.Snapshots(std::nullopt);
        ASSERT_EQ(snapshots.size(), 2u);
        EXPECT_FALSE(snapshots[0].run);
        EXPECT_EQ(snapshots[0].itemCount, 2);
        EXPECT_TRUE(store.Alerts("").empty());
        EXPECT_EQ(SellerHistory(store, "老店").size(), 2u);
        EXPECT_TRUE(SellerHistory(store, "老店")[0].complete);
    }
    EXPECT_EQ(FileDigest(path), before);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path) + "-wal"));
}

// The harvest stores a TItem and both the item list and the reports read it
// back whole: every column, the row's ID, and the date-times as the stored
// text (an unset one as nothing, not as a time).
TEST(StoreReport, TheItemListAndTheReportsReadOneRowAlike) {
    ReportDb f;
    f.AddShop("S1", "卖家", "2026-12-16 09:00:00.000");
    TItem stored;
    stored.Sid = "S1";
    stored.ItemID = "A";
    stored.Title = "连衣裙";
    stored.Price = 12.5;
    stored.SellCount = 3;
    stored.AllowQuantity = 4;
    stored.CommentCount = 5;
    stored.PV = 6;
    stored.ShareCount = 7;
    stored.FavCount = 8;
    stored.BuyerCount = 9;
    stored.SellAmount = 37.5;
    stored.UpdateTime = "2026-12-16 09:00:01.250";
    stored.LastSell = "2026-12-15 08:00:00.000";
    stored.LastComment = "2026-12-14";  // a shorter form, kept as it is
    SnapshotStore(f.Db()).StoreItem(stored);
    f.Exec("insert into ItemList (sid, ItemID, title) values ('S1', 'B', 'b')");
    f.Close();

    Database db(f.Path(), Database::ReadOnly{});
    ReportStore reports(db);
    SnapshotStore list(db);
    for (const std::vector<TItem>& read : {reports.Items("S1"), list.ItemsOfSnapshot("S1")}) {
        ASSERT_EQ(read.size(), 2u);
        const TItem& a = read[0];
        EXPECT_EQ(a.ID, 1);
        EXPECT_EQ(a.Sid, stored.Sid);
        EXPECT_EQ(a.ItemID, stored.ItemID);
        EXPECT_EQ(a.Title, stored.Title);
        EXPECT_EQ(a.Price, stored.Price);
        EXPECT_EQ(a.SellCount, stored.SellCount);
        EXPECT_EQ(a.AllowQuantity, stored.AllowQuantity);
        EXPECT_EQ(a.CommentCount, stored.CommentCount);
        EXPECT_EQ(a.PV, stored.PV);
        EXPECT_EQ(a.ShareCount, stored.ShareCount);
        EXPECT_EQ(a.FavCount, stored.FavCount);
        EXPECT_EQ(a.BuyerCount, stored.BuyerCount);
        EXPECT_EQ(a.SellAmount, stored.SellAmount);
        EXPECT_EQ(a.UpdateTime, stored.UpdateTime);
        EXPECT_EQ(a.LastSell, stored.LastSell);
        EXPECT_EQ(a.LastComment, stored.LastComment);
        const TItem& b = read[1];
        EXPECT_EQ(b.ID, 2);
        EXPECT_EQ(b.UpdateTime, "");
        EXPECT_EQ(b.LastSell, "");
        EXPECT_EQ(StoredDateTime(b.LastComment), 0);
    }
}

TEST(StoreReport, OpeningForWritingAddsTheMissingReportIndexes) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("old.hdb").toStdString();
    CreateOldFile(path);
    Database db(path);
    Query q(db);
    q.Open("select count(*) from sqlite_master where type='index' and name='ItemList_ItemID_sid'");
    EXPECT_EQ(Query::ToInteger(q.FieldAt(0, 0)), 1);
}

// Items are counted by the order of the covering index (sid, ItemID, ...);
// without it the rows come in another order and are counted the usual way.
class StoreReportHistory : public ::testing::TestWithParam<bool> {};

TEST_P(StoreReportHistory, HistoriesCountDistinctItemsPerSnapshotByHarvestTime) {
    ReportDb f;
    // Stored out of time order on purpose; another seller's snapshot in between.
    f.AddShop("S2", "卖家", "2026-12-14 09:00:00.000");
    f.AddShop("S1", "卖家", "2026-12-13 09:00:00.000");
    f.AddShop("X1", "别家", "2026-12-13 10:00:00.000");
    f.AddShop("S3", "卖家", "2026-12-15 09:00:00.000");
    f.AddItem("S1", "A", {.price = 10, .sales = 3});
    f.AddItem("S1", "B", {.price = 20, .sales = 1});
    f.AddItem("S1", "A", {.price = 99, .sales = 100});  // duplicate: left out
    f.AddItem("S2", "B", {.price = 22, .sales = 2});
    f.AddItem("X1", "A", {.price = 1});
    f.AddRun("S2", "stopped", 300);
    if (!GetParam()) f.Exec("drop index ItemList_sid_ItemID_totals");
    f.Close();
    Database db(f.Path(), Database::ReadOnly{});
    ReportStore store(db);

    const auto shop = SellerHistory(store, "卖家");
    ASSERT_EQ(shop.size(), 3u);
    EXPECT_EQ(shop[0].sid, "S1");
    EXPECT_EQ(shop[0].itemCount, 2);
    EXPECT_EQ(shop[0].sales30dTotal, 4);
    EXPECT_DOUBLE_EQ(shop[0].salesAmountTotal, 50);  // 10*3 + 20*1
    EXPECT_EQ(shop[0].avgPrice, 15.0);
    EXPECT_EQ(shop[1].sid, "S2");
    EXPECT_FALSE(shop[1].complete);
    EXPECT_EQ(shop[2].sid, "S3");
    EXPECT_EQ(shop[2].itemCount, 0);
    EXPECT_FALSE(shop[2].avgPrice);

    const auto itemA = ItemHistory(store, "卖家", "A");
    ASSERT_EQ(itemA.size(), 1u);
    EXPECT_EQ(itemA[0].price, 10.0);
    EXPECT_EQ(itemA[0].sales30d, 3);
    const auto itemB = ItemHistory(store, "卖家", "B");
    ASSERT_EQ(itemB.size(), 2u);
    EXPECT_EQ(itemB[1].price, 22.0);
    EXPECT_TRUE(ItemHistory(store, "卖家", "nope").empty());
}

INSTANTIATE_TEST_SUITE_P(CoveringIndex, StoreReportHistory, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Kept" : "Dropped"; });

}  // namespace
}  // namespace vekt::testing
