// The morning overview, best sellers and price effects against hand-built
// databases: each figure as the comparison rules and ItemSales give it, and
// none (never 0) where it is missing or was not read.

#include <gtest/gtest.h>

#include <tuple>

#include "ReportFixture.h"
#include "report/BestSellers.h"
#include "report/Overview.h"
#include "report/PriceEffects.h"
#include "report/SnapshotDiff.h"
#include "store/ReportStore.h"

namespace vekt::testing {
namespace {

const OverviewRow* RowOf(const Overview& o, const std::string& seller) {
    for (const OverviewRow& r : o.rows)
        if (r.seller == seller) return &r;
    return nullptr;
}

// Two complete snapshots per seller (S<n>a, S<n>b), unless a case says otherwise.
class OverviewCases : public ::testing::Test {
protected:
    void Pair(const std::string& seller, const std::string& sid) {
        f.AddShop(sid + "a", seller, "2026-12-15 09:00:00.000");
        f.AddShop(sid + "b", seller, "2026-12-16 09:00:00.000");
        f.AddRun(sid + "a", "complete", 0);
        f.AddRun(sid + "b", "complete", 0);
    }
    ReportDb f;
};

TEST_F(OverviewCases, EachSellersRowFollowsTheComparisonRules) {
    Pair("新品店", "N");
    f.AddItem("Na", "A");
    f.AddItem("Nb", "A");
    f.AddItem("Nb", "B");
    Pair("下架店", "R");
    f.AddItem("Ra", "A");
    f.AddItem("Ra", "B");
    f.AddItem("Rb", "A");
    Pair("涨价店", "U");
    f.AddItem("Ua", "A", {.price = 10});
    f.AddItem("Ub", "A", {.price = 12});
    Pair("降\"价\"店", "D");  // a name with quotes
    f.AddItem("Da", "A", {.price = 10});
    f.AddItem("Db", "A", {.price = 8});
    Pair("售罄店", "O");
    f.AddItem("Oa", "A", {.stock = 5});
    f.AddItem("Ob", "A", {.stock = 0});
    f.AddItem("Oa", "B", {.stock = 0});
    f.AddItem("Ob", "B", {.stock = 0});  // already 0: not sold out now
    // Blocked after two complete runs: the figures of the last complete one,
    // the state and reason of the blocked one.
    Pair("拦截店", "X");
    f.AddItem("Xa", "A", {.price = 10});
    f.AddItem("Xb", "A", {.price = 9});
    f.AddShop("Xc", "拦截店", "2026-12-17 09:00:00.000");
    f.AddRun("Xc", "blocked", 0);
    f.Exec("update RunInfo set Note='连续被拦截', ItemsBlocked=3, ItemsStopped=5 where SID='Xc'");
    f.AddShop("S1", "单次店", "2026-12-16 09:00:00.000");
    f.AddRun("S1", "complete", 0);
    f.AddItem("S1", "A", {.price = 4, .sales = 5});

    ReportStore store(f.Db());
    const Overview o = MorningOverview(store);
    struct Case {
        std::string seller;
        std::optional<std::int64_t> newItems, removed, up, down, soldOut;
        RunStatus status;
        std::string lastSid;
    };
    const Case cases[] = {
        {"新品店", 1, 0, 0, 0, 0, RunStatus::Complete, "Nb"},
        {"下架店", 0, 1, 0, 0, 0, RunStatus::Complete, "Rb"},
        {"涨价店", 0, 0, 1, 0, 0, RunStatus::Complete, "Ub"},
        {"降\"价\"店", 0, 0, 0, 1, 0, RunStatus::Complete, "Db"},
        {"售罄店", 0, 0, 0, 0, 1, RunStatus::Complete, "Ob"},
        {"拦截店", 0, 0, 0, 1, 0, RunStatus::Blocked, "Xb"},
        {"单次店", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         RunStatus::Complete, "S1"},
    };
    ASSERT_EQ(o.rows.size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seller);
        const OverviewRow* r = RowOf(o, c.seller);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->newItems, c.newItems);
        EXPECT_EQ(r->removedItems, c.removed);
        EXPECT_EQ(r->priceUp, c.up);
        EXPECT_EQ(r->priceDown, c.down);
        EXPECT_EQ(r->soldOut, c.soldOut);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->lastSid, c.lastSid);
        EXPECT_TRUE(r->items.has_value());
        EXPECT_TRUE(r->top10Share.has_value());
    }
    const OverviewRow& blocked = *RowOf(o, "拦截店");
    EXPECT_EQ(blocked.prevSid, "Xa");
    EXPECT_EQ(blocked.statusNote, "连续被拦截");
    EXPECT_EQ(blocked.itemsNotRead, 8);  // 3 blocked, 5 never reached
    // One snapshot only: every change figure empty, the snapshot's own there.
    const OverviewRow& single = *RowOf(o, "单次店");
    EXPECT_FALSE(single.prevSid);
    EXPECT_FALSE(single.sales30dDelta);
    EXPECT_FALSE(single.revenue30dDelta);
    EXPECT_FALSE(single.unitsBetween);
    EXPECT_EQ(single.sales30d, 5);
    EXPECT_EQ(single.revenue30d, 20.0);
    EXPECT_EQ(single.top10Share, 100.0);
    // Totals: sums of what is there; the single seller is left out of changes.
    EXPECT_EQ(o.totals.sellers, 7);
    EXPECT_EQ(o.totals.newItems, 1);
    EXPECT_EQ(o.totals.priceDown, 2);
    EXPECT_EQ(o.totals.sellersWithoutPrev, 1);
    EXPECT_EQ(o.totals.sellersNotClean, 1);
}

TEST_F(OverviewCases, SalesTotalsLeaveOutFiguresNotReadAndGroupsFilter) {
    Pair("甲店", "A");
    f.AddItem("Aa", "A", {.price = 10, .sales = 3});
    f.AddItem("Ab", "A", {.price = 10, .sales = 5});
    f.AddItem("Ab", "B", {.price = 10, .sales = 0});
    f.AddIssue("Ab", "B", "partial", "defaults: sales_30d");
    f.AddItem("Ab", "A", {.price = 99, .sales = 99});  // stored twice: the first row counts
    Pair("乙店", "B");
    f.AddItem("Ba", "A");
    f.AddItem("Bb", "A");
    f.Exec(
        "insert into WatchList (ShopURL, Seller, GroupName, Enabled) values "
        "('http://a/', '甲店', '女装', 1), ('http://b/', '乙店', '男装', 1), "
        "('http://c/', '丙店', '女装', 1)");
    ReportStore store(f.Db());
    const Overview all = MorningOverview(store);
    const OverviewRow& a = *RowOf(all, "甲店");
    EXPECT_EQ(a.items, 2);
    EXPECT_EQ(a.sales30d, 5);
    EXPECT_EQ(a.sales30dDelta, 2);
    EXPECT_EQ(a.revenue30d, 50.0);
    EXPECT_EQ(a.itemsLeftOut, 1);
    EXPECT_EQ(a.newItems, 1);
    EXPECT_EQ(a.group, "女装");

    const Overview women = MorningOverview(store, std::string("女装"));
    ASSERT_EQ(women.rows.size(), 2u);
    EXPECT_EQ(women.rows[0].seller, "丙店");  // watched, never harvested: a row without figures
    EXPECT_FALSE(women.rows[0].lastSid);
    EXPECT_FALSE(women.rows[0].items);
    EXPECT_EQ(women.rows[1].seller, "甲店");
    EXPECT_EQ(women.totals.sellersWithoutComplete, 1);
}

// Ranking edges: shares, classes and the top-10% share.
TEST(RankByRevenue, EdgesOfClassesAndTop10Share) {
    using R = std::vector<std::optional<double>>;
    using C = std::optional<SalesClass>;
    struct Case {
        const char* name;
        R revenues;
        std::vector<std::optional<std::int64_t>> ranks;
        std::vector<C> classes;
        std::optional<double> top10;
    };
    const auto A = C(SalesClass::A), B = C(SalesClass::B), Cc = C(SalesClass::C), none = C();
    const Case cases[] = {
        {"one item", {5.0}, {1}, {A}, 100.0},
        {"ties share rank and class", {10.0, 20.0, 10.0}, {2, 1, 2}, {A, A, A}, 50.0},
        {"ties across 70% and 90%", {70.0, 10.0, 10.0, 10.0}, {1, 2, 2, 2}, {A, B, B, B}, 70.0},
        {"70 and 90 exactly", {70.0, 20.0, 10.0}, {1, 2, 3}, {A, B, Cc}, 70.0},
        {"all revenue 0", {0.0, 0.0}, {1, 1}, {none, none}, std::nullopt},
        {"not read is not ranked", {std::nullopt, 10.0}, {std::nullopt, 1}, {none, A}, 100.0},
        {"no items", {}, {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RevenueRanking r = RankByRevenue(c.revenues);
        ASSERT_EQ(r.items.size(), c.revenues.size());
        for (std::size_t i = 0; i < c.revenues.size(); ++i) {
            EXPECT_EQ(r.items[i].rank, c.ranks[i]) << i;
            EXPECT_EQ(r.items[i].salesClass, c.classes[i]) << i;
        }
        EXPECT_EQ(r.top10Share, c.top10);
    }
    // 20 items: the top 10% is two items.
    R twenty;
    for (int i = 0; i < 20; ++i) twenty.emplace_back(i == 0 ? 60.0 : i == 1 ? 22.0 : 1.0);
    const RevenueRanking r = RankByRevenue(twenty);
    EXPECT_EQ(r.top10Share, 82.0);
    EXPECT_EQ(r.items[0].share, 60.0);
    EXPECT_EQ(r.items[1].cumulativeShare, 82.0);
    EXPECT_EQ(r.order.front(), 0u);
}

TEST(BestSellers, RanksDistinctItemsAgainstThePreviousCompleteSnapshot) {
    ReportDb f;
    f.AddShop("S1", "店", "2026-12-14 09:00:00.000");
    f.AddShop("S2", "店", "2026-12-15 09:00:00.000");  // blocked: not a previous one
    f.AddShop("S3", "店", "2026-12-16 09:00:00.000");
    f.AddRun("S1", "complete", 0);
    f.AddRun("S2", "blocked", 0);
    f.AddRun("S3", "complete", 0);
    f.AddItem("S1", "A", {.price = 1, .sales = 10});
    f.AddItem("S1", "B", {.price = 5, .sales = 10});
    f.AddItem("S2", "A", {.price = 100, .sales = 10});
    f.AddItem("S3", "A", {.price = 10, .sales = 6});   // 60
    f.AddItem("S3", "B", {.price = 2, .sales = 10});   // 20
    f.AddItem("S3", "F", {.price = 0, .sales = 9});    // price 0: revenue 0
    f.AddItem("S3", "A", {.price = 50, .sales = 50});  // stored twice: ignored
    f.AddItem("S3", "P", {.price = 10, .sales = 0});
    f.AddIssue("S3", "P", "partial", "defaults: sales_30d");
    f.AddItem("S3", "N", {.price = 2, .sales = 10});  // new: 20
    ReportStore store(f.Db());
    auto list = BestSellers(store, "S3");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->prevSid, "S1");
    EXPECT_EQ(list->revenue, 100.0);
    EXPECT_EQ(list->itemsNotRanked, 1);
    ASSERT_EQ(list->rows.size(), 5u);
    EXPECT_EQ(list->rows[0].itemId, "A");
    EXPECT_EQ(list->rows[0].share, 60.0);
    EXPECT_EQ(list->rows[0].rankPrev, 2);
    EXPECT_EQ(list->rows[1].itemId, "B");
    EXPECT_EQ(list->rows[1].rank, 2);
    EXPECT_EQ(list->rows[1].rankPrev, 1);
    EXPECT_EQ(list->rows[2].itemId, "N");
    EXPECT_EQ(list->rows[2].rank, 2);
    EXPECT_FALSE(list->rows[2].rankPrev);
    EXPECT_EQ(list->rows[3].itemId, "F");
    EXPECT_EQ(list->rows[3].share, 0.0);
    EXPECT_EQ(list->rows[3].salesClass, SalesClass::C);
    EXPECT_EQ(list->rows[4].itemId, "P");
    EXPECT_FALSE(list->rows[4].rank);
    EXPECT_FALSE(list->rows[4].salesAmount);
    EXPECT_FALSE(list->rows[4].sales30d);
    EXPECT_EQ(list->rows[4].price, 10.0);
    EXPECT_EQ(list->top10Share, 60.0);

    EXPECT_EQ(BestSellers(store, "S3", 2)->rows.size(), 2u);
    EXPECT_FALSE(BestSellers(store, "nope"));

    // The comparison window ranks each side from the comparison's own rows:
    // the same ranks, items stored twice and figures not read included.
    const DiffResult diff = DiffSnapshots(store, "S1", "S3");
    ASSERT_TRUE(diff.diff);
    for (const auto& [sid, newer] : {std::pair{"S1", false}, std::pair{"S3", true}}) {
        std::unordered_map<std::string, std::int64_t> expected;
        const std::optional<BestSellerList> list = BestSellers(store, sid);
        ASSERT_TRUE(list);
        for (const BestSellerRow& row : list->rows)
            if (row.rank) expected.emplace(row.itemId, *row.rank);
        EXPECT_EQ(RanksOfSide(*diff.diff, newer), expected) << sid;
    }
}

// Daily snapshots of one seller, 2026-12-01 onwards, with ItemSales rows.
class PriceEffectDays : public ::testing::Test {
protected:
    std::string Day(int d) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "2026-12-%02d", d);
        return buf;
    }
    void Snapshot(int d, double price, const std::string& status = "complete") {
        const std::string sid = "D" + std::to_string(d);
        f.AddShop(sid, "日店", Day(d) + " 09:00:00.000");
        f.AddRun(sid, status, 0);
        f.AddItem(sid, "A", {.title = "宝贝" + std::to_string(d), .price = price});
    }
    // A day row of item A, taken from the snapshot of the next day.
    void Sold(int d, std::int64_t units, bool complete = true) {
        f.Exec(
            "insert into ItemSales (Seller, ItemID, Day, Units, Amount, Records, SID, Complete) "
            "values ('日店', 'A', ?, ?, ?, 1, ?, ?)",
            {Day(d), units, double(units) * 10, "D" + std::to_string(d + 1),
             std::int64_t(complete ? 1 : 0)});
    }
    ReportDb f;
};

TEST_F(PriceEffectDays, UnitsPerDayEachSideOfAChange) {
    for (int d = 1; d <= 20; ++d) Snapshot(d, d <= 10 ? 10.0 : 8.0);
    for (int d = 3; d <= 9; ++d) Sold(d, 2);    // before: 2 a day
    for (int d = 12; d <= 18; ++d) Sold(d, 4);  // after: 4 a day
    // No row for day 5: a later snapshot's complete row of day 4 reached past
    // it, so it sold nothing.
    f.Exec("delete from ItemSales where Day='2026-12-05'");
    f.Exec("update ItemSales set SID='D7' where Day='2026-12-04'");
    f.Exec("update RunInfo set DetailsRemovedAt='2026-12-30 00:00:00' where SID<'D15'");
    ReportStore store(f.Db());
    const auto rows = PriceEffects(store, "日店", std::nullopt, 7);
    ASSERT_EQ(rows.size(), 1u);
    const PriceEffectRow& r = rows[0];
    EXPECT_EQ(r.oldSid, "D10");
    EXPECT_EQ(r.newSid, "D11");
    EXPECT_EQ(r.title, "宝贝11");
    EXPECT_EQ(r.changedBetween, "2026-12-10 09:00:00.000 .. 2026-12-11 09:00:00.000");
    EXPECT_EQ(r.pricePct, -20.0);
    EXPECT_EQ(r.daysBefore, 7);  // days 3..9, day 5 counted as 0
    EXPECT_EQ(r.unitsPerDayBefore, 1.71);
    EXPECT_EQ(r.daysAfter, 7);
    EXPECT_EQ(r.unitsPerDayAfter, 4.0);
    EXPECT_TRUE(r.enoughData);
    EXPECT_EQ(r.unitsPct, 133.33);
    // --item gives the same change.
    EXPECT_EQ(PriceEffects(store, "日店", std::string("A"), 7).size(), 1u);
    EXPECT_TRUE(PriceEffects(store, "日店", std::string("Z"), 7).empty());
}

// The comparison window asks only for the changes between its two
// snapshots: with that span each pair's changes come out as they do from
// the whole history, windows cut short by neighbouring changes included.
TEST_F(PriceEffectDays, ASpanGivesItsChangesAsTheWholeHistoryDoes) {
    for (int d = 1; d <= 28; ++d) {
        Snapshot(d, 10.0 + ((d - 1) / 4) % 2);  // a change every four days
        if (d < 28) Sold(d, d % 3 + 1, d % 5 != 0);
    }
    ReportStore store(f.Db());
    const auto whole = PriceEffects(store, "日店", std::nullopt, 7);
    ASSERT_GE(whole.size(), 5u);
    const auto key = [](const PriceEffectRow& r) {
        return std::make_tuple(r.itemId, r.oldSid, r.newSid, r.daysBefore, r.daysAfter,
                               r.unitsPerDayBefore, r.unitsPerDayAfter, r.enoughData, r.title);
    };
    for (int d = 1; d < 28; ++d) {
        SCOPED_TRACE(d);
        const std::string older = "D" + std::to_string(d), newer = "D" + std::to_string(d + 1);
        const PriceEffectSpan span{Day(d) + " 09:00:00.000", Day(d + 1) + " 09:00:00.000"};
        std::vector<PriceEffectRow> expected, got;
        for (const PriceEffectRow& r : whole)
            if (r.oldSid == older && r.newSid == newer) expected.push_back(r);
        for (const PriceEffectRow& r : PriceEffects(store, "日店", std::nullopt, 7, span))
            if (r.oldSid == older && r.newSid == newer) got.push_back(r);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(key(got[i]), key(expected[i]));
    }
}

TEST_F(PriceEffectDays, NotEnoughCompleteDays) {
    for (int d = 1; d <= 6; ++d) Snapshot(d, d <= 3 ? 0.0 : 5.0);  // from price 0
    Snapshot(7, 9.0, "blocked");                                   // not complete: no change to it
    Sold(1, 3);
    Sold(2, 3);
    Sold(4, 1);
    Sold(5, 1, false);  // a day not complete does not count
    ReportStore store(f.Db());
    const auto rows = PriceEffects(store, "日店", std::nullopt, 7);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].pricePct);  // the old price is 0
    EXPECT_EQ(rows[0].daysBefore, 2);
    EXPECT_EQ(rows[0].daysAfter, 0);  // day 4 lies between (3 .. 4); day 5 is not complete
    EXPECT_FALSE(rows[0].unitsPerDayAfter);
    EXPECT_FALSE(rows[0].enoughData);
    EXPECT_FALSE(rows[0].unitsPct);
}

TEST_F(PriceEffectDays, WithoutItemSalesRowsAChangeHasNoDays) {
    Snapshot(1, 10.0);
    Snapshot(2, 11.0);
    f.AddItem("D2", "A", {.price = 50});  // stored twice: the first row's price counts
    ReportStore store(f.Db());
    const auto rows = PriceEffects(store, "日店", std::nullopt, 7);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].priceNew, 11.0);
    EXPECT_EQ(rows[0].daysBefore, 0);
    EXPECT_FALSE(rows[0].unitsPerDayBefore);
    EXPECT_FALSE(rows[0].enoughData);
}

}  // namespace
}  // namespace vekt::testing
