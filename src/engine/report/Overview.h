#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/ReportStore.h"

namespace vekt {

class ReportStore;

// The morning overview: one row per seller that has a complete snapshot,
// its newest complete snapshot (`last`) against the complete one before it
// (`prev`), by the comparison rules (CompareSnapshots). A watched shop
// without a complete snapshot has a row too, with only its name, group and
// the state of its last run.
//
// `status` and `itemsNotRead` describe the seller's last run, whatever its
// state (a blocked run after the last complete one shows as blocked, with
// its Note as `statusNote`); the figures are those of `last`. Every change
// figure is none without `prev` (one snapshot only): empty, never 0.
struct OverviewRow {
    std::string seller, group;
    std::optional<std::string> lastSid, lastAdded;
    std::optional<RunStatus> status;           // none: the last snapshot has no run record
    std::string statusNote;                    // the last run's RunInfo.Note
    std::optional<std::int64_t> itemsNotRead;  // failed + blocked of the last run
    std::optional<std::string> prevSid, prevAdded;
    std::optional<std::int64_t> items;  // distinct items of `last`
    std::optional<std::int64_t> newItems, removedItems, priceUp, priceDown;
    std::optional<std::int64_t> soldOut;  // stock went from above 0 to 0
    // Totals over `last`'s distinct items whose figure was read; the deltas
    // are against the same totals of `prev`.
    std::optional<std::int64_t> sales30d, sales30dDelta;
    std::optional<double> revenue30d, revenue30dDelta;
    // Items whose sales or amount a partial issue names as not read, left
    // out of those totals (in `last`, or in `prev` for the deltas).
    std::int64_t itemsLeftOut = 0;
    std::optional<std::int64_t> unitsBetween;
    std::optional<double> amountBetween;
    std::optional<bool> betweenComplete;  // false: the sums are a lower bound
    std::optional<double> top10Share;     // of `last` (BestSellers)
};

// The totals row: sums of the rows' figures that are there; `sellersLeftOut`
// counts the rows of sellers whose figure is missing (no prev, no complete
// snapshot), by figure so that each total can say what it misses.
struct OverviewTotals {
    std::int64_t sellers = 0;
    std::int64_t items = 0, newItems = 0, removedItems = 0, priceUp = 0, priceDown = 0, soldOut = 0,
                 itemsNotRead = 0;
    std::int64_t sales30d = 0, sales30dDelta = 0;
    double revenue30d = 0, revenue30dDelta = 0;
    std::int64_t unitsBetween = 0;
    double amountBetween = 0;
    std::int64_t sellersWithoutPrev = 0;      // change totals leave them out
    std::int64_t sellersWithoutComplete = 0;  // every figure leaves them out
    std::int64_t sellersNotClean = 0;         // last run not complete, or items not read
};

struct Overview {
    std::vector<OverviewRow> rows;  // by seller name
    OverviewTotals totals;
};

// The overview of every seller, or of the watch group `group` (the sellers
// whose WatchList entry has that GroupName). Store failures throw StoreError.
Overview MorningOverview(ReportStore& store, const std::optional<std::string>& group = {});

// One seller's row: the state of `lastRun` (the seller's newest snapshot,
// whatever its state; none: no state), and the figures of `last` against
// `prev`, two complete snapshots of the seller, older first (`prev` none:
// the figures of `last` alone, every change figure none; `last` none: no
// figures). The weekly report compares other pairs than the newest two.
OverviewRow SellerOverviewRow(ReportStore& store, const std::string& seller,
                              const std::string& group, const StoredSnapshot* lastRun,
                              const StoredSnapshot* prev, const StoredSnapshot* last);

}  // namespace vekt
