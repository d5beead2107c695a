#pragma once

#include <string>
#include <unordered_map>

#include "report/SnapshotDiff.h"

namespace vekt {

// Which side of a comparison a ranking is of.
enum class RankedSide { Older, Newer };

// The places (1 = most revenue) of the items of one side of a comparison, by
// their 30-day revenue, ranked as the best-seller list ranks them
// (RankByRevenue: items whose sales or revenue were not read there have no
// place, tied items share one). Only the places up to `top` are kept. This
// is the one place the alert rules ask.
std::unordered_map<std::string, int> RevenueRanks(const SnapshotDiff& diff, RankedSide side,
                                                  int top);

}  // namespace vekt
