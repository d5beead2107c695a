#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "report/ItemDefaults.h"
#include "report/SnapshotDiff.h"
#include "store/ReportStore.h"

namespace vekt {

// A snapshot's items by their 30-day revenue (SellAmount), with each item's
// share of the shop's revenue and its class:
//  - items are the lowest-ID row of each ItemID; an item whose sales or sales
//    amount a `partial` issue names as not read has no rank, share or class
//    (it comes last, its figures none) and is left out of the revenue;
//  - equal revenues share a rank (1, 2, 2, 4) and keep their stored order;
//  - share = revenue / shop revenue × 100 and cumulative_share the running
//    sum in rank order, two decimals; both none when the shop's revenue is 0;
//  - class A while the items before this one make less than 70% (the item
//    that crosses 70% is still A, so one item alone is A), B below 90%, C the
//    rest; tied items take the class of the first of them; none when the
//    shop's revenue is 0.
enum class SalesClass { A, B, C };

// "A", "B", "C".
const char* SalesClassName(SalesClass salesClass);

struct BestSellerRow {
    std::optional<std::int64_t> rank;  // none: sales not read
    std::string itemId, title;
    std::optional<double> price;
    std::optional<std::int64_t> sales30d;
    std::optional<double> salesAmount;
    std::optional<double> share, cumulativeShare;  // percent, two decimals
    std::optional<SalesClass> salesClass;
    std::optional<std::int64_t> rankPrev;  // in the previous complete snapshot
};

struct BestSellerList {
    StoredSnapshot snapshot;
    std::optional<std::string> prevSid;  // the seller's previous complete snapshot
    std::vector<BestSellerRow> rows;     // by rank, then the items not ranked
    double revenue = 0;                  // of the ranked items
    std::int64_t itemsNotRanked = 0;     // sales not read
    // The cumulative share at the item that ends the top 10% of the ranked
    // items (at least one item); none without revenue.
    std::optional<double> top10Share;
};

// The ranking of a snapshot's distinct items given by their sales amount
// (none: not read), in stored order: the pure part of BestSellers.
struct RankedRevenue {
    std::optional<std::int64_t> rank;
    std::optional<double> share, cumulativeShare;
    std::optional<SalesClass> salesClass;
};
struct RevenueRanking {
    std::vector<RankedRevenue> items;  // by the place of the input
    std::vector<std::size_t> order;    // input places by rank, then the ones not ranked
    double revenue = 0;                // of the ranked items
    std::int64_t notRanked = 0;
    std::optional<double> top10Share;
};
RevenueRanking RankByRevenue(const std::vector<std::optional<double>>& revenues);

// The ranks of one side of a comparison (its stored rows and figures not
// read, as the comparison holds them), by item: the same ranks BestSellers
// gives that snapshot, without reading it again. Items without a rank
// (their sales not read, or not on that side) are left out.
std::unordered_map<std::string, std::int64_t> RanksOfSide(const SnapshotDiff& diff, bool newer);

// The ranking of a snapshot's stored rows (by ID, duplicates included, as
// the snapshot store reads them) with the figures its issues mark not read:
// every field of BestSellerList but the snapshot, `prevSid` and `rankPrev`.
// What BestSellers does once it has read the rows; a view that holds the
// rows already ranks them without reading them again.
BestSellerList RankItems(const std::vector<TItem>& stored, const ItemDefaults& notRead,
                         std::optional<std::int64_t> top = std::nullopt);

// A snapshot's best sellers; `top` keeps the first N rows by rank (none: all;
// the items not ranked come after them only when all are kept). Returns
// none for a SID that the database lacks. Store failures throw StoreError.
std::optional<BestSellerList> BestSellers(ReportStore& store, const std::string& sid,
                                          std::optional<std::int64_t> top = std::nullopt);

// The previous complete snapshot of `snapshot`'s seller (by harvest time;
// a snapshot without a run record counts as complete).
std::optional<StoredSnapshot> PreviousComplete(const std::vector<StoredSnapshot>& sellerSnapshots,
                                               const StoredSnapshot& snapshot);
// Whether a snapshot's run read the shop to the end.
bool IsCompleteSnapshot(const StoredSnapshot& snapshot);

}  // namespace vekt
