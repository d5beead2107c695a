#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "harvest/RunTally.h"
#include "harvest/ShopReaderResult.h"
#include "store/RunStatus.h"

namespace vekt {

// The events of a harvest run, as its workers send them to the run object
// and as the run object hands them on (HarvestRun::runEvent). They travel on
// one queue, so each sender's events arrive in the order it sent them.

// A line for the run log (UTF-8, without its time).
struct LogLine {
    std::string text;
};

// A downloader began to read an item; the log says "正在读取 <id>...".
struct ItemStarted {
    std::string itemId;
};

// The shop reader queued the items of one list page: `count` ids, `listed`
// in all so far, in the shop of `seller` (UTF-8, as stored).
struct ItemsListed {
    std::int64_t count = 0;
    std::int64_t listed = 0;
    std::string seller;
};

// The reading of one listed item ended.
struct ItemEnded {
    std::string itemId;
    ItemEnd end = ItemEnd::Failed;
};

// The shop reader ended: how, whether the shop page or the first list page
// stayed blocked, and why the shop was not read (UTF-8; empty when it was).
struct ShopReaderEnded {
    ShopReaderResult result = ShopReaderResult::Exception;
    bool blocked = false;
    std::string problem;
};

// The run ended: its state and counts as written to RunInfo, and the lines
// that close its log (the warnings, the counts and the state).
struct RunEnded {
    RunStatus status = RunStatus::Incomplete;
    RunCounts counts;
    std::vector<std::string> lines;
    std::string error;  // why the end could not be written; empty when it was
};

// A database error that no worker handles (writing the listed count failed).
struct RunError {
    std::string message;
};

using RunEvent =
    std::variant<LogLine, ItemStarted, ItemsListed, ItemEnded, ShopReaderEnded, RunEnded, RunError>;

}  // namespace vekt
