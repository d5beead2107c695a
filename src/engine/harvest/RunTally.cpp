#include "harvest/RunTally.h"

namespace vekt {

void RunTally::AddListed(std::int64_t count) {
    std::lock_guard lock(mutex_);
    counts_.listed += count;
}

bool RunTally::AddEnd(ItemEnd end) {
    std::lock_guard lock(mutex_);
    switch (end) {
        case ItemEnd::Read:
        case ItemEnd::Partial:
            ++counts_.read;
            break;
        case ItemEnd::Failed:
            ++counts_.failed;
            break;
        case ItemEnd::Blocked:
            ++counts_.blocked;
            break;
        case ItemEnd::Stopped:
            ++counts_.stopped;
            break;
    }
    // A stopped item says nothing about blocks either way.
    if (end == ItemEnd::Blocked)
        ++blockedInRow_;
    else if (end != ItemEnd::Stopped)
        blockedInRow_ = 0;
    if (gaveUp_ || blockedInRow_ < kBlockedInRow) return false;
    gaveUp_ = true;
    return true;
}

void RunTally::AddNeverStarted(std::int64_t count) {
    std::lock_guard lock(mutex_);
    counts_.stopped += count;
}

void RunTally::AddLostListPage(const std::string& what) {
    std::lock_guard lock(mutex_);
    lostPages_.push_back(what);
}

RunCounts RunTally::Counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

bool RunTally::GaveUp() const {
    std::lock_guard lock(mutex_);
    return gaveUp_;
}

std::vector<std::string> RunTally::LostListPages() const {
    std::lock_guard lock(mutex_);
    return lostPages_;
}

RunStatus EndStatus(const RunEnd& end) {
    if (end.gaveUpBlocked) return RunStatus::Blocked;
    // The run stops itself when the server is lost; what it holds is not
    // what a Stop keeps.
    if (end.serverLost) return RunStatus::Incomplete;
    if (end.stopRequested) return RunStatus::Stopped;
    if (end.shopUnread || end.listPageLost || end.noItemStored || end.hostCut)
        return RunStatus::Incomplete;
    return RunStatus::Complete;
}

std::string RunStatusText(RunStatus status) {
    switch (status) {
        case RunStatus::Complete:
            return "完整";
        case RunStatus::Stopped:
            return "已停止";
        case RunStatus::Incomplete:
            return "不完整";
        case RunStatus::Blocked:
            return "被拦截";
        case RunStatus::Running:
            return "采集中";
    }
    return "不完整";
}

std::string RunStateText(RunStatus status, const RunCounts& counts) {
    std::string text = RunStatusText(status);
    if (status != RunStatus::Complete || counts.NotRead() <= 0) return text;
    return text + "（" + std::to_string(counts.NotRead()) + "个宝贝未读到）";
}

}  // namespace vekt
