#pragma once

#include <string>
#include <string_view>

namespace vekt {

// The store writes its statements once, in the file's dialect. These turn
// them into the server's: "?" and "?N" parameters become "$N", "BEGIN
// IMMEDIATE" becomes "BEGIN", last_insert_rowid() becomes lastval(). Text
// inside quotes is left alone.
std::string ToServerSql(std::string_view sql);

// The schema script for the server, made from the file's: the same tables,
// columns and indexes, with ID columns as identity columns, INTEGER as BIGINT,
// REAL as DOUBLE PRECISION and TEXT compared byte by byte (COLLATE "C"), so
// that sorting and comparing text gives the file's order. Every statement is
// safe to run again (IF NOT EXISTS).
std::string ServerSchemaSql(std::string_view fileSchema);

}  // namespace vekt
