#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/WatchStore.h"

namespace vekt {

// A file of watched shops, for moving a watch list between databases and
// keeping an agency's list of clients' shops in a spreadsheet. One header
// row names the columns (exactly these, in any order; only shop_url is
// required), then one shop a row:
//   shop_url     the shop's address (http://, or without a scheme)
//   group        the client or category; empty: none
//   schedule     "every 24 hours" or "daily 08:30" (ParseScheduleAsTyped)
//   threads      1..30
//   max_buyers   deal records per item, 0: all
//   max_reviews  reviews per item, 0: all
//   enabled      true or false (also yes/no, 1/0, 是/否)
// An empty cell means what --watch-add means without the option.
enum class WatchListFormat { Csv, Xlsx };
// By the file name's extension (.csv, .xlsx, any letter case); none for another.
std::optional<WatchListFormat> WatchListFormatOf(const std::string& path);

enum class WatchListColumn { ShopUrl, Group, Schedule, Threads, MaxBuyers, MaxReviews, Enabled };
const char* WatchListColumnName(WatchListColumn column);

// One shop of the file. A setting is set when the file has its column (an
// empty cell gives the default); a column the file lacks leaves it unset.
struct WatchListRow {
    std::string where;    // "line 3" (csv) or "row 3" (xlsx), for messages
    std::string shopUrl;  // trimmed, as written; an http:// address or one without a scheme
    std::optional<std::string> group;
    std::optional<std::string> schedule;  // the stored form (WatchSchedule::Text)
    std::optional<int> threads, maxBuyers, maxReviews;
    std::optional<bool> enabled;
};

// The rows of a file, or every problem found in it (each a line that starts
// with where it is); the rows are only of use when there is no problem.
struct WatchListRead {
    std::vector<WatchListRow> rows;
    std::vector<std::string> problems;
};

WatchListRead ReadWatchListFile(const std::string& path);

// Writes the entries, by ID, as the format of `path` says; the settings only
// (no run state). Through a temporary file: a failure leaves `path` as it
// was. Throws SaveError.
void WriteWatchListFile(const std::string& path, const std::vector<WatchEntry>& entries);

}  // namespace vekt
