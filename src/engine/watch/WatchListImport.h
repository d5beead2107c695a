#pragma once

#include <string>
#include <vector>

#include "store/DateTime.h"
#include "store/WatchStore.h"
#include "watch/WatchListFile.h"

namespace vekt {

class Database;

// How an import went. A row whose shop is on the list already (the same
// address, whatever its letter case, "http://" or last "/") updates that
// entry with the file's settings; a shop on the list that the file lacks
// stays as it is. So the same file imported twice adds and changes nothing.
struct WatchImportResult {
    int added = 0, updated = 0, unchanged = 0;
    // The rows that cannot be imported (a shop twice in the file); when there
    // is one, nothing was imported.
    std::vector<std::string> problems;
};

// The changes that bring `rows` into `current`, at `now` (new entries' first
// run). Pure: the same input gives the same plan.
struct WatchImportPlan {
    WatchEntryChanges changes;
    WatchImportResult result;
};
WatchImportPlan PlanWatchImport(const std::vector<WatchListRow>& rows,
                                const std::vector<WatchEntry>& current, DateTime now);

// Plans and writes the import in one transaction: all of it or, when a row
// cannot be imported, nothing. Throws StoreError.
WatchImportResult ImportWatchList(Database& db, const std::vector<WatchListRow>& rows,
                                  DateTime now);

// The form two addresses of one shop share: "http://", a lower-case host, no last "/".
std::string ShopAddressKey(const std::string& address);

}  // namespace vekt
