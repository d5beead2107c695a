#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/DateTime.h"
#include "store/RunStatus.h"

namespace vekt {

class Database;

// The settings a run was made with (a limit of 0 means all).
struct RunSettings {
    int threads = 0;
    int maxBuyers = 0;
    int maxReviews = 0;
};

// The counts of a run's list entries: listed = read + failed + blocked + stopped.
struct RunCounts {
    std::int64_t listed = 0, read = 0, failed = 0, blocked = 0, stopped = 0;
    bool AddUp() const { return listed == read + failed + blocked + stopped; }
    // Listed items that the run tried and could not read (failed or
    // blocked): a complete run with any of them has a gap, shown apart
    // from a complete run without one.
    std::int64_t NotRead() const { return failed + blocked; }
};

// A RunInfo row.
struct RunRecord {
    std::string sid;
    RunStatus status = RunStatus::Running;
    RunCounts counts;
    std::string startedAt, endedAt;  // the stored text
    RunSettings settings;
    std::string note;
    // When the snapshot's deal records and reviews were thinned (the stored
    // text); empty while they are there.
    std::string detailsRemovedAt{};
};

// An ItemIssue row.
struct ItemIssueRow {
    std::string itemId;
    IssueKind kind = IssueKind::Failed;
    std::string detail;
};

// What a snapshot stored, for the checks at the end of a run.
struct SnapshotFigures {
    std::int64_t items = 0;           // ItemList rows
    std::int64_t itemsWithPrice = 0;  // of them with a price above 0
    std::int64_t sales30d = 0;        // their 30-day sales together
};

// How complete each snapshot is: the named reads and writes of RunInfo and
// ItemIssue. A light handle on the shared connection, like SnapshotStore.
class RunInfoStore {
public:
    explicit RunInfoStore(Database& db) : db_(db) {}

    // Writes the `running` row of a new run, owned by this process (so that a
    // later open can tell when the process is gone; SchemaUpgrade.h). Returns
    // false, writing nothing, when a run with this SID is already recorded:
    // another process sharing the database took it first.
    bool StartRun(const std::string& sid, const RunSettings& settings, DateTime startedAt);
    // Keeps the number of list entries found so far in the running row, so
    // that a run cut off by a kill still knows how many it had listed.
    void UpdateListed(const std::string& sid, std::int64_t listed);
    // Writes the end state, the counts, the note, the end time and the number
    // of distinct items stored. A run that ended complete or stopped then
    // writes its days into ItemSales (ItemSalesStore.h).
    void FinishRun(const std::string& sid, RunStatus status, const RunCounts& counts,
                   const std::string& note, DateTime endedAt);
    void AddIssue(const std::string& sid, const ItemIssueRow& issue);

    std::optional<RunRecord> Run(const std::string& sid);
    // Every RunInfo row by SID, for the snapshot tree.
    std::unordered_map<std::string, RunRecord> AllRuns();
    std::vector<ItemIssueRow> Issues(const std::string& sid);

    SnapshotFigures Figures(const std::string& sid);
    // The latest snapshot of the same seller before `sid` that is complete
    // (a snapshot made before RunInfo existed counts as complete); none when
    // there is none.
    std::optional<std::string> PreviousCompleteSnapshot(const std::string& sid);

private:
    Database& db_;
};

}  // namespace vekt
