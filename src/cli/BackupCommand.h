#pragma once

#include <string>

namespace vekt::cli {

struct HarvestOptions;

// The database an action on an existing one works on: --db, else the server
// of VEKT_DATABASE_URL, else the file vekt would use. Never created.
std::string ExistingDatabaseTarget(const HarvestOptions& options);

// --backup FILE: a consistent copy of the database file (--db, else the file
// looked up as vekt does) into the new FILE, while other programs may use the
// database. Returns the exit code: 0 done, 1 the database cannot be read or
// the copy cannot be written (FILE exists, say), 2 a server database (that
// is what pg_dump is for).
int BackupDatabase(const HarvestOptions& options);

}  // namespace vekt::cli
