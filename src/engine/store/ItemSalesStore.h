#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "store/DaySales.h"

namespace vekt {

class Database;

// One item's days from `fromDay` to `toDay` ("YYYY-MM-DD", both included).
struct ItemDayRange {
    std::string itemId, fromDay, toDay;
};

// The columns of an ItemSales row that the price effects count, and the
// range it was read for.
struct RangeDayRow {
    std::size_t range = 0;  // its place among the ranges asked for
    std::string day, sid;
    std::int64_t units = 0;
    bool complete = false;
};

// The named reads and writes of ItemSales: each snapshot's day rows written
// with the replacement rule (DaySales.h), the one-time fill from the
// snapshots stored before the table existed, and the reads of the charts and
// of the comparison of a thinned snapshot. A light handle, like SnapshotStore.
class ItemSalesStore {
public:
    explicit ItemSalesStore(Database& db) : db_(db) {}

    // What the snapshot holds that decides its day rows.
    SnapshotSalesFacts Facts(const std::string& sid);
    // Computes the snapshot's day rows and stores them, in one transaction of
    // their own (on a server, one ItemSales writer at a time). Returns the rows.
    std::int64_t WriteSnapshot(const std::string& sid);
    // Stores rows with the replacement rule, inside the caller's transaction.
    // No two rows may share seller, item and day.
    void StoreRows(std::vector<DaySalesRow> rows);
    // On a server: waits for the other writers of ItemSales (inside a
    // transaction; released at its end). Nothing on a file, whose writers
    // take turns anyway.
    void TakeWriterLock();

    // Fills ItemSales from every stored snapshot whose run ended complete or
    // stopped (or that has no run record), once per database: seller by
    // seller, each in one transaction that also notes how far the fill has
    // come, so that a fill cut short by a kill goes on where it stopped at
    // the next open. Also writes RunInfo.ItemsDistinct where it is missing.
    // Does nothing when the database notes the fill as done.
    struct FillReport {
        bool ran = false;
        std::int64_t sellers = 0, snapshots = 0, rows = 0;
        double seconds = 0;
    };
    FillReport FillOnce();

    // After `sids` were copied from the file `from` into this database (in
    // the caller's transaction): their days, from the file's ItemSales (which
    // holds those of thinned snapshots) and from the copied deal records of
    // the others, merged with the rows already here by the rule.
    std::int64_t ImportDays(Database& from, const std::vector<std::string>& sids);

    // An item's days, oldest first.
    std::vector<DaySalesRow> ItemDays(const std::string& seller, const std::string& itemId);
    // The seller's rows in each range, by range and day. Ranges sent by item
    // read the index in its order.
    std::vector<RangeDayRow> DaysInRanges(const std::string& seller,
                                          const std::vector<ItemDayRange>& ranges);
    // Every row of the seller's items for the days `fromDay` to `toDay` (both
    // included, "YYYY-MM-DD"), and the rows taken from the snapshot `sid` for
    // any day from `fromDay` on; by item and day.
    std::vector<DaySalesRow> SellerDays(const std::string& seller, const std::string& fromDay,
                                        const std::string& toDay, const std::string& sid);
    // The items that still hold a row taken from `sid` for a day before `day`.
    std::unordered_set<std::string> ItemsWithDaysBefore(const std::string& sid,
                                                        const std::string& day);

private:
    Database& db_;
};

}  // namespace vekt
