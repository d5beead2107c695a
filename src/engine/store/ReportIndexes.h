#pragma once

#include <string>

struct sqlite3;

namespace vekt {

// The statements after the report-index marker of the schema text: indexes the
// comparison and the histories need, each safe to run again.
std::string ReportIndexesSql();

// Creates the report indexes a file lacks (a file made before them). Writes
// nothing when they are all there. Throws StoreError when that fails.
void AddMissingReportIndexes(sqlite3* db);

}  // namespace vekt
