#pragma once

#include <string>
#include <vector>

#include "export/WeeklyReport.h"

namespace vekt {

// Saves the weekly report as an .xlsx workbook at `target` (through a
// temporary file beside it: SaveThroughTemp): one sheet per seller, named
// after it, with its last run, its weekly figures (a week without a snapshot
// leaves its figure cells empty, so the chart shows a gap, never 0), one
// native chart of them (30-day revenue as columns, 30-day sales as a line on
// a second axis), the last week's changes and its top 10 items. A report
// without sellers has one sheet that says so. Throws SaveError.
void WriteWeeklyXlsx(const WeeklyReport& report, const std::string& target);

// The sheet names of the sellers: what a sheet name may not hold replaced,
// at most 31 characters, each distinct (a number appended).
std::vector<std::string> WeeklySheetNames(const std::vector<std::string>& sellers);

}  // namespace vekt
