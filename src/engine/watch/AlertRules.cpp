#include "watch/AlertRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <unordered_map>

#include "watch/BestsellerRanks.h"

namespace vekt {

namespace {

struct KindName {
    AlertKind kind;
    const char* name;
};
constexpr KindName kKinds[] = {
    {AlertKind::PriceDrop, "price_drop"},
    {AlertKind::PriceRise, "price_rise"},
    {AlertKind::NewItem, "new_item"},
    {AlertKind::RemovedItem, "removed_item"},
    {AlertKind::SoldOut, "sold_out"},
    {AlertKind::SalesJump, "sales_jump"},
    {AlertKind::PriceBelow, "price_below"},
    {AlertKind::StockBelow, "stock_below"},
    {AlertKind::NewBestseller, "new_bestseller"},
    {AlertKind::RunProblem, "run_problem"},
};

// Two decimals, without the locale and format parsing of printf: a large
// comparison formats tens of thousands of these.
std::string Money(double value) {
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string Percent(double value) {
    return Money(value) + "%";
}

// "青柠阁13 宝贝123「title」", with room for the rest of the alert's text.
std::string ItemLabel(const std::string& seller, const DiffRow& row) {
    std::string label;
    label.reserve(seller.size() + row.itemId.size() + row.title.size() + 96);
    label.append(seller)
        .append(" 宝贝")
        .append(row.itemId)
        .append("「")
        .append(row.title)
        .append("」");
    return label;
}

bool Compared(const DiffRow& row) {
    return row.change == DiffChange::Changed || row.change == DiffChange::Same;
}

// The price moved by at least the rule's MinChange (yuan).
bool MovedEnough(const DiffRow& row, const AlertRuleRow& rule) {
    return std::fabs(*row.priceNew - *row.priceOld) + 1e-9 >= rule.minChange;
}

std::optional<AlertLogRow> PriceAlert(AlertKind kind, const AlertRuleRow& rule, const DiffRow& row,
                                      const std::string& seller) {
    if (!Compared(row) || !row.priceOld || !row.priceNew || !row.pricePct) return std::nullopt;
    if (!MovedEnough(row, rule)) return std::nullopt;
    const double threshold = rule.threshold;
    const bool drop = kind == AlertKind::PriceDrop;
    const double change = drop ? -*row.pricePct : *row.pricePct;
    const bool moved = drop ? *row.priceNew < *row.priceOld : *row.priceNew > *row.priceOld;
    if (!moved || change < threshold) return std::nullopt;
    AlertLogRow a;
    a.oldValue = Money(*row.priceOld);
    a.newValue = Money(*row.priceNew);
    a.text = ItemLabel(seller, row);
    a.text.append(drop ? "降价 " : "涨价 ")
        .append(Percent(std::fabs(*row.pricePct)))
        .append("：")
        .append(a.oldValue)
        .append(" → ")
        .append(a.newValue);
    return a;
}

std::optional<AlertLogRow> SoldOutAlert(const DiffRow& row, const std::string& seller) {
    if (!Compared(row) || !row.stockOld || !row.stockNew || !row.stockDelta) return std::nullopt;
    if (*row.stockOld <= 0 || *row.stockNew != 0) return std::nullopt;
    AlertLogRow a;
    a.oldValue = std::to_string(*row.stockOld);
    a.newValue = "0";
    a.text = ItemLabel(seller, row);
    a.text.append("已售罄（库存 ").append(a.oldValue).append(" → 0）");
    return a;
}

std::optional<AlertLogRow> PriceBelowAlert(const AlertRuleRow& rule, const DiffRow& row,
                                           const std::string& seller) {
    if (!Compared(row) || !row.priceOld || !row.priceNew || !row.priceDelta) return std::nullopt;
    if (*row.priceOld < rule.threshold || *row.priceNew >= rule.threshold) return std::nullopt;
    if (*row.priceOld <= 0 || !MovedEnough(row, rule)) return std::nullopt;
    AlertLogRow a;
    a.oldValue = Money(*row.priceOld);
    a.newValue = Money(*row.priceNew);
    a.text = ItemLabel(seller, row);
    a.text.append("价格低于 ")
        .append(Money(rule.threshold))
        .append("：")
        .append(a.oldValue)
        .append(" → ")
        .append(a.newValue);
    return a;
}

std::optional<AlertLogRow> StockBelowAlert(const AlertRuleRow& rule, const DiffRow& row,
                                           const std::string& seller) {
    if (!Compared(row) || !row.stockOld || !row.stockNew || !row.stockDelta) return std::nullopt;
    const auto old = static_cast<double>(*row.stockOld), now = static_cast<double>(*row.stockNew);
    if (old < rule.threshold || now >= rule.threshold) return std::nullopt;
    AlertLogRow a;
    a.oldValue = std::to_string(*row.stockOld);
    a.newValue = std::to_string(*row.stockNew);
    a.text = ItemLabel(seller, row);
    a.text.append("库存低于 ")
        .append(std::to_string(static_cast<std::int64_t>(std::ceil(rule.threshold))))
        .append("：")
        .append(a.oldValue)
        .append(" → ")
        .append(a.newValue);
    return a;
}

// The older figure a jump counts from: MinBase when the rule gives one, else
// above 0 (a rise from nothing says little: 0 → 1 is no jump).
bool BaseIsEnough(std::int64_t before, const AlertRuleRow& rule) {
    if (!rule.minBase) return before > 0;
    return static_cast<double>(before) >= *rule.minBase;
}

std::optional<AlertLogRow> SalesJumpAlert(const AlertRuleRow& rule, const DiffRow& row,
                                          const std::string& seller) {
    if (!Compared(row) || !row.sales30dOld || !row.sales30dNew || !row.sales30dDelta)
        return std::nullopt;
    const double threshold = rule.threshold;
    const std::int64_t before = *row.sales30dOld, after = *row.sales30dNew;
    if (after <= before || after <= 0 || !BaseIsEnough(before, rule)) return std::nullopt;
    std::string growth = "从 0 起";
    if (before > 0) {
        const double pct =
            static_cast<double>(after - before) * 100.0 / static_cast<double>(before);
        if (pct < threshold) return std::nullopt;
        growth = Percent(pct);
    }
    AlertLogRow a;
    a.oldValue = std::to_string(before);
    a.newValue = std::to_string(after);
    a.text = ItemLabel(seller, row);
    a.text.append("30天销量增长 ")
        .append(growth)
        .append("：")
        .append(a.oldValue)
        .append(" → ")
        .append(a.newValue);
    return a;
}

// The places of the new snapshot's best sellers and the older one's, made
// once per comparison for the largest N a rule asks for.
struct BestsellerPlaces {
    int top = 0;
    std::unordered_map<std::string, int> older, newer;
};

std::optional<AlertLogRow> NewBestsellerAlert(const AlertRuleRow& rule, const DiffRow& row,
                                              const BestsellerPlaces& places,
                                              const std::string& seller) {
    const int top = static_cast<int>(rule.threshold);
    const auto now = places.newer.find(row.itemId);
    if (now == places.newer.end() || now->second > top) return std::nullopt;
    // An item that was not ranked before (new, or a figure not read) enters
    // only when the older side read it: an unread older figure proves nothing.
    if (row.change != DiffChange::New && (!row.priceOld || !row.sales30dOld)) return std::nullopt;
    const auto before = places.older.find(row.itemId);
    if (before != places.older.end() && before->second <= top) return std::nullopt;
    AlertLogRow a;
    if (before != places.older.end()) a.oldValue = std::to_string(before->second);
    a.newValue = std::to_string(now->second);
    a.text = ItemLabel(seller, row);
    a.text.append("进入销售额前 ")
        .append(std::to_string(top))
        .append("（第 ")
        .append(a.newValue)
        .append(" 名）");
    return a;
}

std::optional<AlertLogRow> Evaluate(AlertKind kind, const AlertRuleRow& rule, const DiffRow& row,
                                    const BestsellerPlaces& places, const std::string& seller) {
    switch (kind) {
        case AlertKind::PriceDrop:
        case AlertKind::PriceRise:
            return PriceAlert(kind, rule, row, seller);
        case AlertKind::PriceBelow:
            return PriceBelowAlert(rule, row, seller);
        case AlertKind::NewItem: {
            if (row.change != DiffChange::New) return std::nullopt;
            AlertLogRow a;
            if (row.priceNew) a.newValue = Money(*row.priceNew);
            a.text = seller + " 新上架宝贝" + row.itemId + "「" + row.title + "」" +
                     (row.priceNew ? "，价格 " + a.newValue : "");
            return a;
        }
        case AlertKind::RemovedItem: {
            if (row.change != DiffChange::Removed) return std::nullopt;
            AlertLogRow a;
            if (row.priceOld) a.oldValue = Money(*row.priceOld);
            a.text = ItemLabel(seller, row) + "已下架";
            return a;
        }
        case AlertKind::SoldOut:
            return SoldOutAlert(row, seller);
        case AlertKind::StockBelow:
            return StockBelowAlert(rule, row, seller);
        case AlertKind::SalesJump:
            return SalesJumpAlert(rule, row, seller);
        case AlertKind::NewBestseller:
            return NewBestsellerAlert(rule, row, places, seller);
        case AlertKind::RunProblem:
            break;  // a run's, not an item's (MatchRunProblem)
    }
    return std::nullopt;
}

// A rule that holds for the scope, with its kind parsed once.
struct ActiveRule {
    AlertKind kind;
    const AlertRuleRow* rule;
};

bool InScope(const AlertRuleRow& rule, const RuleScope& scope) {
    return rule.enabled && (rule.groupName.empty() || rule.groupName == scope.groupName);
}

// The scope's rules of item kinds, by kind (enum order) and then rule ID.
std::vector<ActiveRule> ItemRules(const std::vector<AlertRuleRow>& rules, const RuleScope& scope) {
    std::vector<ActiveRule> active;
    for (const AlertRuleRow& rule : rules) {
        const auto kind = ParseAlertKind(rule.kind);
        if (!kind || *kind == AlertKind::RunProblem || !InScope(rule, scope)) continue;
        if (!CheckRule(rule).empty()) continue;  // a row written by hand that no check passed
        active.push_back({*kind, &rule});
    }
    std::stable_sort(active.begin(), active.end(), [](const ActiveRule& a, const ActiveRule& b) {
        if (a.kind != b.kind) return a.kind < b.kind;
        return a.rule->id < b.rule->id;
    });
    return active;
}

BestsellerPlaces PlacesFor(const SnapshotDiff& diff, const std::vector<ActiveRule>& active) {
    BestsellerPlaces places;
    for (const ActiveRule& a : active)
        if (a.kind == AlertKind::NewBestseller)
            places.top = std::max(places.top, static_cast<int>(a.rule->threshold));
    if (places.top == 0) return places;
    places.older = RevenueRanks(diff, RankedSide::Older, places.top);
    places.newer = RevenueRanks(diff, RankedSide::Newer, places.top);
    return places;
}

RuleMatch MatchOf(const AlertRuleRow& rule, AlertKind kind, AlertLogRow alert,
                  const RuleScope& scope) {
    alert.seller = scope.seller;
    alert.kind = AlertKindName(kind);
    RuleMatch match;
    match.ruleId = rule.id;
    match.channel = rule.channel;
    match.cooldownHours = rule.cooldownHours;
    match.alert = std::move(alert);
    return match;
}

const char* ProblemText(const RunProblemFacts& facts) {
    switch (facts.status) {
        case WatchStatus::Blocked:
            return "采集被平台拦截";
        case WatchStatus::Incomplete:
            return "采集未完成";
        case WatchStatus::Failed:
            return "店铺无法读取";
        case WatchStatus::NotRun:
        case WatchStatus::Complete:
        case WatchStatus::Stopped:
            break;
    }
    return "采集完成但有宝贝未读到";
}

}  // namespace

const char* AlertKindName(AlertKind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k.name;
    return "";
}

std::optional<AlertKind> ParseAlertKind(std::string_view name) {
    for (const auto& k : kKinds)
        if (name == k.name) return k.kind;
    return std::nullopt;
}

const std::vector<AlertKind>& AllAlertKinds() {
    static const std::vector<AlertKind> kinds = [] {
        std::vector<AlertKind> all;
        for (const auto& k : kKinds) all.push_back(k.kind);
        return all;
    }();
    return kinds;
}

std::string AlertKindList() {
    std::string list;
    const std::size_t n = std::size(kKinds);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) list += i + 1 == n ? " or " : ", ";
        list += kKinds[i].name;
    }
    return list;
}

ThresholdUnit ThresholdUnitOf(AlertKind kind) {
    switch (kind) {
        case AlertKind::PriceDrop:
        case AlertKind::PriceRise:
        case AlertKind::SalesJump:
            return ThresholdUnit::Percent;
        case AlertKind::PriceBelow:
            return ThresholdUnit::Yuan;
        case AlertKind::StockBelow:
            return ThresholdUnit::Units;
        case AlertKind::NewBestseller:
            return ThresholdUnit::Places;
        case AlertKind::NewItem:
        case AlertKind::RemovedItem:
        case AlertKind::SoldOut:
        case AlertKind::RunProblem:
            break;
    }
    return ThresholdUnit::None;
}

bool KindTakesThreshold(AlertKind kind) {
    return ThresholdUnitOf(kind) != ThresholdUnit::None;
}

bool KindTakesMinChange(AlertKind kind) {
    return kind == AlertKind::PriceDrop || kind == AlertKind::PriceRise ||
           kind == AlertKind::PriceBelow;
}

namespace {

bool BadNumber(double value) {
    return !std::isfinite(value) || value < 0 || value > 1e9;
}

std::string CheckThreshold(AlertKind kind, const AlertRuleRow& rule) {
    if (BadNumber(rule.threshold)) return "the threshold must be a number of 0 or more";
    switch (ThresholdUnitOf(kind)) {
        case ThresholdUnit::None:
            if (rule.threshold != 0) return rule.kind + " takes no threshold";
            break;
        case ThresholdUnit::Percent:
            if (rule.threshold > 1e6) return "the threshold must be a percentage of 0 or more";
            break;
        case ThresholdUnit::Yuan:
            if (rule.threshold <= 0) return rule.kind + " needs a threshold in yuan above 0";
            break;
        case ThresholdUnit::Units:
            if (rule.threshold <= 0) return rule.kind + " needs a threshold in units above 0";
            break;
        case ThresholdUnit::Places:
            if (rule.threshold < 1 || rule.threshold > 10000 ||
                rule.threshold != std::floor(rule.threshold))
                return rule.kind + " needs a threshold of a whole number of places, 1 to 10000";
            break;
    }
    return {};
}

}  // namespace

std::string CheckRule(const AlertRuleRow& rule) {
    const auto kind = ParseAlertKind(rule.kind);
    if (!kind) return "unknown alert kind \"" + rule.kind + "\": " + AlertKindList();
    if (std::string why = CheckThreshold(*kind, rule); !why.empty()) return why;
    if (*kind == AlertKind::RunProblem && !rule.itemId.empty())
        return "run_problem concerns a whole run and takes no item";
    if (BadNumber(rule.minChange)) return "the least change must be a number of yuan of 0 or more";
    if (rule.minChange != 0 && !KindTakesMinChange(*kind))
        return rule.kind + " takes no least change (price_drop, price_rise and price_below do)";
    if (rule.minBase && BadNumber(*rule.minBase))
        return "the least older figure must be a number of 0 or more";
    if (rule.minBase && *kind != AlertKind::SalesJump)
        return rule.kind + " takes no least older figure (sales_jump does)";
    if (BadNumber(rule.cooldownHours) || rule.cooldownHours > 24 * 366)
        return "the cooldown must be a number of hours from 0 to 8784";
    return {};
}

std::vector<RuleMatch> MatchRules(const SnapshotDiff& diff, const std::vector<AlertRuleRow>& rules,
                                  const RuleScope& scope) {
    std::vector<RuleMatch> matches;
    const std::vector<ActiveRule> active = ItemRules(rules, scope);
    if (active.empty()) return matches;
    const BestsellerPlaces places = PlacesFor(diff, active);
    for (const DiffRow& row : diff.rows) {
        if (row.change == DiffChange::Unread) continue;
        for (const ActiveRule& a : active) {
            if (!a.rule->itemId.empty() && a.rule->itemId != row.itemId) continue;
            std::optional<AlertLogRow> alert = Evaluate(a.kind, *a.rule, row, places, scope.seller);
            if (!alert) continue;
            alert->sid = diff.summary.newSid;
            alert->oldSid = diff.summary.oldSid;
            alert->itemId = row.itemId;
            matches.push_back(MatchOf(*a.rule, a.kind, std::move(*alert), scope));
        }
    }
    return matches;
}

bool IsRunProblem(const RunProblemFacts& facts) {
    switch (facts.status) {
        case WatchStatus::Blocked:
        case WatchStatus::Incomplete:
        case WatchStatus::Failed:
            return true;
        case WatchStatus::Complete:
            return facts.itemsNotRead > 0;
        case WatchStatus::NotRun:
        case WatchStatus::Stopped:
            break;  // stopped by the program, not a fault of the monitoring
    }
    return false;
}

std::vector<RuleMatch> MatchRunProblem(const RunProblemFacts& facts,
                                       const std::vector<AlertRuleRow>& rules,
                                       const RuleScope& scope) {
    std::vector<RuleMatch> matches;
    if (!IsRunProblem(facts)) return matches;
    for (const AlertRuleRow& rule : rules) {
        if (ParseAlertKind(rule.kind) != AlertKind::RunProblem || !InScope(rule, scope)) continue;
        AlertLogRow a;
        a.sid = facts.sid;
        a.newValue = WatchStatusName(facts.status);
        a.text = scope.seller + " " + ProblemText(facts);
        if (facts.itemsNotRead > 0)
            a.text += "，" + std::to_string(facts.itemsNotRead) + " 个宝贝未读到";
        if (!facts.problem.empty()) a.text += "：" + facts.problem;
        matches.push_back(MatchOf(rule, AlertKind::RunProblem, std::move(a), scope));
    }
    return matches;
}

std::vector<AlertLogRow> OneAlertPerKindAndItem(const std::vector<RuleMatch>& matches) {
    std::vector<AlertLogRow> alerts;
    std::set<std::pair<std::string, std::string>> seen;
    for (const RuleMatch& m : matches)
        if (seen.emplace(m.alert.kind, m.alert.itemId).second) alerts.push_back(m.alert);
    return alerts;
}

std::vector<AlertLogRow> EvaluateRules(const SnapshotDiff& diff,
                                       const std::vector<AlertRuleRow>& rules,
                                       const std::string& seller) {
    return OneAlertPerKindAndItem(MatchRules(diff, rules, RuleScope{seller, {}}));
}

}  // namespace vekt
