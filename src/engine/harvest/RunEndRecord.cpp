#include "harvest/RunEndRecord.h"

#include <deque>
#include <optional>
#include <vector>

#include "harvest/HostBreaker.h"
#include "harvest/RunAnomalies.h"
#include "harvest/RunState.h"
#include "store/DateTime.h"
#include "store/RunInfoStore.h"
#include "store/SnapshotStore.h"
#include "text/Gbk.h"

namespace vekt {

namespace {

std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

// The notes of RunInfo.Note, in the order a reader wants them.
std::vector<std::string> EndNotes(const RunState& run, const RunEndFacts& facts,
                                  const std::vector<std::string>& lostPages, bool noItemStored,
                                  const std::vector<std::string>& cutHosts) {
    std::vector<std::string> notes;
    if (!facts.shopProblem.empty()) notes.push_back(facts.shopProblem);
    if (facts.serverLost) notes.push_back(kServerLostNote);
    if (run.gaveUp)
        notes.push_back("连续" + std::to_string(RunTally::kBlockedInRow) +
                        "个宝贝被拦截,停止分派宝贝");
    if (!lostPages.empty()) notes.push_back("未读取的宝贝列表页: " + Join(lostPages, ", "));
    if (noItemStored) notes.push_back(kNoItemStoredNote);
    for (const std::string& host : cutHosts) notes.push_back(HostCutText(host));
    return notes;
}

void WriteRunEnd(RunState& run, const RunEndFacts& facts, RunEnded& ended) {
    SnapshotStore(run.db).UpdateSnapshotItemCount(run.sid);
    RunInfoStore store(run.db);
    // Listed items never handed out: Stop, or the run gave up after blocks.
    std::deque<std::string> left;
    {
        std::lock_guard lock(run.mutex);
        left = run.pending;
    }
    for (const std::string& id : left)
        run.sink->Issue(run.sid, {GbkToUtf8(id), IssueKind::Stopped, "not started"});
    run.tally.AddNeverStarted(static_cast<std::int64_t>(left.size()));

    const std::vector<std::string> lostPages = run.tally.LostListPages();
    const RunCounts counts = run.tally.Counts();
    RunEnd end;
    end.gaveUpBlocked = run.gaveUp || facts.shopBlocked;
    end.stopRequested = run.stopRequested;
    end.shopUnread = facts.shopResult != ShopReaderResult::ReadOk;
    end.listPageLost = !lostPages.empty();
    end.serverLost = facts.serverLost;
    // A snapshot of no item is no harvest of the shop, whatever else went well.
    end.noItemStored = counts.listed > 0 && counts.read == 0;
    const std::vector<std::string> cutHosts = run.breaker.CutHosts();
    end.hostCut = !cutHosts.empty();
    ended.status = EndStatus(end);
    ended.counts = counts;

    std::vector<std::string> notes = EndNotes(run, facts, lostPages, end.noItemStored, cutHosts);
    std::vector<std::string> warnings;
    if (facts.shopResult == ShopReaderResult::ReadOk) {
        std::optional<SnapshotFigures> previous;
        if (const auto sid = store.PreviousCompleteSnapshot(run.sid))
            previous = store.Figures(*sid);
        warnings = RunAnomalies(store.Figures(run.sid), previous);
        notes.insert(notes.end(), warnings.begin(), warnings.end());
    }
    store.FinishRun(run.sid, ended.status, counts, Join(notes, "；"), NowDateTime());

    ended.lines = warnings;
    if (end.noItemStored) ended.lines.push_back(kNoItemStoredNote);
    ended.lines.push_back("共列出" + std::to_string(counts.listed) + "个宝贝: 读取" +
                          std::to_string(counts.read) + "个, 失败" + std::to_string(counts.failed) +
                          "个, 被拦截" + std::to_string(counts.blocked) + "个, 未读取" +
                          std::to_string(counts.stopped) +
                          "个. 采集结果: " + RunStateText(ended.status, counts));
}

}  // namespace

RunEnded RecordRunEnd(RunState& run, const RunEndFacts& facts) {
    RunEnded ended;
    try {
        WriteRunEnd(run, facts, ended);
    } catch (const std::exception& error) {
        // The run ends all the same; its end lines say nothing then.
        ended.lines.clear();
        ended.error = error.what();
    }
    return ended;
}

}  // namespace vekt
