#pragma once

#include <string>
#include <unordered_map>

#include "report/SnapshotDiff.h"

namespace vekt {

// Which side of a comparison a ranking is of.
enum class RankedSide { Older, Newer };

// The places (1 = most revenue) of the items of one side of a comparison,
// by revenue = price x 30-day sales, for the items whose two figures were
// read on that side; ties go to the lower ItemID. Only the first `top`
// places are kept. The overview's best-seller list ranks the same way; this
// is the one place the alert rules ask.
std::unordered_map<std::string, int> RevenueRanks(const SnapshotDiff& diff, RankedSide side,
                                                  int top);

}  // namespace vekt
