#pragma once

// The floor under a harvest's CPU per item on this machine: what the
// libraries it is built on and its pauses cost by themselves, for the same
// work. The harvest's own requests (from the marketplace's log) are sent
// again by plain threads, one libcurl easy handle each (keep-alive, cookie
// engine on, no proxy, no signals), item by item, with the run's pauses at
// their places (200 ms before the counters, 100 ms after them, 10 ms after
// the first review page). After each page of deal records or reviews, that
// page of the harvest's own rows is stored again into a new database of
// Vekt's schema, one prepared statement per table and one commit per page;
// an item's row is stored after its requests. Nothing else runs.

#include <string>
#include <vector>

namespace vekt::bench {

struct FloorCpu {
    double curlSeconds = 0;    // inside curl_easy_perform
    double sqliteSeconds = 0;  // binding, stepping and committing
    double pauseSeconds = 0;   // going to sleep and waking up
    double totalSeconds = 0;   // the whole process over the replay
};

// Replays the harvest whose requests are `requestLog` (addresses already
// aimed at a running marketplace) and whose rows are in the database
// `harvested`, with `threads` threads, storing into a new database at
// `target`. https addresses are verified against `caFile` (when not empty);
// each thread's handle keeps its connections and TLS sessions.
FloorCpu MeasureFloor(const std::vector<std::string>& requestLog, const std::string& harvested,
                      const std::string& target, int threads, const std::string& caFile = {});

}  // namespace vekt::bench
