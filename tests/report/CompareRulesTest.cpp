// The comparison rules of two snapshots, as a table of cases on the pure
// comparison (no database): new, removed, changed, same, unread, partial,
// duplicates, price 0, the between_complete cases, row order and summary.

#include <gtest/gtest.h>

#include <functional>

#include "report/SnapshotDiff.h"

namespace vekt {
namespace {

TItem Item(std::int64_t rowId, const std::string& id, double price,
           const std::string& title = "宝贝") {
    TItem i;
    i.ID = rowId;
    i.ItemID = id;
    i.Title = title;
    i.Price = price;
    i.SellCount = 10;
    i.AllowQuantity = 100;
    i.CommentCount = 5;
    i.PV = 50;
    i.FavCount = 7;
    i.BuyerCount = 10;
    return i;
}

StoredRun RunOf(RunStatus status, std::int64_t maxBuyers = 300) {
    StoredRun r;
    r.status = status;
    r.maxBuyers = maxBuyers;
    return r;
}

struct Case {
    const char* name;
    std::vector<TItem> oldItems, newItems;
    std::vector<StoredIssue> oldIssues, newIssues;
    std::optional<StoredRun> newRun;
    std::unordered_map<std::string, DealSplit> deals;
    std::vector<std::pair<std::string, DiffChange>> expected;  // rows in order
    std::function<void(const SnapshotDiff&)> check;
};

void ExpectNoDeltas(const DiffRow& r) {
    EXPECT_FALSE(r.priceDelta || r.pricePct || r.sales30dDelta || r.stockDelta || r.reviewsDelta ||
                 r.viewsDelta || r.favouritesDelta)
        << r.itemId;
}

TEST(CompareRules, TableOfCases) {
    using C = DiffChange;
    const auto complete = RunOf(RunStatus::Complete);
    const std::vector<Case> cases = {
        {"new item: newer values, no old ones, no deltas, the sales between",
         {},
         {Item(1, "A", 10)},
         {},
         {},
         complete,
         {{"A", {3, 30.0, false}}},
         {{"A", C::New}},
         [](const SnapshotDiff& d) {
             const DiffRow& r = d.rows[0];
             EXPECT_FALSE(r.priceOld || r.oldTitle || r.sales30dOld || r.older);
             EXPECT_EQ(r.priceNew, 10.0);
             ExpectNoDeltas(r);
             EXPECT_EQ(r.unitsBetween, 3);
             EXPECT_EQ(d.summary.newItems, 1);
         }},
        {"removed after a complete run: old values only",
         {Item(1, "A", 10)},
         {},
         {},
         {},
         complete,
         {},
         {{"A", C::Removed}},
         [](const SnapshotDiff& d) {
             const DiffRow& r = d.rows[0];
             EXPECT_EQ(r.priceOld, 10.0);
             EXPECT_FALSE(r.priceNew || r.unitsBetween || r.betweenComplete || r.newer);
             EXPECT_EQ(r.title, "宝贝");
             ExpectNoDeltas(r);
             EXPECT_EQ(d.summary.removedItems, 1);
         }},
        {"removed when the newer snapshot predates run records",
         {Item(1, "A", 10)},
         {},
         {},
         {},
         std::nullopt,
         {},
         {{"A", C::Removed}},
         nullptr},
        {"missing after a stopped run is unread",
         {Item(1, "A", 10)},
         {},
         {},
         {},
         RunOf(RunStatus::Stopped),
         {},
         {{"A", C::Unread}},
         [](const SnapshotDiff& d) { EXPECT_EQ(d.summary.unreadItems, 1); }},
        {"missing after a running or blocked run is unread",
         {Item(1, "A", 10), Item(2, "B", 1)},
         {},
         {},
         {},
         RunOf(RunStatus::Blocked),
         {},
         {{"A", C::Unread}, {"B", C::Unread}},
         nullptr},
        {"missing with a newer issue is unread even after a complete run",
         {Item(1, "A", 10)},
         {},
         {},
         {{"A", IssueKind::Failed, ""}},
         complete,
         {},
         {{"A", C::Unread}},
         nullptr},
        {"price up: changed, delta and percent",
         {Item(1, "A", 10)},
         {Item(1, "A", 12.5)},
         {},
         {},
         complete,
         {},
         {{"A", C::Changed}},
         [](const SnapshotDiff& d) {
             EXPECT_EQ(d.rows[0].priceDelta, 2.5);
             EXPECT_EQ(d.rows[0].pricePct, 25.0);
             EXPECT_EQ(d.summary.priceUp, 1);
             EXPECT_EQ(d.summary.priceDown, 0);
         }},
        {"price down: percent rounded to two decimals",
         {Item(1, "A", 29)},
         {Item(1, "A", 19.9)},
         {},
         {},
         complete,
         {},
         {{"A", C::Changed}},
         [](const SnapshotDiff& d) {
             EXPECT_DOUBLE_EQ(*d.rows[0].priceDelta, -9.1);
             EXPECT_DOUBLE_EQ(*d.rows[0].pricePct, -31.38);  // -31.3793...
             EXPECT_EQ(d.summary.priceDown, 1);
         }},
        {"title only: changed, price delta 0",
         {Item(1, "A", 10, "旧")},
         {Item(1, "A", 10, "新")},
         {},
         {},
         complete,
         {},
         {{"A", C::Changed}},
         [](const SnapshotDiff& d) {
             EXPECT_EQ(d.rows[0].title, "新");
             EXPECT_EQ(d.rows[0].oldTitle, "旧");
             EXPECT_EQ(d.rows[0].priceDelta, 0.0);
             EXPECT_EQ(d.summary.priceUp + d.summary.priceDown, 0);
         }},
        {"same price and title: same, other deltas still given",
         {Item(1, "A", 10)},
         {[] {
             auto i = Item(1, "A", 10);
             i.AllowQuantity = 90, i.SellCount = 14, i.CommentCount = 8, i.PV = 70, i.FavCount = 6;
             return i;
         }()},
         {},
         {},
         complete,
         {},
         {{"A", C::Same}},
         [](const SnapshotDiff& d) {
             const DiffRow& r = d.rows[0];
             EXPECT_EQ(r.stockDelta, -10);
             EXPECT_EQ(r.sales30dDelta, 4);
             EXPECT_EQ(r.reviewsDelta, 3);
             EXPECT_EQ(r.viewsDelta, 20);
             EXPECT_EQ(r.favouritesDelta, -1);
         }},
        {"an issue other than partial on either side makes it unread, values kept",
         {Item(1, "A", 10), Item(2, "B", 5)},
         {Item(1, "A", 12), Item(2, "B", 6)},
         {{"A", IssueKind::Blocked, ""}},
         {{"B", IssueKind::Failed, ""}},
         complete,
         {{"A", {1, 12, true}}},
         {{"A", C::Unread}, {"B", C::Unread}},
         [](const SnapshotDiff& d) {
             const DiffRow& r = d.rows[0];
             ExpectNoDeltas(r);
             EXPECT_FALSE(r.unitsBetween || r.betweenComplete);
             EXPECT_EQ(r.priceOld, 10.0);
             EXPECT_EQ(r.priceNew, 12.0);
             EXPECT_EQ(d.summary.unreadItems, 2);
             EXPECT_EQ(d.summary.priceUp, 0);
         }},
        {"stored newer item failed in the older run: unread, not new",
         {},
         {Item(1, "A", 10)},
         {{"A", IssueKind::Failed, ""}},
         {},
         complete,
         {},
         {{"A", C::Unread}},
         nullptr},
        {"partial: fields named as defaults get no value, no delta and do not make a change",
         {Item(1, "A", 10)},
         {[] {
             auto i = Item(1, "A", 0);
             i.AllowQuantity = 0, i.SellCount = 12;
             return i;
         }()},
         {},
         {{"A", IssueKind::Partial, "price, allow_quantity"}},
         complete,
         {},
         {{"A", C::Same}},
         [](const SnapshotDiff& d) {
             const DiffRow& r = d.rows[0];
             EXPECT_FALSE(r.priceDelta || r.pricePct || r.stockDelta);
             EXPECT_EQ(r.sales30dDelta, 2);
             EXPECT_FALSE(r.priceNew || r.stockNew);
             EXPECT_EQ(r.priceOld, 10.0);
             EXPECT_EQ(r.sales30dNew, 12);
             EXPECT_TRUE(r.newerDefaults.Has(ItemFigure::Price));
             EXPECT_TRUE(r.olderDefaults.Empty());
             EXPECT_EQ(*r.betweenComplete, false);  // partial: the record list may be cut
         }},
        {"partial on the older side with report names",
         {Item(1, "A", 10)},
         {Item(1, "A", 11)},
         {{"A", IssueKind::Partial, "sales_30d;views"}},
         {},
         complete,
         {},
         {{"A", C::Changed}},
         [](const SnapshotDiff& d) {
             const DiffRow& r = d.rows[0];
             EXPECT_FALSE(r.sales30dDelta || r.viewsDelta);
             EXPECT_EQ(r.priceDelta, 1.0);
         }},
        {"duplicates: the lowest-ID row counts, once",
         {Item(4, "A", 10), Item(9, "A", 99)},
         {Item(20, "B", 3), Item(21, "A", 10), Item(22, "B", 4), Item(23, "A", 50)},
         {},
         {},
         complete,
         {},
         {{"B", C::New}, {"A", C::Same}},
         [](const SnapshotDiff& d) {
             EXPECT_EQ(d.summary.itemsOld, 1);
             EXPECT_EQ(d.summary.itemsNew, 2);
             EXPECT_EQ(d.rows[0].priceNew, 3.0);
         }},
        {"old price 0: delta given, percent null",
         {Item(1, "A", 0)},
         {Item(1, "A", 8)},
         {},
         {},
         complete,
         {},
         {{"A", C::Changed}},
         [](const SnapshotDiff& d) {
             EXPECT_EQ(d.rows[0].priceDelta, 8.0);
             EXPECT_FALSE(d.rows[0].pricePct);
         }},
        {"new price 0: percent -100",
         {Item(1, "A", 8)},
         {Item(1, "A", 0)},
         {},
         {},
         complete,
         {},
         {{"A", C::Changed}},
         [](const SnapshotDiff& d) { EXPECT_EQ(d.rows[0].pricePct, -100.0); }},
        {"order: newer stored order, then removed and unread in older order",
         {Item(1, "X", 1), Item(2, "B", 1), Item(3, "Y", 1), Item(4, "A", 1)},
         {Item(10, "A", 1), Item(11, "N", 1), Item(12, "B", 1)},
         {},
         {{"Y", IssueKind::Stopped, ""}},
         complete,
         {},
         {{"A", C::Same}, {"N", C::New}, {"B", C::Same}, {"X", C::Removed}, {"Y", C::Unread}},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiffSide older{{}, c.oldItems, c.oldIssues};
        older.snapshot.sid = "old";
        older.snapshot.run = complete;
        DiffSide newer{{}, c.newItems, c.newIssues};
        newer.snapshot.sid = "new";
        newer.snapshot.run = c.newRun;
        const SnapshotDiff d = CompareSnapshots(older, newer, c.deals);
        ASSERT_EQ(d.rows.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(d.rows[i].itemId, c.expected[i].first) << "row " << i;
            EXPECT_STREQ(DiffChangeName(d.rows[i].change), DiffChangeName(c.expected[i].second))
                << c.expected[i].first;
        }
        if (c.check) c.check(d);
    }
}

TEST(CompareRules, BetweenCompleteCases) {
    struct BetweenCase {
        const char* name;
        std::optional<StoredRun> run;
        std::int64_t dealRecords;
        bool recordAtOrBefore;
        bool partial;
        bool expected;
    } cases[] = {
        {"a record at or before the older harvest", RunOf(RunStatus::Complete, 300), 300, true,
         false, true},
        {"that test holds without run records", std::nullopt, 40, true, false, true},
        {"...and even for a partial item", RunOf(RunStatus::Complete, 300), 300, true, true, true},
        {"no limit: the whole list was read", RunOf(RunStatus::Complete, 0), 900, false, false,
         true},
        {"fewer records than the limit", RunOf(RunStatus::Complete, 300), 40, false, false, true},
        {"as many records as the limit: maybe cut", RunOf(RunStatus::Complete, 300), 300, false,
         false, false},
        {"a partial item", RunOf(RunStatus::Complete, 0), 4, false, true, false},
        {"no run records: limits unknown", std::nullopt, 4, false, false, false},
    };
    for (const BetweenCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto oldItem = Item(1, "A", 10);
        auto newItem = Item(2, "A", 10);
        newItem.BuyerCount = c.dealRecords;
        DiffSide older{{}, {oldItem}, {}};
        DiffSide newer{{}, {newItem}, {}};
        newer.snapshot.run = c.run;
        if (c.partial) newer.issues.push_back({"A", IssueKind::Partial, "deal records cut"});
        const SnapshotDiff d =
            CompareSnapshots(older, newer, {{"A", {2, 21.5, c.recordAtOrBefore}}});
        ASSERT_EQ(d.rows.size(), 1u);
        EXPECT_EQ(d.rows[0].betweenComplete, c.expected);
        EXPECT_EQ(d.rows[0].unitsBetween, 2);
        EXPECT_EQ(d.rows[0].amountBetween, 21.5);
        EXPECT_EQ(d.summary.betweenComplete, c.expected);
    }
}

TEST(CompareRules, SummaryAddsUpTheRows) {
    DiffSide older{{}, {Item(1, "A", 10), Item(2, "B", 10), Item(3, "C", 10)}, {}};
    older.snapshot.sid = "1";
    older.snapshot.added = "2026-12-13 09:00:00.000";
    DiffSide newer{{}, {Item(4, "A", 11), Item(5, "B", 9), Item(6, "D", 5)}, {}};
    newer.snapshot.sid = "2";
    newer.snapshot.added = "2026-12-16 09:00:00.000";
    const SnapshotDiff d = CompareSnapshots(
        older, newer, {{"A", {2, 22.2, true}}, {"B", {1, 9.1, true}}, {"D", {4, 20, false}}});
    const DiffSummary& s = d.summary;
    EXPECT_EQ(s.oldSid, "1");
    EXPECT_EQ(s.newAdded, "2026-12-16 09:00:00.000");
    EXPECT_EQ(s.itemsOld, 3);
    EXPECT_EQ(s.itemsNew, 3);
    EXPECT_EQ(s.newItems, 1);
    EXPECT_EQ(s.removedItems, 1);
    EXPECT_EQ(s.priceUp, 1);
    EXPECT_EQ(s.priceDown, 1);
    EXPECT_EQ(s.unitsBetween, 7);
    EXPECT_DOUBLE_EQ(s.amountBetween, 51.3);
}

}  // namespace
}  // namespace vekt
