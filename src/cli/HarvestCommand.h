#pragma once

class QCoreApplication;
class QString;

namespace vekt::cli {

struct HarvestOptions;

// --init-db FILE: creates the empty database; an existing file is left alone.
// Returns the exit code.
int InitDatabase(const QString& path);

// One harvest run of options.address, its log on standard output, until the
// run is complete and its last worker has ended. Returns the exit code (see
// ExitCodes.h).
int RunHarvest(QCoreApplication& app, const HarvestOptions& options);

}  // namespace vekt::cli
