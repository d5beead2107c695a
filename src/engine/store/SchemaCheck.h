#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/StoreError.h"

namespace vekt {

// Thrown when a database lacks one of the five snapshot tables or one of
// their columns: the file (or server database) is some other program's, or
// was damaged, and is left exactly as it was.
class SchemaMismatch : public StoreError {
public:
    using StoreError::StoreError;
};

// A snapshot table and the columns the program reads and writes in it, as the
// schema file gives them.
struct RequiredTable {
    std::string name;
    std::vector<std::string> columns;
};

// The five snapshot tables (ShopList, ItemList, BuyerList, RateList, Items),
// in the schema file's order. Items must exist, but its columns are never
// read, so none is required of it.
const std::vector<RequiredTable>& RequiredTables();

// A table's column names, or nothing when the database has no such table.
using ColumnLookup = std::function<std::optional<std::vector<std::string>>(const std::string&)>;

// What the database lacks, said for the user: "数据库缺少表 ItemList" or
// "数据库表 ItemList 缺少列 pv" (the first gap found); empty when it holds every
// table and column. Names are compared without regard to case.
std::string MissingSchemaPart(const ColumnLookup& columnsOf);

// The same text for a missing table, for callers that found the gap themselves.
std::string MissingTableText(const std::string& table);

}  // namespace vekt
