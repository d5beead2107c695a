#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "report/SnapshotDiff.h"

namespace vekt {

// What sold between two harvests when the newer snapshot's deal records were
// thinned: the sums come from ItemSales, per item of the newer snapshot.
//
// The newer harvest's records ran from its read back to some point; the
// sums before thinning were its records dated after the older harvest's
// AddTime. From the day rows (`days`: the seller's rows from the older
// harvest's day to the day after the newer run ended, LastDayRead, and the
// newer snapshot's own rows after that) they are
//  - the rows of the days that lie wholly between the two harvest days
//    (complete ones hold all of a day's sales, others some of them), and
//  - the newer snapshot's own rows of its harvest day and after (what it had
//    read then; a later snapshot's row for those days holds more).
// The sums are exact when the newer list reached the older AddTime (it was
// read whole, per the run's limit, the item's record count and its issues;
// or the item still holds a row of the newer snapshot for a day before the
// older harvest's day), and nothing is left out: no sale on the older
// harvest's day (that day is cut by the AddTime and its row cannot be
// split), every whole day between is complete (a day without a row sold
// nothing), and the newer harvest's days hold its own rows. Otherwise they
// are a lower bound.
std::unordered_map<std::string, DealSplit> BetweenFromDailySales(
    const DiffSide& older, const DiffSide& newer, const std::vector<DaySalesRow>& days,
    const std::unordered_set<std::string>& reachedBefore);

// The last day whose rows other snapshots may share with the newer one: the
// day after its run ended ("YYYY-MM-DD"), since a marketplace's clock or time
// zone may date a record up to a day ahead of the local one. Its own rows of
// later days count too.
std::string LastDayRead(const StoredSnapshot& newer);

}  // namespace vekt
