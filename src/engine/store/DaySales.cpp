#include "store/DaySales.h"

#include <algorithm>
#include <map>

#include "store/DateTime.h"

namespace vekt {

namespace {

struct ItemDays {
    std::map<std::string, SnapshotSalesFacts::Group> byDay;  // valid days only
    bool undated = false;                                    // a record whose buy time is no date
};

bool ReadWholeList(const SnapshotSalesFacts& facts, const std::string& itemId) {
    if (!facts.maxBuyers) return false;  // limits unknown
    if (facts.partial.count(itemId)) return false;
    const auto item = facts.items.find(itemId);
    if (item == facts.items.end()) return false;  // records of an item cut before its row
    return *facts.maxBuyers == 0 || item->second.dealRecords < *facts.maxBuyers;
}

}  // namespace

std::string DayOfStoredTime(const std::string& stored) {
    if (stored.size() < 10) return {};
    std::string day = stored.substr(0, 10);
    DateTime parsed = 0;
    if (!ParseDbDateTime(day, parsed) || day == "1899-12-30") return {};
    return day;
}

std::vector<DaySalesRow> DaySalesOf(const SnapshotSalesFacts& facts) {
    std::map<std::string, ItemDays> items;
    for (const SnapshotSalesFacts::Group& group : facts.groups) {
        ItemDays& days = items[group.itemId];
        const std::string day = DayOfStoredTime(group.day);
        if (day.empty()) {
            days.undated = true;
            continue;
        }
        SnapshotSalesFacts::Group& sum = days.byDay[day];
        sum.units += group.units;
        sum.amount += group.amount;
        sum.records += group.records;
    }
    const std::string harvestDay = DayOfStoredTime(facts.added);
    std::vector<DaySalesRow> rows;
    for (const auto& [itemId, days] : items) {
        if (days.byDay.empty()) continue;
        const auto stored = facts.items.find(itemId);
        const std::int64_t reads =
            stored == facts.items.end() ? 1 : std::max<std::int64_t>(stored->second.rows, 1);
        const std::string& earliest = days.byDay.begin()->first;
        const bool wholeList = ReadWholeList(facts, itemId);
        for (const auto& [day, sum] : days.byDay) {
            DaySalesRow row;
            row.seller = facts.seller;
            row.itemId = itemId;
            row.day = day;
            row.sid = facts.sid;
            // Each read stored its own copy of the records: a share of them is
            // no more than the day sold.
            row.units = sum.units / reads;
            row.amount = sum.amount / static_cast<double>(reads);
            row.records = sum.records / reads;
            const bool dayOver = !harvestDay.empty() && day < harvestDay;
            const bool covered = earliest < day || wholeList;
            row.complete = dayOver && covered && reads == 1 && !days.undated;
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

bool ReplacesDaySales(const DaySalesRow& incoming, const std::string& incomingAdded,
                      const DaySalesRow& stored, const std::string& storedAdded) {
    if (incoming.sid == stored.sid) return true;
    if (incoming.complete != stored.complete) return incoming.complete;
    if (incomingAdded != storedAdded) return incomingAdded > storedAdded;
    return incoming.sid > stored.sid;
}

}  // namespace vekt
