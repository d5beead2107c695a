#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/DaySales.h"
#include "store/ItemSalesStore.h"
#include "store/RunStatus.h"
#include "store/TItem.h"
#include "store/Value.h"

namespace vekt {

class Database;

// Lets a long-lived connection read large snapshots (comparisons, trends)
// through a memory map of the file instead of copying each page through the
// kernel, which costs about half the CPU of a comparison. The desktop program
// turns it on for its connection. A short-lived reader such as vekt-report
// leaves it off: its resident size would then count every mapped page.
void MapFileForReads(Database& db);

// How a snapshot's run ended (a RunInfo row). Snapshots made before that
// table existed have none.
struct StoredRun {
    RunStatus status = RunStatus::Running;
    std::int64_t itemsListed = 0, itemsRead = 0, itemsFailed = 0, itemsBlocked = 0,
                 itemsStopped = 0;
    std::int64_t maxBuyers = 0;  // 0: every deal record was read
    // Every listed item the run did not store: those a failure or a block
    // cut, and those it never reached because it ended early.
    std::int64_t ItemsNotStored() const { return itemsFailed + itemsBlocked + itemsStopped; }
    std::string endedAt{};  // the stored text
    // When the deal records and reviews were thinned; empty while they are there.
    std::string detailsRemovedAt{};
    std::string note{};  // why the run ended as it did (RunInfo.Note)
};

// One snapshot: its ShopList row, its distinct stored items and its run.
struct StoredSnapshot {
    std::string sid, seller, shopUrl, added;  // added: the stored AddTime text
    std::int64_t itemCount = 0;               // distinct ItemIDs stored
    std::optional<StoredRun> run;
};

// An ItemIssue row: an item of a snapshot that was not read in full.
struct StoredIssue {
    std::string itemId;
    IssueKind kind = IssueKind::Failed;
    std::string detail;
};

// Deal records of one item in one snapshot, split at a moment.
struct DealSplit {
    std::int64_t unitsAfter = 0;    // sum of amount, buytime after the moment
    double amountAfter = 0;         // sum of sellamount, the same records
    bool recordAtOrBefore = false;  // some record's buytime is at or before it (if looked up)
    // Set when the sums come from ItemSales instead (the snapshot's records
    // were thinned): whether they are exact.
    std::optional<bool> exact{};
};

// One snapshot in a seller's history, totals over distinct items.
struct StoredShopTotals {
    std::string sid, added;
    std::int64_t itemCount = 0, sales30dTotal = 0;
    double salesAmountTotal = 0;
    std::optional<double> avgPrice;   // none for a snapshot without items
    double priceSum{};                // the prices that avgPrice averages
    std::optional<RunStatus> status;  // none: the snapshot has no run record
    std::int64_t itemsNotRead = 0;    // the run's failed and blocked items
};

// An item of a snapshot with a `partial` issue: the issue's text and the
// item's figures as stored (its lowest-ID row), some of them defaults.
struct StoredPartialItem {
    std::string sid, itemId, detail;
    double price = 0;
    std::int64_t sales30d = 0;
    double salesAmount = 0;
};

// A watched shop: its seller (empty until its first run) and its group.
struct StoredWatchedShop {
    std::string seller, shopUrl, group;  // group: WatchList.GroupName, empty without one
    std::string lastStatus;              // WatchList.LastStatus as stored
};

// One AlertLog row; fields the table lacks stay empty.
struct StoredAlert {
    std::string time, sid, seller, itemId, kind, oldValue, newValue, text;
    std::string channel, sentAt;  // empty: no channel / not delivered (or an older table)
};

// The store's named reads for the reports: snapshots, their items, issues and
// deal records, histories and alerts. No SQL lives outside the store; every
// value from the user goes in as a bound parameter. Tables added after the
// first five (RunInfo, ItemIssue, AlertLog) may be missing in an older file:
// the reads then answer as if they were empty.
class ReportStore {
public:
    explicit ReportStore(Database& db);

    std::vector<StoredSnapshot> Snapshots(const std::optional<std::string>& seller);
    std::optional<StoredSnapshot> Snapshot(const std::string& sid);

    // Every ItemList row of the snapshot in stored order (by ID), duplicates included.
    std::vector<TItem> Items(const std::string& sid);
    std::vector<StoredIssue> Issues(const std::string& sid);
    // The snapshot's deal records per item (by itemid), split at `moment` (stored text).
    // recordAtOrBefore is looked up for the items whose stored deal-record
    // count (BuyerCount) is not below `lookFrom`, and for items stored twice;
    // it is false for the others. The default looks it up for every item.
    std::unordered_map<std::string, DealSplit> DealsAround(
        const std::string& sid, const std::string& moment,
        std::int64_t lookFrom = std::numeric_limits<std::int64_t>::min());

    // The seller's snapshots by harvest time, totals over the lowest-ID row of each item.
    std::vector<StoredShopTotals> ShopTotals(const std::string& seller);
    // The seller's snapshots that hold the item, by harvest time: the snapshot
    // (sid, added, status, items not read) and the item's lowest-ID row.
    struct ItemInSnapshot {
        std::string sid, added;
        std::optional<RunStatus> status;  // none: no run record
        std::int64_t itemsNotRead = 0;    // the run's failed and blocked items
        TItem item;
    };
    std::vector<ItemInSnapshot> ItemHistory(const std::string& seller, const std::string& itemId);

    // The ItemSales rows of the seller's items for the days `fromDay` to
    // `toDay` ("YYYY-MM-DD", both included) with those of snapshot `sid` after
    // them, and the items that still hold a row taken from `sid` for a day
    // before `day` (ItemSalesStore.h).
    std::vector<DaySalesRow> SellerDays(const std::string& seller, const std::string& fromDay,
                                        const std::string& toDay, const std::string& sid);
    std::unordered_set<std::string> ItemsWithDaysBefore(const std::string& sid,
                                                        const std::string& day);

    // The seller's items with a `partial` issue, every snapshot; and the
    // issues of one item (only sid and detail are set).
    std::vector<StoredPartialItem> PartialItemsOfSeller(const std::string& seller);
    std::vector<StoredPartialItem> PartialIssuesOfItem(const std::string& seller,
                                                       const std::string& itemId);

    // The figures that rankings and price changes read (ID, ItemID, Price,
    // SellCount, SellAmount; the rest left empty) of every ItemList row of the
    // snapshot, all from the covering index of ItemList (no table row is
    // touched), by ItemID (the rows of one ItemID in no set order),
    // duplicates included.
    std::vector<TItem> ItemFigures(const std::string& sid);
    // Each ItemList row's ID, ItemID and price, from the same covering index,
    // by ItemID (the rows of one ItemID in no set order), duplicates included:
    // what the price changes compare, read for every snapshot of a year.
    struct RowPrice {
        std::int64_t id = 0;
        std::string itemId;
        double price = 0;
    };
    std::vector<RowPrice> ItemPrices(const std::string& sid);
    // The titles of ItemList rows, by row ID (a row not found has none).
    std::unordered_map<std::int64_t, std::string> TitlesOfRows(std::vector<std::int64_t> rowIds);
    // The seller's ItemSales days in each range, by range and day (ItemSalesStore.h).
    std::vector<RangeDayRow> DaysInRanges(const std::string& seller,
                                          const std::vector<ItemDayRange>& ranges);
    // Every watch-list entry; none without the table.
    std::vector<StoredWatchedShop> WatchedShops();

    // Alerts at or after `since` (stored text, empty for all), oldest first.
    std::vector<StoredAlert> Alerts(const std::string& since);

    bool HasTable(const std::string& name);

private:
    // The snapshots with their runs and distinct items, in one statement.
    std::vector<StoredSnapshot> ReadSnapshots(const std::string& where,
                                              const std::vector<Value>& params,
                                              const std::string& order);
    bool HasColumn(const std::string& table, const std::string& column);
    // The statement of ShopTotals for this database (`sorted`: the file's
    // counting by index order is there).
    std::string ShopTotalsSql(bool sorted);
    std::int64_t DistinctItems(const std::string& sid);  // ItemIDs of the snapshot
    // What the rows after an item's first in the snapshot add to the sums.
    struct LaterDuplicates {
        std::int64_t sales30d = 0;
        double salesAmount = 0, price = 0;
    };
    LaterDuplicates DuplicateRows(const std::string& sid);
    std::size_t RowCount(const std::string& sid);  // ItemList rows of the snapshot

    Database& db_;
    std::unordered_map<std::string, bool> tables_;
};

}  // namespace vekt
