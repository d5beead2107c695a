#include "store/Database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "store/DatabaseAddress.h"
#include "store/PageCombiner.h"
#include "store/SchemaText.h"
#include "store/ServerConnection.h"
#include "store/ServerSchema.h"
#include "text/AsciiCase.h"
#include "store/ReportIndexes.h"
#include "store/SchemaUpgrade.h"
#include "store/StoreError.h"

namespace vekt {

struct Database::StatementCache {
    std::unordered_map<std::string, sqlite3_stmt*> statements;
    std::unordered_map<std::string, std::vector<std::string>> tableColumns;
    ~StatementCache() {
        for (auto& entry : statements) sqlite3_finalize(entry.second);
    }
};

namespace {

std::string ErrorText(sqlite3* db) {
    return db ? sqlite3_errmsg(db) : "out of memory";
}

void ExecOrThrow(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : ErrorText(db);
        sqlite3_free(message);
        throw StoreError(text);
    }
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// SQLite takes an empty file for an empty database and would write a header
// into it on the first pragma: an empty file is refused before it is opened,
// so that it stays as it was.
void RefuseEmptyFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        throw StoreError("the file is empty (0 bytes), not a database; it was left unchanged");
}

}  // namespace

Database::Database(const std::string& path) : path_(path), cache_(new StatementCache) {
    if (IsServerAddress(path)) {
        OpenServer(false);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!PathExists(path)) throw StoreError("unable to open database file (no such file)");
    RefuseEmptyFile(path);
    const int rc =
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    try {
        if (rc != SQLITE_OK) throw StoreError(ErrorText(db_));
        sqlite3_extended_result_codes(db_, 1);
        // Another program holding the file gets a moment before we call it locked.
        sqlite3_busy_timeout(db_, 2000);
        if (sqlite3_db_readonly(db_, "main") == 1)
            throw StoreError("attempt to write a readonly database");
        // Reading the schema proves the file is a database; WAL keeps every
        // posted row in the file even if the program is killed right after.
        ExecOrThrow(db_, "select count(*) from sqlite_master");
        // A database that is not one of ours is left exactly as it is: no
        // journal mode, no tables added. Reads of the missing tables fail.
        missingTable_ = FirstMissingTable();
        if (!missingTable_.empty()) return;
        ExecOrThrow(db_, "PRAGMA journal_mode=WAL");
        ExecOrThrow(db_, "PRAGMA synchronous=NORMAL");
        ExecOrThrow(db_, "PRAGMA foreign_keys=OFF");
        // A file made before the comparison's indexes gains them.
        AddMissingReportIndexes(db_);
        // A file made before the extra tables gains them; a run left `running`
        // by a process that is gone is marked `incomplete`.
        AddMissingTables(db_);
        RepairAbandonedRuns(*this);
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

Database::Database(const std::string& path, ReadOnly) : path_(path), cache_(new StatementCache) {
    if (IsServerAddress(path)) {
        OpenServer(true);
        return;
    }
    if (!PathExists(path)) throw StoreError("unable to open database file (no such file)");
    const int rc =
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    try {
        if (rc != SQLITE_OK) throw StoreError(ErrorText(db_));
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, 2000);
        ExecOrThrow(db_, "PRAGMA query_only=1");
        ExecOrThrow(db_, "select count(*) from sqlite_master");
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

void Database::OpenServer(bool readOnly) {
    server_ = std::make_shared<ServerPool>(path_, readOnly);
    combiner_ = std::make_unique<PageCombiner>();
    ServerConnection& connection = server_->ForThisThread();
    if (readOnly) return;
    missingTable_ = PrepareServerSchema(connection);
    if (missingTable_.empty()) RepairAbandonedRuns(*this);
}

std::recursive_mutex& Database::Lock() const {
    return server_ ? server_->ForThisThread().Lock() : lock_;
}

ServerConnection& Database::Server() const {
    if (!server_) throw StoreError("the database is a file, not a server");
    return server_->ForThisThread();
}

void Database::PostTogether(const std::vector<ServerStatement>& page) {
    if (!server_) throw StoreError("the database is a file, not a server");
    combiner_->Post(server_->ForThisThread(), page);
}

void Database::ReconnectServer(std::chrono::milliseconds budget, const std::atomic<bool>& cancel) {
    if (server_) server_->ReopenBroken(budget, cancel);
}

void Database::SetReconnectStop(std::shared_ptr<const std::atomic<bool>> flag) {
    if (server_) server_->Budget().SetStopFlag(std::move(flag));
}

void Database::SetReconnectBudget(std::chrono::milliseconds budget) {
    if (server_) server_->Budget().SetBudget(budget);
}

std::uint64_t Database::ServerGiveUps() const {
    return server_ ? server_->Budget().GiveUps() : 0;
}

std::string Database::DisplayName() const {
    return MaskedAddress(path_);
}

bool Database::HasTable(const std::string& name) {
    if (server_) return ServerHasTable(Server(), name);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!db_) throw StoreError("the database is not open");
    sqlite3_stmt* stmt = CachedStatement(
        "select count(*) from sqlite_master where type='table' and name=? collate nocase");
    sqlite3_bind_text(stmt, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    const bool found = rc == SQLITE_ROW && sqlite3_column_int64(stmt, 0) > 0;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_ROW) throw StoreError(ErrorText(db_));
    return found;
}

std::string Database::FirstMissingTable() {
    for (const char* table : kSnapshotTables)
        if (!HasTable(table)) return table;
    return {};
}

Database::~Database() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    combiner_.reset();
    server_.reset();
    cache_.reset();
    if (db_) sqlite3_close_v2(db_);
}

void Database::CreateFile(const std::string& path) {
    if (IsServerAddress(path)) {
        Database server(path);  // creates the tables a new database lacks
        return;
    }
    if (PathExists(path)) throw StoreError("the file already exists: " + path);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(
        path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE,
        nullptr);
    try {
        if (rc != SQLITE_OK) throw StoreError(ErrorText(db));
        ExecOrThrow(db, kSchemaSql);
    } catch (...) {
        sqlite3_close_v2(db);
        ::remove(path.c_str());
        throw;
    }
    sqlite3_close_v2(db);
}

sqlite3_stmt* Database::CachedStatement(std::string_view sql) {
    std::string key(sql);
    auto found = cache_->statements.find(key);
    if (found != cache_->statements.end()) {
        sqlite3_reset(found->second);
        sqlite3_clear_bindings(found->second);
        return found->second;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, key.c_str(), static_cast<int>(key.size()), &stmt, nullptr) !=
        SQLITE_OK)
        throw StoreError(ErrorText(db_));
    // Bound the cache: statements with pasted values would otherwise pile up.
    if (cache_->statements.size() > 256) {
        for (auto& entry : cache_->statements) sqlite3_finalize(entry.second);
        cache_->statements.clear();
        ++generation_;
    }
    cache_->statements.emplace(std::move(key), stmt);
    return stmt;
}

const std::vector<std::string>& Database::TableColumns(const std::string& table) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto found = cache_->tableColumns.find(table);
    if (found != cache_->tableColumns.end()) return found->second;
    if (server_)
        return cache_->tableColumns.emplace(table, ServerTableColumns(Server(), table))
            .first->second;
    if (!db_) throw StoreError("the database is not open");
    // An empty select names the columns and proves the table exists.
    const std::string sql = "select * from " + table + " where 1=2";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK)
        throw StoreError(ErrorText(db_));
    std::vector<std::string> columns;
    const int count = sqlite3_column_count(stmt);
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        columns.emplace_back(name ? name : "");
    }
    sqlite3_finalize(stmt);
    return cache_->tableColumns.emplace(table, std::move(columns)).first->second;
}

}  // namespace vekt
