#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vekt {

class ReportStore;

// How an item's daily sales answered a price change.
//
// A change is a price that differs (to the cent) between two consecutive
// complete snapshots of the seller that both hold the item with its price
// read. Somewhere between those two harvests the price moved, so the days
// from the older harvest's day to the newer one's are left out: the K days
// before the older harvest's day, and the K days after the newer harvest's
// day, each stopping short of the item's previous or next change. A day
// counts when its ItemSales row is complete, or when it has no row and a
// complete row of an earlier day comes from a snapshot harvested after it
// (that harvest's record list reached past the day: it sold nothing).
// `enoughData` is false when a side has fewer than 2 such days; `unitsPct`
// is then none, as it is when the units before are 0.
struct PriceEffectRow {
    std::string itemId, title;  // the newer snapshot's title
    std::string oldSid, newSid;
    std::string changedBetween;  // "OLD_ADDED .. NEW_ADDED"
    double priceOld = 0, priceNew = 0;
    std::optional<double> pricePct;                             // none when the old price is 0
    std::optional<double> unitsPerDayBefore, unitsPerDayAfter;  // none without a day
    std::optional<double> unitsPct;
    std::int64_t daysBefore = 0, daysAfter = 0;
    bool enoughData = false;
};

// Harvest times (stored AddTime text) that bound the changes a caller asks
// for: the comparison of two snapshots needs only the changes between them.
struct PriceEffectSpan {
    std::string fromAdded, toAdded;
};

// The seller's price changes (of one item when `itemId` is given), by the
// newer snapshot's harvest time, then by item id. `days` is K (at least 1).
// With a `span`, only the snapshots near it are read (its changes come out
// as without one; changes outside it may be missing or differ, and the
// caller drops them). Store failures throw StoreError.
std::vector<PriceEffectRow> PriceEffects(ReportStore& store, const std::string& seller,
                                         const std::optional<std::string>& itemId, int days = 7,
                                         const std::optional<PriceEffectSpan>& span = std::nullopt);

}  // namespace vekt
