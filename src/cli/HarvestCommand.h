#pragma once

#include <memory>

class QCoreApplication;
class QString;

namespace vekt {
class Database;
}

namespace vekt::cli {

struct HarvestOptions;

// Opens the database of --db (empty: the one vekt would use, made when
// missing), or prints why it cannot and returns nothing.
std::unique_ptr<Database> OpenDatabase(const QString& requested);

// --init-db FILE: creates the empty database; an existing file is left alone.
// Returns the exit code.
int InitDatabase(const QString& path);

// One harvest run of options.address, its log on standard output, until the
// run is complete and its last worker has ended. Returns the exit code (see
// ExitCodes.h).
int RunHarvest(QCoreApplication& app, const HarvestOptions& options);

}  // namespace vekt::cli
