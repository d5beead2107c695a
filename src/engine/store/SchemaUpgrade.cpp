#include "store/SchemaUpgrade.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <set>
#include <string_view>
#include <vector>

#include "store/DateTime.h"
#include "store/RunOwner.h"
#include "store/SchemaText.h"
#include "store/StoreError.h"

namespace vekt {

namespace {

constexpr std::string_view kExtraMarker = "-- VEKT-EXTRA-TABLES";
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

    Statement& Bind(int index, const std::string& text) {
        sqlite3_bind_text(stmt_, index, text.c_str(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int index, std::int64_t value) {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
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
    std::int64_t Integer(int column) const { return sqlite3_column_int64(stmt_, column); }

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

std::int64_t CountRows(sqlite3* db, const char* sql, const std::string& sid) {
    Statement count(db, sql);
    count.Bind(1, sid);
    return count.Step() ? count.Integer(0) : 0;
}

std::int64_t IssueCount(sqlite3* db, const std::string& sid, const std::string& kind) {
    Statement count(db, "select count(*) from ItemIssue where SID=? and Kind=?");
    count.Bind(1, sid).Bind(2, kind);
    return count.Step() ? count.Integer(0) : 0;
}

// The last sign of life of a run: its newest stored item, else its start.
std::string LastActivity(sqlite3* db, const std::string& sid, const std::string& startedAt) {
    Statement last(db, "select max(UpdateTime) from ItemList where sid=?");
    last.Bind(1, sid);
    if (last.Step()) {
        const std::string text = last.Text(0);
        if (!text.empty()) return text;
    }
    return startedAt;
}

struct RunningRow {
    std::string sid, owner, startedAt, note;
    std::int64_t listed = 0;
};

std::vector<RunningRow> RunningRows(sqlite3* db) {
    Statement rows(db,
                   "select SID, Owner, StartedAt, Note, ItemsListed from RunInfo "
                   "where Status='running'");
    std::vector<RunningRow> found;
    while (rows.Step())
        found.push_back({rows.Text(0), rows.Text(1), rows.Text(2), rows.Text(3),
                         rows.Integer(4)});
    return found;
}

void MarkIncomplete(sqlite3* db, const RunningRow& row) {
    const std::int64_t read =
        CountRows(db, "select count(*) from ItemList where sid=?", row.sid);
    const std::int64_t failed = IssueCount(db, row.sid, "failed");
    const std::int64_t blocked = IssueCount(db, row.sid, "blocked");
    std::int64_t stopped = IssueCount(db, row.sid, "stopped");
    // Listed entries that never got an answer count as never started.
    const std::int64_t accounted = read + failed + blocked + stopped;
    const std::int64_t listed = std::max(row.listed, accounted);
    stopped += listed - accounted;
    const std::string note = row.note.empty() ? kProcessGoneNote : row.note + "；" + kProcessGoneNote;

    Statement update(db,
                     "update RunInfo set Status='incomplete', ItemsListed=?, ItemsRead=?, "
                     "ItemsFailed=?, ItemsBlocked=?, ItemsStopped=?, EndedAt=?, Note=? "
                     "where SID=? and Status='running'");
    update.Bind(1, listed).Bind(2, read).Bind(3, failed).Bind(4, blocked).Bind(5, stopped);
    update.Bind(6, LastActivity(db, row.sid, row.startedAt)).Bind(7, note).Bind(8, row.sid);
    update.Step();
    Statement count(db, "update ShopList set ItemCount=? where SID=?");
    count.Bind(1, read).Bind(2, row.sid);
    count.Step();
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

int RepairAbandonedRuns(sqlite3* db) {
    std::vector<RunningRow> gone;
    for (RunningRow& row : RunningRows(db))
        if (CheckOwner(row.owner) == OwnerState::Gone) gone.push_back(std::move(row));
    if (gone.empty()) return 0;
    InWriteTransaction(db, [&] {
        for (const RunningRow& row : gone) MarkIncomplete(db, row);
    });
    return static_cast<int>(gone.size());
}

}  // namespace vekt
