#pragma once

namespace vekt::cli {

// What vekt-harvest tells the shell that started it.
inline constexpr int kExitCompleted = 0;  // the run completed (also after one Ctrl-C)
// 1: the database cannot be opened or created, or its server went away during
// the run and did not come back within the reconnect budget.
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;       // bad options
inline constexpr int kExitShopUnread = 3;  // the shop could not be read, or the run ended blocked
inline constexpr int kExitInterrupted = 130;  // a second Ctrl-C (128 + SIGINT, as shells count)

}  // namespace vekt::cli
