#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/ItemDefaults.h"
#include "store/ReportStore.h"

namespace vekt {

// The comparison of two snapshots (older, newer), item by item.
//
// Items are matched by ItemID; an item stored twice in one snapshot counts
// once, by its lowest-ID row. An item of the older snapshot that the newer
// lacks is `removed` only when the newer run read the shop list to the end
// (status complete, or no run record at all) and holds no issue for it; else
// it is `unread`, as is any item that either side holds with an issue other
// than `partial`. A `partial` item is compared, but the fields its issue
// names as defaults were not read: that side's value and the delta are none.
enum class DiffChange { New, Removed, Changed, Same, Unread };

// "new", "removed", "changed", "same", "unread".
const char* DiffChangeName(DiffChange change);

struct DiffRow {
    std::string itemId;
    DiffChange change = DiffChange::Same;
    std::string title;  // the newer title where there is one, else the older
    std::optional<std::string> oldTitle;
    std::optional<double> priceOld, priceNew, priceDelta, pricePct;
    std::optional<std::int64_t> sales30dOld, sales30dNew, sales30dDelta;
    std::optional<std::int64_t> stockOld, stockNew, stockDelta;
    std::optional<std::int64_t> reviewsOld, reviewsNew, reviewsDelta;
    std::optional<std::int64_t> viewsDelta, favouritesDelta;
    // What sold between the two harvests: the newer snapshot's deal records of
    // the item dated after the older harvest. When `betweenComplete` is false
    // the sums are a lower bound (the newer harvest stopped reading records
    // before it reached that moment).
    std::optional<std::int64_t> unitsBetween;
    std::optional<double> amountBetween;
    std::optional<bool> betweenComplete;
    // The stored rows behind the row (lowest ID of each side), for views that
    // show every column: a removed row has only `older`, a new row only `newer`.
    std::optional<TItem> older, newer;
    // The figures of each side's stored row that its partial issue names as
    // defaults: not read, though the stored row holds 0 for them.
    FigureSet olderDefaults, newerDefaults;
};

struct DiffSummary {
    std::string oldSid, newSid, oldAdded, newAdded;
    std::int64_t itemsOld = 0, itemsNew = 0;  // distinct items
    std::int64_t newItems = 0, removedItems = 0, priceUp = 0, priceDown = 0, unreadItems = 0;
    std::int64_t unitsBetween = 0;
    double amountBetween = 0;
    bool betweenComplete = true;  // every row's sum is exact
};

struct SnapshotDiff {
    std::vector<DiffRow> rows;  // newer stored order, then removed and unread of the older
    DiffSummary summary;
};

// Everything the comparison needs of one snapshot, as the store gives it.
struct DiffSide {
    StoredSnapshot snapshot;
    std::vector<TItem> items;  // stored order, duplicates included
    std::vector<StoredIssue> issues;
};

// The pure comparison. `dealsOfNewer` are the newer snapshot's deal records
// per item split at the older snapshot's AddTime.
SnapshotDiff CompareSnapshots(const DiffSide& older, const DiffSide& newer,
                              const std::unordered_map<std::string, DealSplit>& dealsOfNewer);
// The same, taking the sides' stored rows into the result instead of copying them.
SnapshotDiff CompareSnapshots(DiffSide&& older, DiffSide&& newer,
                              const std::unordered_map<std::string, DealSplit>& dealsOfNewer);

// A snapshot id that the database does not hold.
struct UnknownSnapshot {
    std::string sid;
};

// Reads both snapshots through the store and compares them. Returns the SID
// that the database lacks as UnknownSnapshot instead. Store failures throw StoreError.
struct DiffResult {
    std::optional<SnapshotDiff> diff;
    std::optional<UnknownSnapshot> unknown;
};
DiffResult DiffSnapshots(ReportStore& store, const std::string& oldSid, const std::string& newSid);

}  // namespace vekt
