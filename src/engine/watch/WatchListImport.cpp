#include "watch/WatchListImport.h"

#include <map>

#include "harvest/ShopAddressInput.h"
#include "store/Database.h"
#include "text/AsciiCase.h"
#include "watch/WatchSchedule.h"

namespace vekt {

namespace {

// The entry with the file's settings laid over it (the ones its columns give).
WatchEntry WithSettings(WatchEntry entry, const WatchListRow& row) {
    if (row.group) entry.groupName = *row.group;
    if (row.schedule) entry.schedule = *row.schedule;
    if (row.threads) entry.threads = *row.threads;
    if (row.maxBuyers) entry.maxBuyers = *row.maxBuyers;
    if (row.maxReviews) entry.maxReviews = *row.maxReviews;
    if (row.enabled) entry.enabled = *row.enabled;
    return entry;
}

bool SameSettings(const WatchEntry& a, const WatchEntry& b) {
    return a.groupName == b.groupName && a.schedule == b.schedule && a.threads == b.threads &&
           a.maxBuyers == b.maxBuyers && a.maxReviews == b.maxReviews && a.enabled == b.enabled;
}

WatchEntry NewEntry(const WatchListRow& row, DateTime now) {
    WatchEntry entry;
    entry.shopUrl = row.shopUrl;
    entry.schedule = WatchSchedule().Text();  // a file without the column
    entry = WithSettings(std::move(entry), row);
    entry.nextRunAt = FormatDbDateTime(ParseSchedule(entry.schedule).schedule->FirstRun(now));
    return entry;
}

WatchEntry UpdatedEntry(const WatchEntry& old, const WatchListRow& row, DateTime now) {
    WatchEntry entry = WithSettings(old, row);
    if (entry.schedule != old.schedule)
        entry.nextRunAt = NextRunAfterNewSchedule(*ParseSchedule(entry.schedule).schedule,
                                                  entry.lastRunAt, entry.nextRunAt, now);
    return entry;
}

}  // namespace

std::string ShopAddressKey(const std::string& address) {
    std::string key = CheckShopAddress(address).address;
    if (key.empty()) key = address;
    const auto scheme = key.find("://");
    const auto hostEnd = key.find_first_of("/?#", scheme == std::string::npos ? 0 : scheme + 3);
    key = AsciiLower(key.substr(0, hostEnd)) +
          (hostEnd == std::string::npos ? std::string() : key.substr(hostEnd));
    while (!key.empty() && key.back() == '/') key.pop_back();
    return key;
}

WatchImportPlan PlanWatchImport(const std::vector<WatchListRow>& rows,
                                const std::vector<WatchEntry>& current, DateTime now) {
    WatchImportPlan plan;
    std::map<std::string, const WatchEntry*> listed;
    for (const WatchEntry& e : current) listed.emplace(ShopAddressKey(e.shopUrl), &e);
    std::map<std::string, std::string> inFile;  // key -> where
    for (const WatchListRow& row : rows) {
        const std::string key = ShopAddressKey(row.shopUrl);
        if (const auto [it, fresh] = inFile.emplace(key, row.where); !fresh) {
            plan.result.problems.push_back(row.where + ": the shop " + row.shopUrl +
                                           " is in the file already, at " + it->second);
            continue;
        }
        const auto found = listed.find(key);
        if (found == listed.end()) {
            plan.changes.added.push_back(NewEntry(row, now));
            ++plan.result.added;
            continue;
        }
        const WatchEntry updated = UpdatedEntry(*found->second, row, now);
        if (SameSettings(updated, *found->second)) {
            ++plan.result.unchanged;
        } else {
            plan.changes.edited.push_back(updated);
            ++plan.result.updated;
        }
    }
    if (!plan.result.problems.empty()) {
        plan.changes = {};
        plan.result.added = plan.result.updated = plan.result.unchanged = 0;
    }
    return plan;
}

WatchImportResult ImportWatchList(Database& db, const std::vector<WatchListRow>& rows,
                                  DateTime now) {
    WatchImportResult result;
    WatchStore(db).ChangeEntries([&](const std::vector<WatchEntry>& current) {
        WatchImportPlan plan = PlanWatchImport(rows, current, now);
        result = std::move(plan.result);
        return std::move(plan.changes);
    });
    return result;
}

}  // namespace vekt
