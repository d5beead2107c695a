#pragma once

#include <memory>

class QCoreApplication;
class QString;

namespace vekt {
class Database;
}

namespace vekt::cli {

struct HarvestOptions;

// Opens the database of --db; when that is empty, the server of
// VEKT_DATABASE_URL when set, else the file vekt would use (made when
// missing). Prints why it cannot (a server's password masked) and returns
// nothing.
std::unique_ptr<Database> OpenDatabase(const QString& requested);

// --init-db FILE: creates the empty database; an existing file is left alone.
// --init-db ADDRESS: creates the tables that the server database lacks.
// Returns the exit code.
int InitDatabase(const QString& path);

// Says on standard error that the database server was lost during the run
// (a statement gave up reconnecting), and returns whether it was: the
// program then exits 1.
bool ReportServerLost(const Database& db);

// One harvest run of options.address, its log on standard output, until the
// run is complete and its last worker has ended. Returns the exit code (see
// ExitCodes.h).
int RunHarvest(QCoreApplication& app, const HarvestOptions& options);

}  // namespace vekt::cli
