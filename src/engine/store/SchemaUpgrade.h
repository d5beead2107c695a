#pragma once

#include <string>

struct sqlite3;

namespace vekt {

class Database;

// The part of the schema text after its marker line: the tables beyond the
// first five, every statement safe to run again.
std::string ExtraTablesSql();

// Creates the extra tables when one of them is missing, all in one
// transaction; the five described tables and their rows are never touched.
// Throws StoreError (and leaves the file as it was) when that fails.
void AddMissingTables(sqlite3* db);

// A column that the schema added to one of the extra tables after the table
// was first made; an older file or server gains it when it is opened.
struct AddedColumn {
    const char* table;
    const char* column;
    const char* type;  // as the file's schema names it
};
inline constexpr AddedColumn kAddedColumns[] = {
    {"RunInfo", "ItemsDistinct", "INTEGER"}, {"RunInfo", "DetailsRemovedAt", "TEXT"},
    {"WatchList", "GroupName", "TEXT"},      {"AlertRule", "ItemID", "TEXT"},
    {"AlertRule", "GroupName", "TEXT"},      {"AlertRule", "Channel", "TEXT"},
    {"AlertRule", "MinChange", "REAL"},      {"AlertRule", "MinBase", "REAL"},
    {"AlertRule", "CooldownHours", "REAL"},  {"AlertLog", "Channel", "TEXT"},
    {"AlertLog", "SentAt", "TEXT"},
};

// Adds the columns of kAddedColumns that the file's tables lack, in one
// transaction (after AddMissingTables). Throws StoreError when that fails.
void AddMissingColumns(sqlite3* db);

// A `running` RunInfo row whose process is gone (see RunOwner.h) becomes
// `incomplete`: every item with deal records or reviews but no item row (and
// no issue) gets an ItemIssue `stopped` ("cut by the end of the process"), its
// counts are taken from what the snapshot stored (they add up again, those
// items among the stopped), the note says the process ended mid-run, and
// ShopList.ItemCount is set to the items stored. Rows of live processes, of this process and of
// other machines stay as they are. Returns the number of rows repaired.
int RepairAbandonedRuns(Database& db);

}  // namespace vekt
