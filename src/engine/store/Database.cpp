#include "store/Database.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "store/DatabaseAddress.h"
#include "store/DatabaseSetting.h"
#include "store/ItemSalesStore.h"
#include "store/PageCombiner.h"
#include "store/ReportIndexes.h"
#include "store/SchemaCheck.h"
#include "store/SchemaText.h"
#include "store/SchemaUpgrade.h"
#include "store/ServerConnection.h"
#include "store/ServerPartitions.h"
#include "store/ServerSchema.h"
#include "store/StoreError.h"
#include "text/AsciiCase.h"

namespace vekt {

struct Database::StatementCache {
    std::unordered_map<std::string, sqlite3_stmt*> statements;
    std::unordered_map<std::string, std::vector<std::string>> tableColumns;
    ~StatementCache() {
        for (auto& entry : statements) sqlite3_finalize(entry.second);
    }
};

namespace {

constexpr const char* kLockedText = "数据库被其他程序锁定（另一个程序正在写入它），请稍后再试";

// SQLite waits this long for another program's lock before it gives up: long
// enough for the short writes of another harvest sharing the file, short
// enough that a file held locked is refused at once.
constexpr int kBusyTimeoutMs = 2000;

std::string ErrorText(sqlite3* db) {
    return db ? sqlite3_errmsg(db) : "out of memory";
}

bool IsLockedCode(int rc) {
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

void ExecOrThrow(sqlite3* db, const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message ? message : ErrorText(db);
        sqlite3_free(message);
        if (IsLockedCode(rc)) text = std::string(kLockedText) + " (" + text + ")";
        throw StoreError(text);
    }
}

// A harvest writes from its first moment: a file that another program keeps
// locked for writing is refused at the open, with a clear word, instead of
// failing the run's first rows. Nothing is written.
void ProbeWriteLock(sqlite3* db) {
    ExecOrThrow(db, "BEGIN IMMEDIATE");
    ExecOrThrow(db, "ROLLBACK");
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::int64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether SQLite could make the -wal and -shm files beside the database.
bool FolderWritable(const std::string& path) {
    return ::access(FolderOf(path).c_str(), W_OK) == 0;
}

// "file:" URI of a path, with the characters that URIs give a meaning escaped.
std::string FileUri(const std::string& path, const char* parameters) {
    std::string uri = "file:";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            static const char kHex[] = "0123456789ABCDEF";
            uri += '%';
            uri += kHex[(static_cast<unsigned char>(c) >> 4) & 0xf];
            uri += kHex[static_cast<unsigned char>(c) & 0xf];
        } else {
            uri += c;
        }
    }
    return uri + "?" + parameters;
}

// Opens read-only and proves the file is a database. Returns SQLite's result
// code; on failure `error` holds its text and nothing is left open.
int OpenReader(const std::string& name, int extraFlags, sqlite3*& db, std::string& error) {
    int rc = sqlite3_open_v2(name.c_str(), &db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX | extraFlags, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        rc = sqlite3_exec(db, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        error = ErrorText(db);
        if (IsLockedCode(rc)) error = std::string(kLockedText) + " (" + error + ")";
        sqlite3_close_v2(db);
        db = nullptr;
    }
    return rc;
}

// A WAL reader needs the -shm index beside the file; where the folder cannot
// take one, SQLite says it cannot open the file or cannot write it.
bool IsMissingIndexFailure(int rc) {
    return (rc & 0xff) == SQLITE_CANTOPEN || (rc & 0xff) == SQLITE_READONLY;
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
    if (NamesServer(path)) {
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
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        if (sqlite3_db_readonly(db_, "main") == 1)
            throw StoreError("attempt to write a readonly database");
        // Reading the schema proves the file is a database; WAL keeps every
        // posted row in the file even if the program is killed right after.
        ExecOrThrow(db_, "select count(*) from sqlite_master");
        // A database that is not one of ours, or lacks a table or column of
        // ours, is refused as it is: no journal mode, no tables added.
        RefuseIncompleteSchema();
        ProbeWriteLock(db_);
        ExecOrThrow(db_, "PRAGMA journal_mode=WAL");
        ExecOrThrow(db_, "PRAGMA synchronous=NORMAL");
        ExecOrThrow(db_, "PRAGMA foreign_keys=OFF");
        // A file made before the comparison's indexes gains them.
        AddMissingReportIndexes(db_);
        // A file made before the extra tables gains them; a run left `running`
        // by a process that is gone is marked `incomplete`.
        AddMissingTables(db_);
        AddMissingColumns(db_);
        RepairAbandonedRuns(*this);
        // The days of the snapshots stored before ItemSales existed, once.
        ItemSalesStore(*this).FillOnce();
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

Database::Database(const std::string& path, ReadOnly) : path_(path), cache_(new StatementCache) {
    if (NamesServer(path)) {
        OpenServer(true);
        return;
    }
    if (!PathExists(path)) throw StoreError("unable to open database file (no such file)");
    OpenFileForReading();
    try {
        RefuseIncompleteSchema();
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

void Database::OpenFileForReading() {
    std::string error;
    const int rc = OpenReader(path_, 0, db_, error);
    const bool folderWritable = FolderWritable(path_);
    if (rc == SQLITE_OK) {
        const std::string shm = path_ + "-shm";
        if (!folderWritable && PathExists(shm) && ::access(shm.c_str(), W_OK) != 0)
            readWay_ = ReadWay::ReadOnlyShm;
        return;
    }
    if (folderWritable || !IsMissingIndexFailure(rc)) throw StoreError(error);
    // The folder cannot take the -shm index. With no -wal holding rows the
    // file alone is the database, and nothing can write it without making
    // a -wal first, which this folder refuses us and tells other readers of.
    if (FileSize(path_ + "-wal") > 0)
        throw StoreError(
            "数据库的 -wal 文件中有尚未写入数据库文件的记录，而数据库所在的文件夹不可写，"
            "无法读取这些记录；请把 " +
            path_ + " 和 " + path_ +
            "-wal 一起复制到可写的文件夹再读，"
            "或用 vekt-harvest --backup 做一份副本 (" +
            error + ")");
    std::string immutableError;
    if (OpenReader(FileUri(path_, "immutable=1"), SQLITE_OPEN_URI, db_, immutableError) !=
        SQLITE_OK)
        throw StoreError(immutableError);
    readWay_ = ReadWay::Immutable;
}

void Database::OpenServer(bool readOnly) {
    server_ = std::make_shared<ServerPool>(path_, readOnly);
    combiner_ = std::make_unique<PageCombiner>();
    ServerConnection& connection = server_->ForThisThread();
    // A new database, without any of the snapshot tables, is made ready
    // below; one that holds some of them is checked before anything is added.
    bool holdsAny = false;
    for (const char* table : kSnapshotTables) holdsAny = holdsAny || HasTable(table);
    if (holdsAny || readOnly) RefuseIncompleteSchema();
    if (readOnly) return;
    if (const std::string missing = PrepareServerSchema(connection); !missing.empty())
        throw SchemaMismatch(MissingTableText(missing));
    detailMonths_ = std::make_unique<DetailMonths>();
    RepairAbandonedRuns(*this);
    ItemSalesStore(*this).FillOnce();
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

void Database::PrepareDetailMonth(const std::string& sid) {
    if (detailMonths_) detailMonths_->Prepare(server_->ForThisThread(), sid);
}

void Database::ForgetDetailMonths() {
    if (detailMonths_) detailMonths_->Forget();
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

void Database::RefuseIncompleteSchema() {
    const std::string missing = MissingSchemaPart(
        [this](const std::string& table) -> std::optional<std::vector<std::string>> {
            if (!HasTable(table)) return std::nullopt;
            return ReadTableColumns(table);
        });
    if (!missing.empty()) throw SchemaMismatch(missing);
}

const char* ReadWayName(Database::ReadWay way) {
    switch (way) {
        case Database::ReadWay::Ordinary:
            return "ordinary";
        case Database::ReadWay::ReadOnlyShm:
            return "read-only-shm";
        case Database::ReadWay::Immutable:
            return "immutable";
    }
    return "ordinary";
}

Database::~Database() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    combiner_.reset();
    detailMonths_.reset();
    server_.reset();
    cache_.reset();
    if (db_) sqlite3_close_v2(db_);
}

void Database::CreateFile(const std::string& path) {
    if (NamesServer(path)) {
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
        ExecOrThrow(db, NewDatabaseSettingsSql().c_str());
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
    return cache_->tableColumns.emplace(table, ReadTableColumns(table)).first->second;
}

std::vector<std::string> Database::ReadTableColumns(const std::string& table) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (server_) return ServerTableColumns(Server(), table);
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
    return columns;
}

}  // namespace vekt
