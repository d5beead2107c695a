#pragma once

namespace vekt::cli {

struct HarvestOptions;

// --compact [--keep-details DAYS]: thins the deal records and reviews of the
// snapshots harvested more than DAYS days ago (DetailThinning.h) and gives
// the space back. Returns the exit code: 0 done, 1 the database cannot be
// opened for writing (a read-only file, say) or holds no run records (a file
// of the five first tables, left unchanged).
int CompactDatabase(const HarvestOptions& options);

}  // namespace vekt::cli
