#pragma once

#include <vector>

#include "store/Value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vekt {

// Binds one value to parameter `index` (from 1) of a statement on the file,
// by its own type: null, integer, floating point or text. Throws StoreError.
void BindValue(sqlite3* db, sqlite3_stmt* stmt, int index, const Value& value);

// Binds every parameter of a statement in order; a count that differs from
// the statement's is an error (StoreError), not a silent null.
void BindValues(sqlite3* db, sqlite3_stmt* stmt, const std::vector<Value>& params);

}  // namespace vekt
