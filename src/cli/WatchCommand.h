#pragma once

class QCoreApplication;

namespace vekt::cli {

struct HarvestOptions;

// The watch-list actions of vekt-harvest (--watch-add, --watch-list,
// --watch-remove, --alert-add, --alert-list, --alert-remove, --watch-import,
// --watch-export): one change or listing of the database. Returns the exit code (ExitCodes.h).
int RunWatchListAction(const HarvestOptions& options);

// --watch-due [--all]: the due (or all enabled) entries one after another,
// their log and alerts on standard output; --watch: the same whenever an entry
// falls due, until SIGTERM or Ctrl-C. Returns the exit code.
int RunWatchedHarvests(QCoreApplication& app, const HarvestOptions& options);

}  // namespace vekt::cli
