#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "store/RunInfoStore.h"
#include "store/RunStatus.h"

namespace vekt {

// How the reading of one listed item ended.
enum class ItemEnd {
    Read,     // stored
    Partial,  // stored, with a default or a list of pages cut short
    Failed,   // not stored: its page could not be read, or storing failed
    Blocked,  // not stored: its page, counters or sales service stayed blocked
    Stopped,  // not stored: Stop or quitting came first
};

// The counts of one run, kept by its threads as items end, and what decides
// the run's end state. Safe to use from any thread.
class RunTally {
public:
    // After this many items in a row end blocked, the run gives up.
    static constexpr int kBlockedInRow = 5;

    void AddListed(std::int64_t count);
    // Counts an item's end; true when it is the one that makes the run give
    // up (the kBlockedInRow-th blocked item in a row).
    bool AddEnd(ItemEnd end);
    // Listed items that were never handed out (Stop, or the run gave up).
    void AddNeverStarted(std::int64_t count);
    // A list page that was not read: the list was not read to its end.
    void AddLostListPage(const std::string& what);

    RunCounts Counts() const;
    bool GaveUp() const;
    std::vector<std::string> LostListPages() const;

private:
    mutable std::mutex mutex_;
    RunCounts counts_;
    int blockedInRow_ = 0;
    bool gaveUp_ = false;
    std::vector<std::string> lostPages_;
};

// How a run ended, for RunInfo.Status.
struct RunEnd {
    bool gaveUpBlocked = false;  // kept being blocked (items, or the shop page)
    bool stopRequested = false;  // the user pressed Stop
    bool shopUnread = false;     // the shop page or the first list page failed
    bool listPageLost = false;   // a later list page was skipped
    bool serverLost = false;     // the database server went away: rows were not stored
    bool noItemStored = false;   // items were listed and none of them was stored
    bool hostCut = false;        // the run stopped sending to a host that kept timing out
};
// The RunInfo.Note of a run that listed items and stored none of them.
inline constexpr char kNoItemStoredNote[] = "没有读到任何宝贝";
// blocked, incomplete after a lost database server, stopped, incomplete or
// complete, in that order of precedence.
RunStatus EndStatus(const RunEnd& end);
// A run's state in the window's words ("完整", "已停止", ...).
std::string RunStatusText(RunStatus status);
// The state of a run as every view shows it: the status in the window's
// words, and for a complete run that left items not read, how many
// ("完整（3个宝贝未读到）"), so that it never reads as a clean one.
std::string RunStateText(RunStatus status, const RunCounts& counts);

}  // namespace vekt
