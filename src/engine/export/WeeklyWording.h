#pragma once

#include <optional>
#include <string>
#include <vector>

#include "export/WeeklyReport.h"

namespace vekt {

// The words both forms of the weekly report show, so that the workbook and
// the page say the same thing. A figure that is missing or was not read is
// "-" with its reason beside it, never 0.

// "店铺周报：云裳小铺" or "店铺周报：分组“女装”".
std::string WeeklyTitle(const WeeklySelection& selection);
// "最近8周（2026-10-26 至 2026-12-20）".
std::string WeeklySpan(const std::vector<ReportWeek>& weeks);
// A stored AddTime to the second ("2026-12-16 09:30:05"): two harvests of
// one morning may be minutes apart.
std::string SnapshotTime(const std::string& added);
// "12-14～12-20".
std::string WeekLabel(const ReportWeek& week);
// The last run's state: "完整", "被拦截（连续被拦截）", "没有读取记录".
std::string LastRunWords(const OverviewRow& row);
// "3.21%（5 / 156 个宝贝未读到）"; "-（…）" when no share can be given.
std::string NotReadWords(const NotReadShare& share);
// What a week's row says beside its figures: no snapshot, only incomplete
// runs, figures left out.
std::string WeekNote(const WeeklyPoint& point);
// The seller's newest snapshot, or why there is none.
std::string NewestSnapshotWords(const WeeklySeller& seller);

// One line of the last week's changes: its label, its value (none: missing)
// and whether it is money.
struct ChangeLine {
    std::string label;
    std::optional<double> value;
    bool money = false;
    bool signedChange = false;  // shown with + or -
    std::string note{};         // beside the value: a lower bound, figures left out
};
std::vector<ChangeLine> WeekChangeLines(const OverviewRow& changes);
// Which snapshots the changes compare ("2026-12-13 09:30 → 2026-12-16 09:30"),
// or why nothing is compared.
std::string ChangesBasis(const OverviewRow& changes);

// A value for people: whole numbers plain, money and shares with two
// decimals, "+"/"-" for a change; "-" for none.
std::string FigureWords(const std::optional<double>& value, bool money, bool signedChange = false);

}  // namespace vekt
