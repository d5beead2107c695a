// The alert rules over a comparison: each kind against the rows that should
// and should not raise it, thresholds, and rules that cannot be stored.

#include <gtest/gtest.h>

#include <cmath>

#include "report/ReportFixture.h"
#include "store/WatchStore.h"
#include "watch/AlertCooldown.h"
#include "watch/AlertRules.h"
#include "watch/RuleBacktest.h"

namespace vekt::testing {
namespace {

DiffRow Compared(double oldPrice, double newPrice) {
    DiffRow row;
    row.itemId = "1";
    row.title = "羽绒服";
    row.change = oldPrice == newPrice ? DiffChange::Same : DiffChange::Changed;
    row.priceOld = oldPrice;
    row.priceNew = newPrice;
    row.priceDelta = newPrice - oldPrice;
    if (oldPrice != 0) row.pricePct = std::round((newPrice - oldPrice) / oldPrice * 10000) / 100;
    row.stockOld = row.stockNew = 5;
    row.stockDelta = 0;
    row.sales30dOld = row.sales30dNew = 10;
    row.sales30dDelta = 0;
    return row;
}

DiffRow Stock(std::int64_t before, std::int64_t after) {
    DiffRow row = Compared(10, 10);
    row.stockOld = before;
    row.stockNew = after;
    row.stockDelta = after - before;
    return row;
}

DiffRow Sales(std::int64_t before, std::int64_t after) {
    DiffRow row = Compared(10, 10);
    row.sales30dOld = before;
    row.sales30dNew = after;
    row.sales30dDelta = after - before;
    return row;
}

DiffRow WithChange(DiffRow row, DiffChange change) {
    row.change = change;
    return row;
}

DiffRow NewItem() {
    DiffRow row;
    row.itemId = "1";
    row.title = "卫衣";
    row.change = DiffChange::New;
    row.priceNew = 99;
    row.stockNew = 0;
    return row;
}

DiffRow RemovedItem() {
    DiffRow row;
    row.itemId = "1";
    row.title = "T恤";
    row.change = DiffChange::Removed;
    row.priceOld = 39;
    row.stockOld = 3;
    return row;
}

AlertRuleRow Rule(const char* kind, double threshold = 0) {
    AlertRuleRow rule;
    rule.kind = kind;
    rule.threshold = threshold;
    return rule;
}

AlertRuleRow WithMinBase(AlertRuleRow rule, double minBase) {
    rule.minBase = minBase;
    return rule;
}

AlertRuleRow WithMinChange(AlertRuleRow rule, double minChange) {
    rule.minChange = minChange;
    return rule;
}

std::vector<AlertLogRow> Alerts(const DiffRow& row, const std::vector<AlertRuleRow>& rules) {
    SnapshotDiff diff;
    diff.summary.oldSid = "old";
    diff.summary.newSid = "new";
    diff.rows.push_back(row);
    return EvaluateRules(diff, rules, "青柠阁13");
}

TEST(AlertRules, EachKindRaisesOnItsRowsOnly) {
    DiffRow partialStock = Stock(4, 0);
    partialStock.stockDelta.reset();  // the stock of the new side is a default
    DiffRow unread = WithChange(Compared(100, 50), DiffChange::Unread);
    struct Case {
        const char* name;
        DiffRow row;
        AlertRuleRow rule;
        bool raises;
        const char* oldValue = "";
        const char* newValue = "";
    };
    const Case cases[] = {
        {"drop past threshold", Compared(100, 90), Rule("price_drop", 5), true, "100.00", "90.00"},
        {"drop at threshold", Compared(100, 95), Rule("price_drop", 5), true, "100.00", "95.00"},
        {"drop below threshold", Compared(100, 96), Rule("price_drop", 5), false},
        {"drop, threshold 0", Compared(100, 99.99), Rule("price_drop"), true, "100.00", "99.99"},
        {"a rise is no drop", Compared(100, 120), Rule("price_drop"), false},
        {"drop from price 0", Compared(0, 0), Rule("price_drop"), false},
        {"rise past threshold", Compared(50, 60), Rule("price_rise", 10), true, "50.00", "60.00"},
        {"rise below threshold", Compared(50, 54), Rule("price_rise", 10), false},
        {"rise from price 0", Compared(0, 10), Rule("price_rise"), false},
        {"same price", Compared(50, 50), Rule("price_rise"), false},
        {"unread drop", unread, Rule("price_drop"), false},
        {"new item", NewItem(), Rule("new_item"), true, "", "99.00"},
        {"changed is not new", Compared(1, 2), Rule("new_item"), false},
        {"removed item", RemovedItem(), Rule("removed_item"), true, "39.00", ""},
        {"unread is not removed", WithChange(RemovedItem(), DiffChange::Unread),
         Rule("removed_item"), false},
        {"sold out", Stock(4, 0), Rule("sold_out"), true, "4", "0"},
        {"was already 0", Stock(0, 0), Rule("sold_out"), false},
        {"stock fell, not to 0", Stock(4, 1), Rule("sold_out"), false},
        {"stock a default", partialStock, Rule("sold_out"), false},
        {"new item without stock", NewItem(), Rule("sold_out"), false},
        {"sales doubled", Sales(10, 20), Rule("sales_jump", 100), true, "10", "20"},
        {"sales grew too little", Sales(10, 19), Rule("sales_jump", 100), false},
        {"sales from 0, no least base", Sales(0, 3), Rule("sales_jump", 500), false},
        {"sales from 0, least base 0", Sales(0, 3), WithMinBase(Rule("sales_jump", 500), 0), true,
         "0", "3"},
        {"sales below the least base", Sales(4, 40), WithMinBase(Rule("sales_jump", 100), 5),
         false},
        {"sales at the least base", Sales(5, 40), WithMinBase(Rule("sales_jump", 100), 5), true,
         "5", "40"},
        {"price fell below", Compared(25, 19), Rule("price_below", 20), true, "25.00", "19.00"},
        {"price from the mark to below", Compared(20, 19.99), Rule("price_below", 20), true,
         "20.00", "19.99"},
        {"price was already below", Compared(19, 18), Rule("price_below", 20), false},
        {"price fell to the mark", Compared(25, 20), Rule("price_below", 20), false},
        {"unread price below", WithChange(Compared(25, 10), DiffChange::Unread),
         Rule("price_below", 20), false},
        {"drop too small in yuan", Compared(10, 9.5), WithMinChange(Rule("price_drop", 1), 1),
         false},
        {"drop large enough in yuan", Compared(10, 9), WithMinChange(Rule("price_drop", 1), 1),
         true, "10.00", "9.00"},
        {"below, too small in yuan", Compared(20.2, 19.9),
         WithMinChange(Rule("price_below", 20), 1), false},
        {"rise too small in yuan", Compared(10, 10.5), WithMinChange(Rule("price_rise"), 1), false},
        {"stock fell below", Stock(12, 5), Rule("stock_below", 10), true, "12", "5"},
        {"stock was already below", Stock(8, 5), Rule("stock_below", 10), false},
        {"stock a default, below", partialStock, Rule("stock_below", 10), false},
        {"sold out is below too", Stock(10, 0), Rule("stock_below", 10), true, "10", "0"},
        {"sales fell", Sales(10, 2), Rule("sales_jump"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<AlertLogRow> alerts = Alerts(c.row, {c.rule});
        ASSERT_EQ(alerts.size(), c.raises ? 1u : 0u);
        if (!c.raises) continue;
        const AlertLogRow& a = alerts[0];
        EXPECT_EQ(a.kind, c.rule.kind);
        EXPECT_EQ(a.sid, "new");
        EXPECT_EQ(a.oldSid, "old");
        EXPECT_EQ(a.seller, "青柠阁13");
        EXPECT_EQ(a.itemId, "1");
        EXPECT_EQ(a.oldValue, c.oldValue);
        EXPECT_EQ(a.newValue, c.newValue);
        EXPECT_NE(a.text.find("青柠阁13"), std::string::npos) << a.text;
        EXPECT_NE(a.text.find(c.row.title), std::string::npos) << a.text;
    }
}

TEST(AlertRules, SeveralRulesOfOneKindGiveOneAlertByTheLowestThreshold) {
    AlertRuleRow off = Rule("price_drop", 0);
    off.enabled = false;
    const std::vector<AlertRuleRow> rules = {Rule("price_drop", 20), Rule("price_drop", 8), off,
                                             Rule("new_item"), Rule("no_such_kind")};
    EXPECT_EQ(Alerts(Compared(100, 90), rules).size(), 1u);
    EXPECT_TRUE(Alerts(Compared(100, 95), rules).empty());  // the disabled 0 does not count

    // Rows come out in the comparison's order, with every kind that holds.
    SnapshotDiff diff;
    diff.rows = {Compared(100, 50), NewItem(), Stock(1, 0)};
    diff.rows[2].itemId = "3";
    const auto alerts =
        EvaluateRules(diff, {Rule("sold_out"), Rule("price_drop", 10), Rule("new_item")}, "s");
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts[0].kind, "price_drop");
    EXPECT_EQ(alerts[1].kind, "new_item");
    EXPECT_EQ(alerts[2].kind, "sold_out");
}

TEST(AlertRules, RulesThatCannotBeStoredSayWhy) {
    struct Case {
        AlertRuleRow rule;
        bool ok;
    };
    const Case cases[] = {
        {Rule("price_drop", 5), true},
        {Rule("sales_jump", 0), true},
        {Rule("new_item"), true},
        {Rule("new_item", 5), false},
        {Rule("price_drop", -1), false},
        {Rule("price_drop", NAN), false},
        {Rule("PRICE_DROP"), false},
        {Rule(""), false},
        {Rule("price_below", 9.9), true},
        {Rule("price_below"), false},
        {Rule("stock_below", 3), true},
        {Rule("stock_below", 0), false},
        {Rule("new_bestseller", 10), true},
        {Rule("new_bestseller", 2.5), false},
        {Rule("new_bestseller"), false},
        {Rule("run_problem"), true},
        {Rule("run_problem", 1), false},
        {WithMinChange(Rule("price_drop", 5), 2), true},
        {WithMinChange(Rule("sold_out"), 2), false},
        {WithMinChange(Rule("price_drop"), -1), false},
        {WithMinBase(Rule("sales_jump", 50), 0), true},
        {WithMinBase(Rule("new_item"), 3), false},
        {WithMinBase(Rule("sales_jump", 50), NAN), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule.kind + " " + std::to_string(c.rule.threshold));
        EXPECT_EQ(CheckRule(c.rule).empty(), c.ok) << CheckRule(c.rule);
    }
    AlertRuleRow cooling = Rule("price_drop", 5);
    for (const double hours : {-1.0, double(NAN), 9000.0}) {
        cooling.cooldownHours = hours;
        EXPECT_FALSE(CheckRule(cooling).empty()) << hours;
    }
    AlertRuleRow itemProblem = Rule("run_problem");
    itemProblem.itemId = "1";
    EXPECT_FALSE(CheckRule(itemProblem).empty());
}

TEST(AlertRules, ItemAndGroupFiltersChooseTheRulesThatHold) {
    SnapshotDiff diff;
    diff.rows = {Compared(100, 50), Compared(100, 50)};
    diff.rows[1].itemId = "2";
    AlertRuleRow one = Rule("price_drop", 10);
    one.id = 1;
    one.itemId = "2";
    one.channel = "ops";
    AlertRuleRow clientA = Rule("price_drop", 10);
    clientA.id = 2;
    clientA.groupName = "客户甲";
    struct Case {
        const char* group;
        std::vector<AlertRuleRow> rules;
        std::vector<std::pair<std::int64_t, std::string>> matches;  // rule, item
    };
    const Case cases[] = {
        {"", {one}, {{1, "2"}}},
        {"", {clientA}, {}},
        {"客户甲", {clientA}, {{2, "1"}, {2, "2"}}},
        {"客户乙", {one, clientA}, {{1, "2"}}},
        {"客户甲", {one, clientA}, {{2, "1"}, {1, "2"}, {2, "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        const std::vector<RuleMatch> matches = MatchRules(diff, c.rules, {"s", c.group});
        ASSERT_EQ(matches.size(), c.matches.size());
        for (std::size_t i = 0; i < matches.size(); ++i) {
            EXPECT_EQ(matches[i].ruleId, c.matches[i].first);
            EXPECT_EQ(matches[i].alert.itemId, c.matches[i].second);
            EXPECT_EQ(matches[i].channel, matches[i].ruleId == 1 ? "ops" : "");
        }
        // Two rules of a kind on one item still make one logged alert.
        EXPECT_LE(OneAlertPerKindAndItem(matches).size(), 2u);
    }
}

// A stored row of one side, its 30-day revenue as the harvest stores it.
TItem Side(const char* id, double price, std::int64_t sales) {
    TItem item;
    item.ItemID = id;
    item.Price = price;
    item.SellCount = sales;
    item.SellAmount = price * static_cast<double>(sales);
    return item;
}

DiffRow Ranked(const char* id, double price, std::int64_t oldSales, std::int64_t newSales) {
    DiffRow row = Sales(oldSales, newSales);
    row.itemId = id;
    row.priceOld = row.priceNew = price;
    row.older = Side(id, price, oldSales);
    row.newer = Side(id, price, newSales);
    return row;
}

TEST(AlertRules, NewBestsellerIsAnItemEnteringTheTopByRevenue) {
    SnapshotDiff diff;
    diff.rows = {Ranked("a", 10, 100, 100),  // 1000 → 1000: stays first
                 Ranked("b", 10, 50, 10),    // 500 → 100: drops out
                 Ranked("c", 5, 20, 90),     // 100 → 450: enters second
                 Ranked("d", 1, 10, 300),    // 10 → 300: fourth, outside the top 3
                 Ranked("g", 10, 20, 0)};    // 200 → 0: was third
    DiffRow fresh = NewItem();
    fresh.itemId = "e";
    fresh.sales30dNew = 1000;  // 99 000: a new item enters first
    fresh.newer = Side("e", 99, 1000);
    diff.rows.push_back(fresh);
    DiffRow unreadBefore = Ranked("f", 1, 0, 80);
    unreadBefore.sales30dOld.reset();  // older figure not read: no proof it entered
    unreadBefore.olderDefaults.Add(ItemFigure::Sales30d);
    diff.rows.push_back(unreadBefore);
    const auto matches = MatchRules(diff, {Rule("new_bestseller", 3)}, {"s", ""});
    std::vector<std::string> entered;
    for (const RuleMatch& m : matches) entered.push_back(m.alert.itemId + "#" + m.alert.newValue);
    EXPECT_EQ(entered, (std::vector<std::string>{"c#3", "e#1"}));
}

TEST(AlertRules, RunProblemIsABlockedIncompleteOrFailedRunOrItemsNotRead) {
    struct Case {
        WatchStatus status;
        std::int64_t notRead;
        bool raises;
    };
    const Case cases[] = {
        {WatchStatus::Complete, 0, false}, {WatchStatus::Complete, 3, true},
        {WatchStatus::Blocked, 0, true},   {WatchStatus::Incomplete, 0, true},
        {WatchStatus::Failed, 0, true},    {WatchStatus::Stopped, 0, false},
    };
    AlertRuleRow otherGroup = Rule("run_problem");
    otherGroup.groupName = "客户乙";
    for (const Case& c : cases) {
        SCOPED_TRACE(WatchStatusName(c.status));
        const RunProblemFacts facts{"S2", c.status, c.notRead, ""};
        const auto matches = MatchRunProblem(
            facts, {Rule("run_problem"), Rule("price_drop"), otherGroup}, {"青柠阁13", "客户甲"});
        ASSERT_EQ(matches.size(), c.raises ? 1u : 0u);
        if (!c.raises) continue;
        EXPECT_EQ(matches[0].alert.kind, "run_problem");
        EXPECT_EQ(matches[0].alert.itemId, "");
        EXPECT_EQ(matches[0].alert.sid, "S2");
        EXPECT_NE(matches[0].alert.text.find("青柠阁13"), std::string::npos);
    }
}

TEST(AlertRules, CooldownHoldsTheSameKindAndItemBackForItsHours) {
    SnapshotDiff diff;
    diff.rows = {Compared(100, 50)};
    AlertRuleRow cooling = Rule("price_drop", 10);
    cooling.cooldownHours = 24;
    AlertRuleRow always = Rule("sold_out");
    const DateTime day0 = 46000;
    AlertCooldown cooldown;
    auto kept = [&](DateTime at, const std::vector<AlertRuleRow>& rules) {
        return cooldown.Apply(MatchRules(diff, rules, {"s", ""}), at).size();
    };
    EXPECT_EQ(kept(day0, {cooling}), 1u);
    EXPECT_EQ(kept(day0 + 0.5, {cooling}), 0u);        // 12 hours later: held back
    EXPECT_EQ(kept(day0 + 23.9 / 24, {cooling}), 0u);  // still within the day
    EXPECT_EQ(kept(day0 + 1, {cooling}), 1u);          // 24 hours: it may alert again
    EXPECT_EQ(kept(day0 + 1.5, {cooling}), 0u);        // counted from the last alert
    // Another item, or a rule with no cooldown, is not held back.
    diff.rows[0].itemId = "9";
    EXPECT_EQ(kept(day0 + 1.5, {cooling}), 1u);
    diff.rows = {Stock(3, 0)};
    EXPECT_EQ(kept(day0 + 1.5, {always}), 1u);
    EXPECT_EQ(kept(day0 + 1.6, {always}), 1u);
}

}  // namespace
// A blocked run's alert counts every listed item it did not store: those the
// block cut and those the run never reached because it ended early.
TEST(RuleBacktest, ARunProblemCountsTheItemsTheRunNeverReached) {
    ReportDb f;
    f.AddShop("S1", "素心阁", "2027-01-04 12:00:00.000");
    f.AddRun("S1", "blocked", 300);
    f.Exec(
        "update RunInfo set ItemsListed=30, ItemsRead=6, ItemsBlocked=6, ItemsStopped=18 "
        "where SID='S1'");
    WatchStore store(f.Db());
    WatchEntry entry;
    entry.shopUrl = "http://shop1.taobao.com/";
    entry.seller = "素心阁";
    store.AddEntry(entry);
    store.AddRule(Rule("run_problem"));
    const BacktestResult result = BacktestRules(f.Db(), "");
    ASSERT_EQ(result.matches.size(), 1u);
    EXPECT_NE(result.matches[0].alert.text.find("24 个宝贝未读到"), std::string::npos)
        << result.matches[0].alert.text;
}

}  // namespace vekt::testing
