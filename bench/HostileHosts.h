#pragma once

#include <string>

namespace vekt::bench {

// The table of hostile hosts: every answer shape (trickle, silence, headers
// then a stall, a 2 GB Content-Length then a stall, a header byte a second,
// and 8 MB answers that are no deal or review page) on every request kind,
// at 6 and at 30 threads, each a `vekt-harvest` run of a 20-item shop with
// the real time-outs and pauses. Prints the wall time, peak memory, exit
// code and run state of each, side by side, against the goal (150 s, 300 MB,
// an honest run state). `jobs` rows run at once, each in processes of its
// own; `filter` keeps the rows whose name holds it (empty: all). `program`
// is the vekt-harvest to run. Returns the number of rows that missed.
int RunHostileHostTable(const std::string& program, int jobs, const std::string& filter);

// Serves the shop of the first row whose name holds `row` until the process
// is ended, for trying a row by hand: prints the VEKT_* settings that point
// the programs at it (as lines to source) and the shop's address.
int ServeHostileShop(const std::string& row);

}  // namespace vekt::bench
