// The alert rules over a comparison: each kind against the rows that should
// and should not raise it, thresholds, and rules that cannot be stored.

#include <gtest/gtest.h>

#include <cmath>

#include "watch/AlertRules.h"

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
        {"sales from 0", Sales(0, 3), Rule("sales_jump", 500), true, "0", "3"},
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
        {Rule("price_drop", 5), true},   {Rule("sales_jump", 0), true},
        {Rule("new_item"), true},        {Rule("new_item", 5), false},
        {Rule("price_drop", -1), false}, {Rule("price_drop", NAN), false},
        {Rule("PRICE_DROP"), false},     {Rule(""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule.kind + " " + std::to_string(c.rule.threshold));
        EXPECT_EQ(CheckRule(c.rule).empty(), c.ok) << CheckRule(c.rule);
    }
}

}  // namespace
}  // namespace vekt::testing
