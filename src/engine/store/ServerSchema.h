#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vekt {

class ServerConnection;

// Any number, the same in every process: the lock that keeps two processes
// from changing the tables at once (creating them, partitioning them, making
// or dropping a month's partitions).
inline constexpr std::int64_t kServerSchemaLock = 0x76656b74;  // "vekt"

// Makes a server database ready, in one transaction that no other process
// runs at the same time: a database without the snapshot tables gets every
// table and index; one with them gets the extra tables and indexes it lacks.
// The deal-record and review tables are then partitioned by month, once
// (ServerPartitions.h), also in a database made before partitioning.
// Returns the first of the five snapshot tables that a database holding only
// some of them lacks (that database is left unchanged), else empty.
std::string PrepareServerSchema(ServerConnection& connection);

// Whether the server database holds the table (any letter case).
bool ServerHasTable(ServerConnection& connection, const std::string& table);

// The table's column names in table order; StoreError when there is no such
// table. `table` comes from our own code.
std::vector<std::string> ServerTableColumns(ServerConnection& connection, const std::string& table);

}  // namespace vekt
