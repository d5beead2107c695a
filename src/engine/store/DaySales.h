#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vekt {

// One ItemSales row: what a seller's item sold on one local day, as the deal
// records of the snapshot `sid` give it.
struct DaySalesRow {
    std::string seller, itemId;
    std::string day;  // "YYYY-MM-DD", local time
    std::int64_t units = 0;
    double amount = 0;
    std::int64_t records = 0;
    std::string sid;
    // The snapshot's record list covered the whole day: the day had ended when
    // the harvest began, and the list reached a record of an earlier day, or
    // was read to its end with nothing cut.
    bool complete = false;
};

// What one snapshot holds that decides its day rows (read by ItemSalesStore).
struct SnapshotSalesFacts {
    std::string sid, seller;
    std::string added;  // ShopList.AddTime as stored
    // The run's deal-record limit (0: all); none without a RunInfo row, whose
    // limits are unknown.
    std::optional<std::int64_t> maxBuyers;
    struct Item {
        std::int64_t rows = 0;         // ItemList rows of the item in the snapshot
        std::int64_t dealRecords = 0;  // their BuyerCount (the largest)
    };
    std::unordered_map<std::string, Item> items;
    std::unordered_set<std::string> partial;  // items with a `partial` issue
    // The deal records grouped by item and the first ten characters of buytime.
    struct Group {
        std::string itemId, day;
        std::int64_t units = 0;
        double amount = 0;
        std::int64_t records = 0;
    };
    std::vector<Group> groups;
};

// The day rows of one snapshot, by item and day. The records of an item are
// read newest first, so a list that reached a day before D holds every
// record of D. A day is complete only when its whole list shows it:
//  - the day ended before the harvest began (the harvest's own day is not);
//  - the list reached a record of an earlier day, or was read to its end: the
//    run's limit is 0 or above the item's stored record count, and the item
//    holds no `partial` issue (a snapshot without RunInfo: unknown limits);
//  - the item was stored once (an item listed twice was read twice and its
//    records stored twice: its rows count half the records, a lower bound,
//    and are not complete), and every record has a buy time (a record
//    without one belongs to some day that is then short).
std::vector<DaySalesRow> DaySalesOf(const SnapshotSalesFacts& facts);

// Whether `incoming` (from a snapshot harvested at `incomingAdded`) replaces
// `stored` (harvested at `storedAdded`) as the row of their day: a complete
// row beats an incomplete one; between equals the newer snapshot wins
// (harvest time, then SID); a snapshot's own row is always renewed. Applied
// in harvest order this is "a newer snapshot replaces a day's row when its
// own row is complete, or when the stored one is not", and it gives the same
// table in any order, so a fill cut short can simply run again.
bool ReplacesDaySales(const DaySalesRow& incoming, const std::string& incomingAdded,
                      const DaySalesRow& stored, const std::string& storedAdded);

// "YYYY-MM-DD" of a stored date-time text; empty when it holds no date
// (including "1899-12-30", the stored form of no time).
std::string DayOfStoredTime(const std::string& stored);

}  // namespace vekt
