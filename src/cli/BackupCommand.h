#pragma once

namespace vekt::cli {

struct HarvestOptions;

// --backup FILE: a consistent copy of the database file (--db, else the file
// looked up as vekt does) into the new FILE, while other programs may use the
// database. Returns the exit code: 0 done, 1 the database cannot be read or
// the copy cannot be written (FILE exists, say), 2 a server database (that
// is what pg_dump is for).
int BackupDatabase(const HarvestOptions& options);

}  // namespace vekt::cli
