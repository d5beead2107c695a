#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/StoreError.h"

namespace vekt {

class Database;

// Copying a database file into the shared server database: every table of
// the file (the five snapshot tables, RunInfo, ItemIssue, the watch list, its
// alert rules and its alerts; a file lacking the extra tables is fine) in one
// server transaction. Rows go in in ID order and get new IDs from the server;
// an alert rule's WatchID follows its watched shop to that shop's new ID.
// The file is opened read-only and never changed.

// The file holds a snapshot whose SID the server already has: nothing was
// imported. The message names the snapshots.
class ImportRefused : public StoreError {
public:
    using StoreError::StoreError;
};

struct ImportedTable {
    std::string table;
    std::int64_t rows = 0;
};

struct ImportResult {
    std::vector<ImportedTable> tables;  // in the order copied, the file's tables only
    // Alert rules of a watched shop that the file no longer holds: not
    // copied, since the old ID would point at some other shop on the server.
    std::int64_t orphanRules = 0;
    // "Table.Column" of file columns the server's tables lack: not copied.
    std::vector<std::string> droppedColumns;
    // ItemSales rows written for the file's snapshots (their sales per day,
    // from the file's own rows and from the deal records copied).
    std::int64_t salesDays = 0;
};

// Copies the file at `filePath` into `server` (a server Database). Two
// imports at once take turns, so the second sees the first one's snapshots
// and is refused. Throws ImportRefused as above, and StoreError when the file
// cannot be read or is not a Vekt database, or when the server fails (the
// transaction is then rolled back: nothing was imported).
ImportResult ImportFile(Database& server, const std::string& filePath);

}  // namespace vekt
