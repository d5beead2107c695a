/*
 * Turns the figures of a built weekly report into the Chinese phrases shown beside or in place of
 * its numbers. The functions keep no state and depend only on their arguments, so they can be
 * called in any order. The optionals steer the wording: an absent value selects "-" or a reason,
 * which is why callers hand them on unfilled.
 */
#include "export/WeeklyWording.h"

#include <cmath>
#include <cstdio>

#include "harvest/RunTally.h"

namespace vekt {

namespace {

std::optional<double> AsNumber(const std::optional<std::int64_t>& value) {
    if (!value) return std::nullopt;
    return static_cast<double>(*value);
}

}  // namespace

std::string SnapshotTime(const std::string& added) {
    // A text shorter than 19 characters comes back whole; a longer one loses what follows the
    // seconds.
    return added.substr(0, 19);
}

std::string WeeklyTitle(const WeeklySelection& selection) {
    if (selection.kind == WeeklySelection::Kind::Group)
        return "店铺周报：分组“" + selection.name + "”";
    return "店铺周报：" + selection.name;
}

std::string WeeklySpan(const std::vector<ReportWeek>& weeks) {
    if (weeks.empty()) return {};
    return "最近" + std::to_string(weeks.size()) + "周（" + weeks.front().monday + " 至 " +
           weeks.back().sunday + "）";
}

std::string WeekLabel(const ReportWeek& week) {
    // Drops "YYYY-" from both days. substr throws on a text shorter than five characters, so the
    // week must hold full dates, as those from WeeksEndingAt do.
    return week.monday.substr(5) + "～" + week.sunday.substr(5);
}

std::string LastRunWords(const OverviewRow& row) {
    if (!row.status) return "没有读取记录";
    RunCounts counts;
    counts.failed = row.itemsNotRead.value_or(0);
    std::string words = RunStateText(*row.status, counts);
    // The note is added only for a run that did not complete; a complete run shows its state
    // alone.
    if (*row.status != RunStatus::Complete && !row.statusNote.empty())
        words += "（" + row.statusNote + "）";
    return words;
}

std::string NotReadWords(const NotReadShare& share) {
    if (!share.listed) return "-（没有读取记录）";
    if (!share.share) return "-（这次读取没有列出宝贝）";
    // NotReadShareOf sets notRead and listed together, so a present share guarantees both. 5 of
    // 156 gives 3.21.
    return FigureWords(share.share, true) + "%（" + std::to_string(*share.notRead) + " / " +
           std::to_string(*share.listed) + " 个宝贝未读到）";
}

std::string WeekNote(const WeeklyPoint& point) {
    if (!point.figures) return point.incompleteOnly ? "本周只有未完成的读取" : "本周没有快照";
    std::string note;
    if (point.figures->itemsLeftOut > 0)
        note = std::to_string(point.figures->itemsLeftOut) + "个宝贝的销量未读到，未计入";
    return note;
}

std::string NewestSnapshotWords(const WeeklySeller& seller) {
    if (!seller.changes.lastAdded) return "没有完整的快照";
    return SnapshotTime(*seller.changes.lastAdded);
}

std::vector<ChangeLine> WeekChangeLines(const OverviewRow& c) {
    std::vector<ChangeLine> lines = {
        {"宝贝数", AsNumber(c.items)},
        {"新上架", AsNumber(c.newItems)},
        {"已下架", AsNumber(c.removedItems)},
        {"涨价", AsNumber(c.priceUp)},
        {"降价", AsNumber(c.priceDown)},
        {"售罄", AsNumber(c.soldOut)},
        {"30天售", AsNumber(c.sales30d)},
        {"30天售变化", AsNumber(c.sales30dDelta), false, true},
        {"30天销售额", c.revenue30d, true},
        {"销售额变化", c.revenue30dDelta, true, true},
        {"两次间成交（件）", AsNumber(c.unitsBetween)},
        {"两次间成交额", c.amountBetween, true},
        {"前10%宝贝占销售额（%）", c.top10Share, true},
    };
    if (c.itemsLeftOut > 0) {
        // Notes are matched by how a label begins, so renaming a label can lose its note. "30天"
        // and "销售额" catch the sales and revenue lines with their changes; the top 10% line has
        // "销售额" only inside its label and stays without one.
        const std::string leftOut = std::to_string(c.itemsLeftOut) + "个宝贝的销量未读到，未计入";
        for (ChangeLine& line : lines)
            if (line.label.rfind("30天", 0) == 0 || line.label.rfind("销售额", 0) == 0)
                line.note = leftOut;
    }
    // Only an explicit false marks the figures as a lower bound; an unset flag adds nothing.
    if (c.betweenComplete && !*c.betweenComplete)
        for (ChangeLine& line : lines)
            if (line.label.rfind("两次间", 0) == 0) line.note = "至少（部分成交记录未读全）";
    return lines;
}

std::string ChangesBasis(const OverviewRow& c) {
    if (!c.lastAdded) return "没有完整的快照，无法对比";
    if (!c.prevAdded)
        return "只有一次完整的快照（" + SnapshotTime(*c.lastAdded) + "），变化无法计算";
    return SnapshotTime(*c.prevAdded) + " → " + SnapshotTime(*c.lastAdded);
}

std::string FigureWords(const std::optional<double>& value, bool money, bool signedChange) {
    if (!value || !std::isfinite(*value)) return "-";
    char buf[64];
    // Only the plus is added by hand, since printf writes the minus itself: 12.5 as signed money
    // gives "+12.50", -3 as a count gives "-3".
    const char* sign = signedChange && *value > 0 ? "+" : "";
    if (money)
        std::snprintf(buf, sizeof buf, "%s%.2f", sign, *value);
    else
        std::snprintf(buf, sizeof buf, "%s%.0f", sign, *value);
    return buf;
}

}  // namespace vekt
