#pragma once

namespace vekt::cli {

struct HarvestOptions;

// --import FILE: copies the database file into the server database of --db
// (or VEKT_DATABASE_URL) and prints the rows copied per table and the time
// it took. Returns the exit code: 0 done, 1 the file or the server cannot be
// used or the import was refused (nothing imported), 2 when no server is named.
int ImportDatabaseFile(const HarvestOptions& options);

}  // namespace vekt::cli
