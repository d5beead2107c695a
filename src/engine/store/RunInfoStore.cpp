#include "store/RunInfoStore.h"

#include "store/Database.h"
#include "store/ItemSalesStore.h"
#include "store/Query.h"
#include "store/RowReader.h"
#include "store/RunOwner.h"
#include "text/AsciiCase.h"

namespace vekt {

namespace {

RunRecord ReadRun(const Query& q) {
    RunRecord run;
    run.sid = q.AsText("SID");
    run.status = RunStatusFromName(q.AsText("Status"));
    run.counts = {q.AsInteger("ItemsListed"), q.AsInteger("ItemsRead"), q.AsInteger("ItemsFailed"),
                  q.AsInteger("ItemsBlocked"), q.AsInteger("ItemsStopped")};
    run.startedAt = q.AsText("StartedAt");
    run.endedAt = q.AsText("EndedAt");
    run.settings = {static_cast<int>(q.AsInteger("Threads")),
                    static_cast<int>(q.AsInteger("MaxBuyers")),
                    static_cast<int>(q.AsInteger("MaxReviews"))};
    run.note = q.AsText("Note");
    // A file opened read-only may be older than the column.
    if (q.ColumnIndex("DetailsRemovedAt") >= 0) run.detailsRemovedAt = q.AsText("DetailsRemovedAt");
    return run;
}

}  // namespace

bool RunInfoStore::StartRun(const std::string& sid, const RunSettings& settings,
                            DateTime startedAt) {
    Query q(db_);
    return q.ExecSQL(
               "insert into RunInfo (SID, Status, ItemsListed, ItemsRead, ItemsFailed, "
               "ItemsBlocked, "
               "ItemsStopped, StartedAt, EndedAt, Threads, MaxBuyers, MaxReviews, Note, Owner) "
               "values (?, 'running', 0, 0, 0, 0, 0, ?, '', ?, ?, ?, '', ?) on conflict (SID) do "
               "nothing",
               {Value(sid), Value(FormatDbDateTime(startedAt)),
                Value(std::int64_t{settings.threads}), Value(std::int64_t{settings.maxBuyers}),
                Value(std::int64_t{settings.maxReviews}), Value(ThisProcessOwner())}) == 1;
}

void RunInfoStore::UpdateListed(const std::string& sid, std::int64_t listed) {
    Query q(db_);
    q.ExecSQL("update RunInfo set ItemsListed=? where SID=? and Status='running'",
              {Value(listed), Value(sid)});
}

void RunInfoStore::FinishRun(const std::string& sid, RunStatus status, const RunCounts& counts,
                             const std::string& note, DateTime endedAt) {
    Query q(db_);
    q.ExecSQL(
        "update RunInfo set Status=?, ItemsListed=?, ItemsRead=?, ItemsFailed=?, ItemsBlocked=?, "
        "ItemsStopped=?, Note=?, EndedAt=?, "
        "ItemsDistinct=(select count(distinct i.ItemID) from ItemList i where i.sid=?) "
        "where SID=?",
        {Value(std::string(RunStatusName(status))), Value(counts.listed), Value(counts.read),
         Value(counts.failed), Value(counts.blocked), Value(counts.stopped), Value(note),
         Value(FormatDbDateTime(endedAt)), Value(sid), Value(sid)});
    if (status == RunStatus::Complete || status == RunStatus::Stopped)
        ItemSalesStore(db_).WriteSnapshot(sid);
}

void RunInfoStore::AddIssue(const std::string& sid, const ItemIssueRow& issue) {
    Query q(db_);
    q.ExecSQL("insert into ItemIssue (SID, ItemID, Kind, Detail) values (?, ?, ?, ?)",
              {Value(sid), Value(issue.itemId), Value(std::string(IssueKindName(issue.kind))),
               Value(issue.detail)});
}

std::optional<RunRecord> RunInfoStore::Run(const std::string& sid) {
    Query q(db_);
    q.Open("select * from RunInfo where SID=?", {Value(sid)});
    if (q.Eof()) return std::nullopt;
    return ReadRun(q);
}

std::unordered_map<std::string, RunRecord> RunInfoStore::AllRuns() {
    // One row per snapshot, read as they come: the tree asks for a year of
    // them at every fill. The thinning mark is read where the file has it.
    bool thinningMark = false;
    for (const std::string& column : db_.TableColumns("RunInfo"))
        thinningMark = thinningMark || EqualsIgnoringAsciiCase(column, "DetailsRemovedAt");
    RowReader r(db_,
                std::string("select SID, Status, ItemsListed, ItemsRead, ItemsFailed, "
                            "ItemsBlocked, ItemsStopped, StartedAt, EndedAt, Threads, MaxBuyers, "
                            "MaxReviews, Note") +
                    (thinningMark ? ", DetailsRemovedAt" : "") + " from RunInfo");
    std::unordered_map<std::string, RunRecord> runs;
    while (r.Next()) {
        RunRecord run;
        run.sid = r.Text(0);
        run.status = RunStatusFromName(r.Text(1));
        run.counts = {r.Integer(2), r.Integer(3), r.Integer(4), r.Integer(5), r.Integer(6)};
        run.startedAt = r.Text(7);
        run.endedAt = r.Text(8);
        run.settings = {static_cast<int>(r.Integer(9)), static_cast<int>(r.Integer(10)),
                        static_cast<int>(r.Integer(11))};
        run.note = r.Text(12);
        if (thinningMark) run.detailsRemovedAt = r.Text(13);
        std::string sid = run.sid;
        runs.emplace(std::move(sid), std::move(run));
    }
    return runs;
}

std::vector<ItemIssueRow> RunInfoStore::Issues(const std::string& sid) {
    Query q(db_);
    q.Open("select ItemID, Kind, Detail from ItemIssue where SID=? order by ID", {Value(sid)});
    std::vector<ItemIssueRow> issues;
    for (; !q.Eof(); q.Next())
        issues.push_back(
            {q.AsText("ItemID"), IssueKindFromName(q.AsText("Kind")), q.AsText("Detail")});
    return issues;
}

SnapshotFigures RunInfoStore::Figures(const std::string& sid) {
    Query q(db_);
    q.Open(
        "select count(*) as Items, coalesce(sum(case when price > 0 then 1 else 0 end), 0) as "
        "Priced, "
        "coalesce(sum(sellcount), 0) as Sales from ItemList where sid=?",
        {Value(sid)});
    return {q.AsInteger("Items"), q.AsInteger("Priced"), q.AsInteger("Sales")};
}

std::optional<std::string> RunInfoStore::PreviousCompleteSnapshot(const std::string& sid) {
    Query q(db_);
    q.Open(
        "select s.SID from ShopList s join ShopList me on me.SID = ? "
        "left join RunInfo r on r.SID = s.SID "
        "where s.WWName = me.WWName and s.ID < me.ID "
        "and (r.Status is null or r.Status='complete') order by s.ID desc limit 1",
        {Value(sid)});
    if (q.Eof()) return std::nullopt;
    return q.AsText("SID");
}

}  // namespace vekt
