#include "watch/AlertRules.h"

#include <charconv>
#include <cmath>
#include <map>

namespace vekt {

namespace {

struct KindName {
    AlertKind kind;
    const char* name;
};
constexpr KindName kKinds[] = {
    {AlertKind::PriceDrop, "price_drop"}, {AlertKind::PriceRise, "price_rise"},
    {AlertKind::NewItem, "new_item"},     {AlertKind::RemovedItem, "removed_item"},
    {AlertKind::SoldOut, "sold_out"},     {AlertKind::SalesJump, "sales_jump"},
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

// The lowest threshold asked for per kind: an item raises an alert of a kind
// when any rule of that kind holds for it.
std::map<AlertKind, double> ThresholdsByKind(const std::vector<AlertRuleRow>& rules) {
    std::map<AlertKind, double> lowest;
    for (const AlertRuleRow& rule : rules) {
        if (!rule.enabled) continue;
        const auto kind = ParseAlertKind(rule.kind);
        if (!kind) continue;
        const double threshold = std::isfinite(rule.threshold) ? std::max(0.0, rule.threshold) : 0;
        auto [it, added] = lowest.emplace(*kind, threshold);
        if (!added) it->second = std::min(it->second, threshold);
    }
    return lowest;
}

bool Compared(const DiffRow& row) {
    return row.change == DiffChange::Changed || row.change == DiffChange::Same;
}

std::optional<AlertLogRow> PriceAlert(AlertKind kind, double threshold, const DiffRow& row,
                                      const std::string& seller) {
    if (!Compared(row) || !row.priceOld || !row.priceNew || !row.pricePct) return std::nullopt;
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

std::optional<AlertLogRow> SalesJumpAlert(double threshold, const DiffRow& row,
                                          const std::string& seller) {
    if (!Compared(row) || !row.sales30dOld || !row.sales30dNew || !row.sales30dDelta)
        return std::nullopt;
    const std::int64_t before = *row.sales30dOld, after = *row.sales30dNew;
    if (after <= before || after <= 0) return std::nullopt;
    std::string growth = "从 0 起";
    if (before > 0) {
        const double pct = (after - before) * 100.0 / before;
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

std::optional<AlertLogRow> Evaluate(AlertKind kind, double threshold, const DiffRow& row,
                                    const std::string& seller) {
    switch (kind) {
        case AlertKind::PriceDrop:
        case AlertKind::PriceRise:
            return PriceAlert(kind, threshold, row, seller);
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
        case AlertKind::SalesJump:
            return SalesJumpAlert(threshold, row, seller);
    }
    return std::nullopt;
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

bool KindTakesThreshold(AlertKind kind) {
    return kind == AlertKind::PriceDrop || kind == AlertKind::PriceRise ||
           kind == AlertKind::SalesJump;
}

std::string CheckRule(const AlertRuleRow& rule) {
    const auto kind = ParseAlertKind(rule.kind);
    if (!kind)
        return "unknown alert kind \"" + rule.kind +
               "\": price_drop, price_rise, new_item, removed_item, sold_out or sales_jump";
    if (!std::isfinite(rule.threshold) || rule.threshold < 0 || rule.threshold > 1e6)
        return "the threshold must be a percentage of 0 or more";
    if (!KindTakesThreshold(*kind) && rule.threshold != 0)
        return std::string(rule.kind) + " takes no threshold";
    return {};
}

std::vector<AlertLogRow> EvaluateRules(const SnapshotDiff& diff,
                                       const std::vector<AlertRuleRow>& rules,
                                       const std::string& seller) {
    std::vector<AlertLogRow> alerts;
    const std::map<AlertKind, double> byKind = ThresholdsByKind(rules);
    if (byKind.empty()) return alerts;
    const std::vector<std::pair<AlertKind, double>> kinds(byKind.begin(), byKind.end());
    for (const DiffRow& row : diff.rows) {
        if (row.change == DiffChange::Unread) continue;
        for (const auto& [kind, threshold] : kinds) {
            std::optional<AlertLogRow> alert = Evaluate(kind, threshold, row, seller);
            if (!alert) continue;
            alert->sid = diff.summary.newSid;
            alert->oldSid = diff.summary.oldSid;
            alert->seller = seller;
            alert->itemId = row.itemId;
            alert->kind = AlertKindName(kind);
            alerts.push_back(std::move(*alert));
        }
    }
    return alerts;
}

}  // namespace vekt
