#include "store/SqliteBackend.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/DatabaseSetting.h"
#include "store/Query.h"
#include "store/ReportIndexes.h"
#include "store/SchemaText.h"
#include "store/SchemaUpgrade.h"
#include "store/SqliteBind.h"
#include "store/StoreError.h"
#include "text/AsciiCase.h"

namespace vekt {

namespace {

constexpr const char* kLockedText = "数据库被其他程序锁定（另一个程序正在写入它），请稍后再试";

// SQLite waits this long for another program's lock before it gives up: long
// enough for the short writes of another harvest sharing the file, short
// enough that a file held locked is refused at once.
constexpr int kBusyTimeoutMs = 2000;

// Statements with pasted values would otherwise pile up in the cache.
constexpr std::size_t kMaxCachedStatements = 256;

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

// Bytes of a file on disk; 0 when there is none.
std::int64_t BytesOnDisk(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

// Resets a cached statement when the caller is done with it, also on errors.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~StatementUse() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* stmt_;
};

Value ReadColumn(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, column);
        case SQLITE_NULL:
            return std::monostate{};
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            return std::string(text ? text : "",
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
        }
    }
}

void StepToEnd(sqlite3* db, sqlite3_stmt* stmt) {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) throw StoreError(sqlite3_errmsg(db));
}

std::string_view TextOf(sqlite3_value* v) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    const int bytes = sqlite3_value_bytes(v);
    return text ? std::string_view(text, static_cast<std::size_t>(bytes)) : std::string_view();
}

}  // namespace

namespace {

// A statement of its own rather than a cached one, walked under the store
// lock from the first row to the end: a query run on this thread meanwhile
// may reset a cached statement.
class FileRowCursor : public RowCursor {
public:
    FileRowCursor(SqliteBackend& file, std::string_view sql, const std::vector<Value>& params)
        : lock_(file.Lock()) {
        db_ = file.SqliteHandle();
        if (!db_) throw StoreError("the database is not open");
        if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
            SQLITE_OK) {
            std::string message = sqlite3_errmsg(db_);
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            throw StoreError(message);
        }
        if (!stmt_) throw StoreError("an empty statement");
        // A throwing constructor runs no destructor: the statement is
        // finalized here, or the connection could never be closed.
        try {
            BindValues(db_, stmt_, params);
            columns_ = sqlite3_column_count(stmt_);
            values_.resize(static_cast<std::size_t>(columns_));
        } catch (...) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            throw;
        }
    }
    ~FileRowCursor() override {
        if (stmt_) sqlite3_finalize(stmt_);
    }
    FileRowCursor(const FileRowCursor&) = delete;
    FileRowCursor& operator=(const FileRowCursor&) = delete;

    bool Next() override {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            // Each column_* call takes the connection's mutex; the value_*
            // calls on these take none. Safe, as every use of the connection
            // holds the store lock, which this cursor holds throughout.
            for (int i = 0; i < columns_; ++i)
                values_[static_cast<std::size_t>(i)] = sqlite3_column_value(stmt_, i);
            return true;
        }
        if (rc != SQLITE_DONE) throw StoreError(sqlite3_errmsg(db_));
        return false;
    }
    int Columns() const override { return columns_; }
    bool IsNull(int column) const override {
        return sqlite3_value_type(ValueOf(column)) == SQLITE_NULL;
    }
    std::int64_t Integer(int column) const override {
        sqlite3_value* v = ValueOf(column);
        switch (sqlite3_value_type(v)) {
            case SQLITE_INTEGER:
                return sqlite3_value_int64(v);
            case SQLITE_FLOAT:
                return Query::ToInteger(sqlite3_value_double(v));
            case SQLITE_NULL:
                return 0;
            default:
                return Query::TextToInteger(TextOf(v));
        }
    }
    double Float(int column) const override {
        sqlite3_value* v = ValueOf(column);
        switch (sqlite3_value_type(v)) {
            case SQLITE_INTEGER:
                return static_cast<double>(sqlite3_value_int64(v));
            case SQLITE_FLOAT:
                return sqlite3_value_double(v);
            case SQLITE_NULL:
                return 0;
            default:
                return Query::TextToFloat(TextOf(v));
        }
    }
    std::string_view TextView(int column) const override {
        sqlite3_value* v = ValueOf(column);
        switch (sqlite3_value_type(v)) {
            // Numbers read as Query::ToText writes them (sqlite's own text of
            // a floating point number differs).
            case SQLITE_INTEGER:
                scratch_ = Query::ToText(static_cast<std::int64_t>(sqlite3_value_int64(v)));
                return scratch_;
            case SQLITE_FLOAT:
                scratch_ = Query::ToText(sqlite3_value_double(v));
                return scratch_;
            case SQLITE_NULL:
                return {};
            default:
                return TextOf(v);
        }
    }

private:
    sqlite3_value* ValueOf(int column) const { return values_[static_cast<std::size_t>(column)]; }

    std::unique_lock<std::recursive_mutex> lock_;  // the store lock, held to the end
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    int columns_ = 0;
    std::vector<sqlite3_value*> values_;  // the current row's values
    mutable std::string scratch_;         // the text of a number, for TextView
};

// Rows of one insert cursor, each stored as it is posted through the
// connection's cached insert statement.
class FileInserter : public RowInserter {
public:
    explicit FileInserter(SqliteBackend& file) : file_(file) {}

    void UseColumns(const std::string& quotedTable,
                    const std::vector<std::string>& quotedColumns) override {
        std::string names, marks;
        for (const std::string& name : quotedColumns) {
            if (!names.empty()) {
                names += ',';
                marks += ',';
            }
            names += name;
            marks += '?';
        }
        sql_ = names.empty()
                   ? "insert into " + quotedTable + " default values"
                   : "insert into " + quotedTable + " (" + names + ") values (" + marks + ")";
        stmt_ = nullptr;
    }
    void Insert(std::vector<std::pair<int, Value>>& row) override {
        std::lock_guard<std::recursive_mutex> guard(file_.Lock());
        sqlite3* db = file_.SqliteHandle();
        if (!db) throw StoreError("the database is not open");
        if (!stmt_ || generation_ != file_.CacheGeneration()) {
            stmt_ = file_.CachedStatement(sql_);
            generation_ = file_.CacheGeneration();
        }
        StatementUse use(stmt_);
        int index = 1;
        for (const auto& entry : row) BindValue(db, stmt_, index++, entry.second);
        StepToEnd(db, stmt_);
    }
    // The file stores each row as it is posted.
    void BeginBatch() override {}
    void EndBatch() override {}
    void CollectInto(std::vector<ServerStatement>*) override {}
    void Reset() override {
        sql_.clear();
        stmt_ = nullptr;
    }

private:
    SqliteBackend& file_;
    std::string sql_;
    sqlite3_stmt* stmt_ = nullptr;
    std::uint64_t generation_ = 0;
};

}  // namespace

SqliteBackend::SqliteBackend(const std::string& path, ForWriting) : path_(path) {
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
        // A file made before the extra tables gains them.
        AddMissingTables(db_);
        AddMissingColumns(db_);
    } catch (...) {
        Close();
        throw;
    }
}

SqliteBackend::SqliteBackend(const std::string& path, ForReading) : path_(path) {
    if (!PathExists(path)) throw StoreError("unable to open database file (no such file)");
    OpenForReading();
    try {
        RefuseIncompleteSchema();
    } catch (...) {
        Close();
        throw;
    }
}

SqliteBackend::~SqliteBackend() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Close();
}

void SqliteBackend::Close() {
    for (auto& entry : statements_) sqlite3_finalize(entry.second);
    statements_.clear();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void SqliteBackend::OpenForReading() {
    std::string error;
    const int rc = OpenReader(path_, 0, db_, error);
    const bool folderWritable = FolderWritable(path_);
    if (rc == SQLITE_OK) {
        const std::string shm = path_ + "-shm";
        if (!folderWritable && PathExists(shm) && ::access(shm.c_str(), W_OK) != 0)
            readWay_ = Database::ReadWay::ReadOnlyShm;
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
    readWay_ = Database::ReadWay::Immutable;
}

void SqliteBackend::CreateFile(const std::string& path) {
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

sqlite3* SqliteBackend::Open() const {
    if (!db_) throw StoreError("the database is not open");
    return db_;
}

sqlite3_stmt* SqliteBackend::CachedStatement(std::string_view sql) {
    std::string key(sql);
    auto found = statements_.find(key);
    if (found != statements_.end()) {
        sqlite3_reset(found->second);
        sqlite3_clear_bindings(found->second);
        return found->second;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, key.c_str(), static_cast<int>(key.size()), &stmt, nullptr) !=
        SQLITE_OK)
        throw StoreError(ErrorText(db_));
    if (statements_.size() > kMaxCachedStatements) {
        for (auto& entry : statements_) sqlite3_finalize(entry.second);
        statements_.clear();
        ++generation_;
    }
    statements_.emplace(std::move(key), stmt);
    return stmt;
}

OpenedResult SqliteBackend::Read(std::string_view sql, const std::vector<Value>& params) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    sqlite3* db = Open();
    sqlite3_stmt* stmt = CachedStatement(sql);
    StatementUse use(stmt);
    BindValues(db, stmt, params);
    OpenedResult out;
    const int count = sqlite3_column_count(stmt);
    out.columns.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        out.columns.emplace_back(name ? name : "");
        // The table of the ID column is the one Edit and DeleteCurrent act on.
        if (out.idTable.empty() && AsciiLower(out.columns.back()) == "id") {
            const char* origin = sqlite3_column_origin_name(stmt, i);
            const char* table = sqlite3_column_table_name(stmt, i);
            if (origin && table && AsciiLower(origin) == "id") out.idTable = table;
        }
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<Value> row;
        row.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) row.push_back(ReadColumn(stmt, i));
        out.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) throw StoreError(sqlite3_errmsg(db));
    out.rowCount = out.rows.size();
    return out;
}

int SqliteBackend::Execute(std::string_view sql, const std::vector<Value>& params) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    sqlite3* db = Open();
    sqlite3_stmt* stmt = CachedStatement(sql);
    StatementUse use(stmt);
    BindValues(db, stmt, params);
    StepToEnd(db, stmt);
    return sqlite3_changes(db);
}

std::unique_ptr<RowCursor> SqliteBackend::OpenRows(std::string_view sql,
                                                   const std::vector<Value>& params) {
    return std::make_unique<FileRowCursor>(*this, sql, params);
}

std::unique_ptr<RowInserter> SqliteBackend::NewInserter() {
    return std::make_unique<FileInserter>(*this);
}

std::string SqliteBackend::QuotedName(std::string_view name) const {
    return '"' + std::string(name) + '"';
}

bool SqliteBackend::HasTable(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Open();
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

std::vector<std::string> SqliteBackend::ReadTableColumns(const std::string& table) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Open();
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

std::int64_t SqliteBackend::FileBytes() const {
    return BytesOnDisk(path_) + BytesOnDisk(path_ + "-wal");
}

void SqliteBackend::MapForReads() {
    Read("PRAGMA mmap_size=268435456", {});
}

}  // namespace vekt
