#include "store/WatchStore.h"

#include <mutex>

#include "store/Database.h"
#include "store/Query.h"
#include "store/StoreBackend.h"
#include "store/WriteTransaction.h"

namespace vekt {

namespace {

Value Int(std::int64_t v) {
    return Value(v);
}

WatchEntry ReadEntry(const Query& q) {
    WatchEntry e;
    e.id = q.AsInteger("ID");
    e.shopUrl = q.AsText("ShopURL");
    e.seller = q.AsText("Seller");
    e.schedule = q.AsText("Schedule");
    e.threads = static_cast<int>(q.AsInteger("Threads"));
    e.maxBuyers = static_cast<int>(q.AsInteger("MaxBuyers"));
    e.maxReviews = static_cast<int>(q.AsInteger("MaxReviews"));
    e.enabled = q.AsInteger("Enabled") != 0;
    e.nextRunAt = q.AsText("NextRunAt");
    e.lastRunAt = q.AsText("LastRunAt");
    e.lastSid = q.AsText("LastSID");
    e.lastStatus = WatchStatusFromName(q.AsText("LastStatus"));
    e.failures = static_cast<int>(q.AsInteger("Failures"));
    e.claimedBy = q.AsText("ClaimedBy");
    e.claimedUntil = q.AsText("ClaimedUntil");
    e.groupName = q.AsText("GroupName");
    return e;
}

std::vector<WatchEntry> ReadEntries(Query& q) {
    std::vector<WatchEntry> entries;
    for (; !q.Eof(); q.Next()) entries.push_back(ReadEntry(q));
    return entries;
}

AlertRuleRow ReadRule(const Query& q) {
    AlertRuleRow r;
    r.id = q.AsInteger("ID");
    if (!q.IsNull("WatchID")) r.watchId = q.AsInteger("WatchID");
    r.kind = q.AsText("Kind");
    r.threshold = q.AsFloat("Threshold");
    r.enabled = q.AsInteger("Enabled") != 0;
    r.itemId = q.AsText("ItemID");
    r.groupName = q.AsText("GroupName");
    r.channel = q.AsText("Channel");
    r.minChange = q.IsNull("MinChange") ? 0 : q.AsFloat("MinChange");
    if (!q.IsNull("MinBase")) r.minBase = q.AsFloat("MinBase");
    r.cooldownHours = q.IsNull("CooldownHours") ? 0 : q.AsFloat("CooldownHours");
    return r;
}

Value OptionalId(const std::optional<std::int64_t>& id) {
    return id ? Value(*id) : Value();
}

Value OptionalNumber(const std::optional<double>& number) {
    return number ? Value(*number) : Value();
}

// The rule's columns after Kind, in the order the statements below name them.
std::vector<Value> RuleValues(const AlertRuleRow& r) {
    return {OptionalId(r.watchId),  Value(r.kind),      Value(r.threshold),
            Int(r.enabled ? 1 : 0), Value(r.itemId),    Value(r.groupName),
            Value(r.channel),       Value(r.minChange), OptionalNumber(r.minBase),
            Value(r.cooldownHours)};
}

// An entry is free to claim when nobody holds it or its claim has run out.
constexpr const char* kUnclaimed = "(coalesce(ClaimedBy,'')='' or coalesce(ClaimedUntil,'')<?)";

}  // namespace

WatchStatus WatchStatusOf(RunStatus status) {
    switch (status) {
        case RunStatus::Complete:
            return WatchStatus::Complete;
        case RunStatus::Stopped:
            return WatchStatus::Stopped;
        case RunStatus::Blocked:
            return WatchStatus::Blocked;
        case RunStatus::Running:
        case RunStatus::Incomplete:
            break;
    }
    return WatchStatus::Incomplete;
}

std::optional<RunStatus> RunStatusOf(WatchStatus status) {
    switch (status) {
        case WatchStatus::Complete:
            return RunStatus::Complete;
        case WatchStatus::Stopped:
            return RunStatus::Stopped;
        case WatchStatus::Incomplete:
            return RunStatus::Incomplete;
        case WatchStatus::Blocked:
            return RunStatus::Blocked;
        case WatchStatus::NotRun:
        case WatchStatus::Failed:
            break;
    }
    return std::nullopt;
}

const char* WatchStatusName(WatchStatus status) {
    if (status == WatchStatus::NotRun) return "";
    if (const auto run = RunStatusOf(status)) return RunStatusName(*run);
    return "failed";
}

WatchStatus WatchStatusFromName(std::string_view name) {
    for (const WatchStatus status :
         {WatchStatus::NotRun, WatchStatus::Complete, WatchStatus::Stopped, WatchStatus::Incomplete,
          WatchStatus::Blocked, WatchStatus::Failed})
        if (name == WatchStatusName(status)) return status;
    return WatchStatus::Failed;
}

std::int64_t WatchStore::AddEntry(const WatchEntry& e) {
    std::lock_guard<std::recursive_mutex> guard(db_.Lock());
    Query q(db_);
    q.ExecSQL(
        "insert into WatchList (ShopURL, Seller, Schedule, Threads, MaxBuyers, MaxReviews, "
        "Enabled, NextRunAt, LastRunAt, LastSID, LastStatus, Failures, ClaimedBy, ClaimedUntil, "
        "GroupName) values (?, ?, ?, ?, ?, ?, ?, ?, '', '', '', 0, '', '', ?)",
        {Value(e.shopUrl), Value(e.seller), Value(e.schedule), Int(e.threads), Int(e.maxBuyers),
         Int(e.maxReviews), Int(e.enabled ? 1 : 0), Value(e.nextRunAt), Value(e.groupName)});
    q.Open("select last_insert_rowid() as ID");
    return q.AsInteger("ID");
}

bool WatchStore::EditEntry(const WatchEntry& e) {
    Query q(db_);
    return q.ExecSQL(
               "update WatchList set ShopURL=?, Schedule=?, Threads=?, MaxBuyers=?, "
               "MaxReviews=?, Enabled=?, NextRunAt=?, GroupName=? where ID=?",
               {Value(e.shopUrl), Value(e.schedule), Int(e.threads), Int(e.maxBuyers),
                Int(e.maxReviews), Int(e.enabled ? 1 : 0), Value(e.nextRunAt), Value(e.groupName),
                Int(e.id)}) > 0;
}

bool WatchStore::SetEnabled(std::int64_t id, bool enabled) {
    Query q(db_);
    return q.ExecSQL("update WatchList set Enabled=? where ID=?", {Int(enabled ? 1 : 0), Int(id)}) >
           0;
}

bool WatchStore::RemoveEntry(std::int64_t id) {
    std::lock_guard<std::recursive_mutex> guard(db_.Lock());
    Query q(db_);
    return InWriteTransaction(db_, q, [&] {
        const bool removed = q.ExecSQL("delete from WatchList where ID=?", {Int(id)}) > 0;
        q.ExecSQL("delete from AlertRule where WatchID=?", {Int(id)});
        return removed;
    });
}

std::optional<WatchEntry> WatchStore::Entry(std::int64_t id) {
    Query q(db_);
    q.Open("select * from WatchList where ID=?", {Int(id)});
    if (q.Eof()) return std::nullopt;
    return ReadEntry(q);
}

std::vector<WatchEntry> WatchStore::Entries() {
    Query q(db_);
    q.Open("select * from WatchList order by ID");
    return ReadEntries(q);
}

void WatchStore::ChangeEntries(
    const std::function<WatchEntryChanges(const std::vector<WatchEntry>&)>& plan) {
    Query q(db_);
    InWriteTransaction(db_, q, [&] {
        const WatchEntryChanges changes = plan(Entries());
        for (const WatchEntry& e : changes.added) AddEntry(e);
        for (const WatchEntry& e : changes.edited) EditEntry(e);
    });
}

std::optional<WatchEntry> WatchStore::NextDue() {
    Query q(db_);
    q.Open("select * from WatchList where Enabled=1 order by NextRunAt, ID limit 1");
    if (q.Eof()) return std::nullopt;
    return ReadEntry(q);
}

std::vector<WatchEntry> WatchStore::DueEntries(const std::string& now) {
    Query q(db_);
    q.Open("select * from WatchList where Enabled=1 and NextRunAt<=? order by NextRunAt, ID",
           {Value(now)});
    return ReadEntries(q);
}

int WatchStore::MarkAllDue(const std::string& now) {
    Query q(db_);
    return q.ExecSQL(std::string("update WatchList set NextRunAt=? where Enabled=1 and "
                                 "NextRunAt>? and ") +
                         kUnclaimed,
                     {Value(now), Value(now), Value(now)});
}

bool WatchStore::MarkDue(std::int64_t id, const std::string& now) {
    Query q(db_);
    return q.ExecSQL("update WatchList set NextRunAt=? where ID=?", {Value(now), Int(id)}) > 0;
}

bool WatchStore::SetNextRun(std::int64_t id, const std::string& nextRunAt) {
    Query q(db_);
    return q.ExecSQL("update WatchList set NextRunAt=? where ID=?", {Value(nextRunAt), Int(id)}) >
           0;
}

bool WatchStore::Claim(std::int64_t id, const std::string& claimer, const std::string& now,
                       const std::string& until, const std::string& staleClaimer) {
    // One statement decides: of two schedulers that try at once, the second
    // finds the row claimed (or no longer due) and changes nothing.
    Query q(db_);
    return q.ExecSQL(
               "update WatchList set ClaimedBy=?, ClaimedUntil=? where ID=? and Enabled=1 and "
               "NextRunAt<=? and (coalesce(ClaimedBy,'')='' or coalesce(ClaimedUntil,'')<? or "
               "(?<>'' and ClaimedBy=?))",
               {Value(claimer), Value(until), Int(id), Value(now), Value(now), Value(staleClaimer),
                Value(staleClaimer)}) == 1;
}

std::optional<std::int64_t> WatchStore::ClaimNextDue(const std::string& claimer,
                                                     const std::string& now,
                                                     const std::string& until,
                                                     const std::set<std::int64_t>& skip) {
    std::string sql =
        std::string("select ID from WatchList where Enabled=1 and NextRunAt<=? and ") + kUnclaimed;
    std::vector<Value> params{Value(now), Value(now)};
    for (const std::int64_t id : skip) {
        sql += " and ID<>?";
        params.push_back(Int(id));
    }
    sql += " order by NextRunAt, ID limit 1";
    // The file has one writer at a time (BEGIN IMMEDIATE); the server locks
    // the chosen row and lets other workers pass over it.
    sql += db_.Backend().SkipLockedClause();
    Query q(db_);
    return InWriteTransaction(db_, q, [&]() -> std::optional<std::int64_t> {
        q.Open(sql, params);
        if (q.Eof()) return std::nullopt;
        const std::int64_t id = q.AsInteger("ID");
        q.ExecSQL("update WatchList set ClaimedBy=?, ClaimedUntil=? where ID=?",
                  {Value(claimer), Value(until), Int(id)});
        return id;
    });
}

bool WatchStore::RenewClaim(std::int64_t id, const std::string& claimer, const std::string& until) {
    Query q(db_);
    return q.ExecSQL("update WatchList set ClaimedUntil=? where ID=? and ClaimedBy=?",
                     {Value(until), Int(id), Value(claimer)}) > 0;
}

bool WatchStore::Release(std::int64_t id, const std::string& claimer) {
    Query q(db_);
    return q.ExecSQL(
               "update WatchList set ClaimedBy='', ClaimedUntil='' where ID=? and ClaimedBy=?",
               {Int(id), Value(claimer)}) > 0;
}

bool WatchStore::Finish(std::int64_t id, const std::string& claimer, const WatchOutcome& o) {
    Query q(db_);
    return q.ExecSQL(
               "update WatchList set Seller=case when ?='' then Seller else ? end, "
               "LastSID=case when ?='' then LastSID else ? end, LastStatus=?, Failures=?, "
               "LastRunAt=?, NextRunAt=?, ClaimedBy='', ClaimedUntil='' "
               "where ID=? and ClaimedBy=?",
               {Value(o.seller), Value(o.seller), Value(o.sid), Value(o.sid),
                Value(std::string(WatchStatusName(o.status))), Int(o.failures), Value(o.lastRunAt),
                Value(o.nextRunAt), Int(id), Value(claimer)}) > 0;
}

std::int64_t WatchStore::AddRule(const AlertRuleRow& r) {
    std::lock_guard<std::recursive_mutex> guard(db_.Lock());
    Query q(db_);
    q.ExecSQL(
        "insert into AlertRule (WatchID, Kind, Threshold, Enabled, ItemID, GroupName, Channel, "
        "MinChange, MinBase, CooldownHours) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        RuleValues(r));
    q.Open("select last_insert_rowid() as ID");
    return q.AsInteger("ID");
}

bool WatchStore::EditRule(const AlertRuleRow& r) {
    Query q(db_);
    std::vector<Value> values = RuleValues(r);
    values.push_back(Int(r.id));
    return q.ExecSQL(
               "update AlertRule set WatchID=?, Kind=?, Threshold=?, Enabled=?, ItemID=?, "
               "GroupName=?, Channel=?, MinChange=?, MinBase=?, CooldownHours=? where ID=?",
               values) > 0;
}

bool WatchStore::RemoveRule(std::int64_t id) {
    Query q(db_);
    return q.ExecSQL("delete from AlertRule where ID=?", {Int(id)}) > 0;
}

std::vector<AlertRuleRow> WatchStore::Rules() {
    Query q(db_);
    q.Open("select * from AlertRule order by ID");
    std::vector<AlertRuleRow> rules;
    for (; !q.Eof(); q.Next()) rules.push_back(ReadRule(q));
    return rules;
}

bool WatchStore::HasItem(const std::string& itemId) {
    Query q(db_);
    q.Open("select 1 as found from ItemList where ItemID=? limit 1", {Value(itemId)});
    return !q.Eof();
}

std::vector<AlertRuleRow> WatchStore::RulesFor(std::int64_t watchId) {
    Query q(db_);
    q.Open("select * from AlertRule where Enabled=1 and (WatchID is null or WatchID=?) order by ID",
           {Int(watchId)});
    std::vector<AlertRuleRow> rules;
    for (; !q.Eof(); q.Next()) rules.push_back(ReadRule(q));
    return rules;
}

std::vector<std::int64_t> WatchStore::AddAlerts(const std::vector<AlertLogRow>& rows) {
    if (rows.empty()) return {};
    std::lock_guard<std::recursive_mutex> guard(db_.Lock());
    Query q(db_);
    return InWriteTransaction(db_, q, [&] {
        std::vector<std::int64_t> ids;
        for (const AlertLogRow& a : rows) {
            q.ExecSQL(
                "insert into AlertLog (Time, SID, OldSID, Seller, ItemID, Kind, Old, New, Text, "
                "Channel, SentAt) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {Value(a.time), Value(a.sid), Value(a.oldSid), Value(a.seller), Value(a.itemId),
                 Value(a.kind), Value(a.oldValue), Value(a.newValue), Value(a.text),
                 Value(a.channel), Value(a.sentAt)});
            q.Open("select last_insert_rowid() as ID");
            ids.push_back(q.AsInteger("ID"));
            q.Close();
        }
        return ids;
    });
}

namespace {

std::vector<AlertLogRow> ReadAlertRows(Query& q) {
    std::vector<AlertLogRow> rows;
    for (; !q.Eof(); q.Next()) {
        AlertLogRow a;
        a.id = q.AsInteger("ID");
        a.time = q.AsText("Time");
        a.sid = q.AsText("SID");
        a.oldSid = q.AsText("OldSID");
        a.seller = q.AsText("Seller");
        a.itemId = q.AsText("ItemID");
        a.kind = q.AsText("Kind");
        a.oldValue = q.AsText("Old");
        a.newValue = q.AsText("New");
        a.text = q.AsText("Text");
        // A file read without being opened for writing may lack the newer columns.
        if (q.ColumnIndex("Channel") >= 0) a.channel = q.AsText("Channel");
        if (q.ColumnIndex("SentAt") >= 0) a.sentAt = q.AsText("SentAt");
        rows.push_back(std::move(a));
    }
    return rows;
}

}  // namespace

std::vector<AlertLogRow> WatchStore::Alerts(const std::string& since) {
    Query q(db_);
    q.Open("select * from AlertLog where Time>=? order by Time, ID", {Value(since)});
    return ReadAlertRows(q);
}

std::vector<AlertLogRow> WatchStore::UndeliveredAlerts() {
    Query q(db_);
    q.Open(
        "select * from AlertLog where coalesce(Channel, '')<>'' and coalesce(SentAt, '')='' "
        "order by ID");
    return ReadAlertRows(q);
}

int WatchStore::MarkAlertsSent(const std::vector<std::int64_t>& ids, const std::string& sentAt) {
    if (ids.empty()) return 0;
    std::lock_guard<std::recursive_mutex> guard(db_.Lock());
    Query q(db_);
    return InWriteTransaction(db_, q, [&] {
        int changed = 0;
        for (const std::int64_t id : ids)
            changed +=
                q.ExecSQL("update AlertLog set SentAt=? where ID=? and coalesce(SentAt, '')=''",
                          {Value(sentAt), Value(id)});
        return changed;
    });
}

}  // namespace vekt
