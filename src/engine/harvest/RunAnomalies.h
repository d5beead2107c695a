#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/RunInfoStore.h"

namespace vekt {

// The classic signs of a broken harvest, looked for at the end of a run:
// every price read is 0; every 30-day sales figure is 0 while the seller's
// previous complete snapshot had sales; fewer than half as many items read as
// in that snapshot. One warning line (UTF-8) per sign found.
std::vector<std::string> RunAnomalies(const SnapshotFigures& run,
                                      const std::optional<SnapshotFigures>& previous);

}  // namespace vekt
