#include "store/SchemaUpgrade.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <regex>
#include <set>
#include <string_view>
#include <vector>

#include "store/Database.h"
#include "store/DateTime.h"
#include "store/Query.h"
#include "store/RunOwner.h"
#include "store/SchemaText.h"
#include "store/StoreError.h"
#include "store/WriteTransaction.h"

namespace vekt {

namespace {

constexpr std::string_view kExtraMarker = "-- VEKT-EXTRA-TABLES";
constexpr const char* kCutByProcessEnd = "cut by the end of the process";
constexpr const char* kProcessGoneNote = "采集进程中途结束（被关闭、终止或崩溃），本次采集不完整";

// One prepared statement, finalised on every path.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw StoreError(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // True while there is a row; throws on an error.
    bool Step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw StoreError(sqlite3_errmsg(db_));
    }
    std::string Text(int column) const {
        const auto* text = sqlite3_column_text(stmt_, column);
        return text ? reinterpret_cast<const char*>(text) : "";
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

void Exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw StoreError(text);
    }
}

// Runs `body` inside BEGIN IMMEDIATE ... COMMIT; rolls back when it throws.
template <typename Body>
void InWriteTransaction(sqlite3* db, Body body) {
    Exec(db, "BEGIN IMMEDIATE");
    try {
        body();
        Exec(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::vector<std::string> ExtraTableNames() {
    static const std::regex create(R"(CREATE TABLE IF NOT EXISTS (\w+))");
    const std::string sql = ExtraTablesSql();
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(sql.begin(), sql.end(), create);
         it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

std::set<std::string> ExistingTables(sqlite3* db) {
    Statement list(db, "select name from sqlite_master where type='table'");
    std::set<std::string> names;
    while (list.Step()) names.insert(list.Text(0));
    return names;
}

bool AnyMissing(sqlite3* db) {
    const std::set<std::string> existing = ExistingTables(db);
    for (const std::string& name : ExtraTableNames())
        if (!existing.count(name)) return true;
    return false;
}

std::set<std::string> LowerColumnNames(sqlite3* db, const std::string& table) {
    Statement info(db, ("select name from pragma_table_info('" + table + "')").c_str());
    std::set<std::string> names;
    while (info.Step()) {
        std::string name = info.Text(0);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.insert(std::move(name));
    }
    return names;
}

std::vector<const AddedColumn*> MissingColumns(sqlite3* db) {
    std::vector<const AddedColumn*> missing;
    for (const AddedColumn& added : kAddedColumns) {
        std::string lower = added.column;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::set<std::string> names = LowerColumnNames(db, added.table);
        // A table that is missing is not ours to widen (a file refused elsewhere).
        if (!names.empty() && !names.count(lower)) missing.push_back(&added);
    }
    return missing;
}

std::int64_t CountRows(Query& q, const char* sql, const std::vector<Value>& params) {
    q.Open(sql, params);
    return q.RecordCount() > 0 ? Query::ToInteger(q.FieldAt(0, 0)) : 0;
}

std::int64_t IssueCount(Query& q, const std::string& sid, const std::string& kind) {
    return CountRows(q, "select count(*) from ItemIssue where SID=? and Kind=?",
                     {Value(sid), Value(kind)});
}

// The last sign of life of a run: its newest stored item, else its start.
std::string LastActivity(Query& q, const std::string& sid, const std::string& startedAt) {
    q.Open("select max(UpdateTime) from ItemList where sid=?", {Value(sid)});
    const std::string text = q.RecordCount() > 0 ? Query::ToText(q.FieldAt(0, 0)) : "";
    return text.empty() ? startedAt : text;
}

struct RunningRow {
    std::string sid, owner, startedAt, note;
    std::int64_t listed = 0;
};

std::vector<RunningRow> RunningRows(Query& q) {
    q.Open(
        "select SID, Owner, StartedAt, Note, ItemsListed from RunInfo "
        "where Status='running' order by ID");
    std::vector<RunningRow> found;
    found.reserve(static_cast<std::size_t>(q.RecordCount()));
    for (int r = 0; r < q.RecordCount(); ++r)
        found.push_back({Query::ToText(q.FieldAt(r, 0)), Query::ToText(q.FieldAt(r, 1)),
                         Query::ToText(q.FieldAt(r, 2)), Query::ToText(q.FieldAt(r, 3)),
                         Query::ToInteger(q.FieldAt(r, 4))});
    return found;
}

// Deal records and reviews are stored before their item's row: an item whose
// process ended between the two holds rows but no item. It is marked as cut,
// so that the snapshot says what it holds; an item already marked (a failed
// one stores no row either) is left as it is.
void MarkCutItems(Query& q, const std::string& sid) {
    q.Open(
        "select d.itemid from (select itemid from BuyerList where sid=? "
        "union select itemid from RateList where sid=?) d "
        "where not exists (select 1 from ItemList i where i.sid=? and i.ItemID=d.itemid) "
        "and not exists (select 1 from ItemIssue s where s.SID=? and s.ItemID=d.itemid) "
        "order by d.itemid",
        {Value(sid), Value(sid), Value(sid), Value(sid)});
    std::vector<std::string> cut;
    cut.reserve(static_cast<std::size_t>(q.RecordCount()));
    for (int r = 0; r < q.RecordCount(); ++r) cut.push_back(Query::ToText(q.FieldAt(r, 0)));
    for (const std::string& item : cut)
        q.ExecSQL("insert into ItemIssue (SID, ItemID, Kind, Detail) values (?, ?, ?, ?)",
                  {Value(sid), Value(item), Value(std::string("stopped")),
                   Value(std::string(kCutByProcessEnd))});
}

void MarkIncomplete(Query& q, const RunningRow& row) {
    MarkCutItems(q, row.sid);
    const std::int64_t read =
        CountRows(q, "select count(*) from ItemList where sid=?", {Value(row.sid)});
    const std::int64_t failed = IssueCount(q, row.sid, "failed");
    const std::int64_t blocked = IssueCount(q, row.sid, "blocked");
    std::int64_t stopped = IssueCount(q, row.sid, "stopped");
    // Listed entries that never got an answer count as never started.
    const std::int64_t accounted = read + failed + blocked + stopped;
    const std::int64_t listed = std::max(row.listed, accounted);
    stopped += listed - accounted;
    const std::string note =
        row.note.empty() ? kProcessGoneNote : row.note + "；" + kProcessGoneNote;
    const std::string ended = LastActivity(q, row.sid, row.startedAt);
    q.ExecSQL(
        "update RunInfo set Status='incomplete', ItemsListed=?, ItemsRead=?, "
        "ItemsFailed=?, ItemsBlocked=?, ItemsStopped=?, EndedAt=?, Note=?, "
        "ItemsDistinct=(select count(distinct i.ItemID) from ItemList i where i.sid=?) "
        "where SID=? and Status='running'",
        {Value(listed), Value(read), Value(failed), Value(blocked), Value(stopped), Value(ended),
         Value(note), Value(row.sid), Value(row.sid)});
    q.ExecSQL("update ShopList set ItemCount=? where SID=?", {Value(read), Value(row.sid)});
}

}  // namespace

std::string ExtraTablesSql() {
    const std::string_view schema(kSchemaSql);
    const auto marker = schema.find(kExtraMarker);
    if (marker == std::string_view::npos) return {};
    return std::string(schema.substr(marker + kExtraMarker.size()));
}

void AddMissingTables(sqlite3* db) {
    if (!AnyMissing(db)) return;
    InWriteTransaction(db, [&] {
        // Another process may have added them while this one waited for the lock.
        if (AnyMissing(db)) Exec(db, ExtraTablesSql());
    });
}

void AddMissingColumns(sqlite3* db) {
    if (MissingColumns(db).empty()) return;
    InWriteTransaction(db, [&] {
        // Another process may have added them while this one waited for the lock.
        for (const AddedColumn* added : MissingColumns(db))
            Exec(db, std::string("ALTER TABLE ") + added->table + " ADD COLUMN " + added->column +
                         " " + added->type);
    });
}

int RepairAbandonedRuns(Database& db) {
    Query q(db);
    std::vector<RunningRow> gone;
    for (RunningRow& row : RunningRows(q))
        if (CheckOwner(row.owner) == OwnerState::Gone) gone.push_back(std::move(row));
    if (gone.empty()) return 0;
    InWriteTransaction(db, q, [&] {
        for (const RunningRow& row : gone) MarkIncomplete(q, row);
    });
    return static_cast<int>(gone.size());
}

}  // namespace vekt
