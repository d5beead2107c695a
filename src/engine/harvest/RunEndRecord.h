#pragma once

#include <string>

#include "harvest/RunEvent.h"
#include "harvest/ShopReaderResult.h"

namespace vekt {

struct RunState;

// What the run object knows of a run when it finds it complete, copied for
// the worker that writes the run's end.
struct RunEndFacts {
    ShopReaderResult shopResult = ShopReaderResult::ReadOk;
    bool shopBlocked = false;
    std::string shopProblem;
    bool serverLost = false;
};

// The RunInfo.Note of a run during which the database server went away.
inline constexpr char kServerLostNote[] = "与数据库服务器的连接中断且未能恢复,部分数据未保存";

// Writes the end of a complete run: the listed items never handed out as
// stopped issues, the snapshot's item count, and RunInfo's end state, counts
// and note (with the end-of-run checks against the seller's last complete
// snapshot). Returns the run's end event: the state, the counts and the
// lines that close its log; a write that fails is in its `error`.
RunEnded RecordRunEnd(RunState& run, const RunEndFacts& facts);

}  // namespace vekt
