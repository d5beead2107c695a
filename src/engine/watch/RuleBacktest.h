#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/ReportTable.h"
#include "watch/AlertRules.h"

namespace vekt {

class Database;

// What the alert rules would have raised over the stored snapshots.
struct BacktestResult {
    // Oldest first; each alert's time is its snapshot's AddTime (stored text).
    std::vector<RuleMatch> matches;
    std::int64_t sellers = 0;      // watched sellers looked at
    std::int64_t comparisons = 0;  // snapshot pairs compared
    std::int64_t heldBack = 0;     // matches a cooldown held back
};

// Runs the enabled rules over every watched seller's snapshots made at or
// after `since` (stored text; empty for all), as the watched runs would have:
// each complete snapshot against the seller's previous complete one, each
// run that ended blocked, incomplete or with items not read for run_problem,
// the rules of the entry and the general ones, its group, and each rule's
// cooldown counted from the snapshots' times (alerts already in the log do
// not count: the rules are being tried, not repeated). A seller watched by
// two entries counts once, by the first. Throws StoreError.
// A database without a watch list gives an empty result.
BacktestResult BacktestRules(Database& db, const std::string& since);

// The report of a backtest (vekt-report rules --backtest): one row per alert
// that would have been raised, oldest first.
ReportTable BacktestTable(const BacktestResult& result);

}  // namespace vekt
