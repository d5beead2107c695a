#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/ColumnNames.h"
#include "store/Value.h"

struct sqlite3;

namespace vekt {

class ServerConnection;
struct ServerStatement;

// The two back ends a database may have, chosen once when it is opened.
enum class BackendKind { File, Server };

// Rows of an answer kept as the back end sent them, turned into values only
// when read (Query).
class KeptAnswer {
public:
    virtual ~KeptAnswer() = default;
    virtual Value At(int row, int column) const = 0;
    // The text of a value that At gives as text, without a copy; false for
    // NULL and numbers.
    virtual bool TextAt(int row, int column, std::string_view& text) const = 0;
};

// What opening a statement gives Query: its columns, the table of its ID
// column (empty when none), and its rows, either as values or kept as sent.
struct OpenedResult {
    std::vector<std::string> columns;
    std::string idTable;
    std::vector<std::vector<Value>> rows;
    std::unique_ptr<KeptAnswer> answer;
    std::size_t rowCount = 0;
};

// The rows of one statement, walked in order (RowReader).
class RowCursor {
public:
    virtual ~RowCursor() = default;
    virtual bool Next() = 0;
    virtual int Columns() const = 0;
    // The current row's values; `column` is checked by the caller.
    virtual bool IsNull(int column) const = 0;
    virtual std::int64_t Integer(int column) const = 0;
    virtual double Float(int column) const = 0;
    virtual std::string_view TextView(int column) const = 0;
};

// Where the rows of one insert cursor go: the file keeps a prepared
// statement for them, the server may gather them into multi-row inserts.
class RowInserter {
public:
    virtual ~RowInserter() = default;
    // The rows from now on set these columns (quoted, in table order) of the
    // table; an empty list inserts the table's defaults.
    virtual void UseColumns(const std::string& quotedTable,
                            const std::vector<std::string>& quotedColumns) = 0;
    // Inserts one row: (column index, value) in the order of UseColumns.
    // Values it keeps for later (a batch) are moved out of `row`.
    virtual void Insert(std::vector<std::pair<int, Value>>& row) = 0;
    // Batching (Query::BeginBatch, EndBatch, CollectBatch); nothing on the file.
    virtual void BeginBatch() = 0;
    virtual void EndBatch() = 0;
    virtual void CollectInto(std::vector<ServerStatement>* into) = 0;
    // Forgets the columns and rows not sent yet (Query::Close).
    virtual void Reset() = 0;
};

// One back end of a Database: every operation of the query layer, and every
// question on which the file and the server differ, by what it means. The
// store writes its statements in the file's dialect; the server's back end
// turns them into its own.
class StoreBackend {
public:
    virtual ~StoreBackend() = default;

    virtual BackendKind Kind() const = 0;

    // The query layer. Each takes the lock it needs.
    virtual OpenedResult Read(std::string_view sql, const std::vector<Value>& params) = 0;
    virtual int Execute(std::string_view sql, const std::vector<Value>& params) = 0;
    virtual std::unique_ptr<RowCursor> OpenRows(std::string_view sql,
                                                const std::vector<Value>& params) = 0;
    virtual std::unique_ptr<RowInserter> NewInserter() = 0;
    // A table or column name as a statement writes it.
    virtual std::string QuotedName(std::string_view name) const = 0;
    virtual bool HasTable(const std::string& name) = 0;
    // The column names of a table, read once (Database::TableColumns).
    const std::vector<std::string>& TableColumns(const std::string& table);
    // The same, shared with every insert cursor on the table.
    std::shared_ptr<const ColumnNames> TableColumnNames(const std::string& table);
    // The lock of the calling thread's connection.
    virtual std::recursive_mutex& Lock() = 0;

    // The file's raw handle; null on a server.
    virtual sqlite3* SqliteHandle() const { return nullptr; }
    // The calling thread's server connection; StoreError on the file.
    virtual ServerConnection& Server();
    // Database::PostTogether; StoreError on the file.
    virtual void PostTogether(const std::vector<ServerStatement>& page);
    // Whether a page of rows posted now goes in a transaction of its own,
    // together with other threads' pages (the server, outside a transaction).
    virtual bool PostsPagesTogether() { return false; }
    // Whether a statement that fails inside a transaction loses the whole
    // transaction (the server), rather than only itself (the file).
    virtual bool FailureEndsTransaction() const { return false; }
    // Whether the deal records and reviews lie in month partitions, dropped
    // whole and vacuumed when details are thinned (the server), rather than
    // in one file whose free pages are given back afterwards.
    virtual bool DetailsInMonthPartitions() const { return false; }
    // Bytes of the database and its -wal file on disk; 0 on a server.
    virtual std::int64_t FileBytes() const { return 0; }
    // The clause that lets a selecting writer pass over rows another one
    // has locked (the file has one writer at a time: none).
    virtual std::string_view SkipLockedClause() const { return {}; }
    // Inside a write transaction: waits until no other writer of `key` holds
    // it, until the transaction ends (the file's writers already go one at
    // a time).
    virtual void LockWriters(std::int64_t key) { (void)key; }
    // Reads of large results map the file into memory; nothing on a server.
    virtual void MapForReads() {}
    // Whether the connection may break and come back (Database::ReconnectServer).
    virtual bool MayLoseConnection() const { return false; }

    // Database's per-database server operations; nothing on the file.
    virtual void PrepareDetailMonth(const std::string& sid) { (void)sid; }
    virtual void ForgetDetailMonths() {}
    virtual void ReconnectServer(std::chrono::milliseconds budget,
                                 const std::atomic<bool>& cancel) {
        (void)budget;
        (void)cancel;
    }
    // NOLINTNEXTLINE(performance-unnecessary-value-param): by value, so an override keeps it.
    virtual void SetReconnectStop(std::shared_ptr<const std::atomic<bool>> flag) { (void)flag; }
    virtual void SetReconnectBudget(std::chrono::milliseconds budget) { (void)budget; }
    virtual std::uint64_t ServerGiveUps() const { return 0; }

    // Throws SchemaMismatch when a snapshot table or column is missing.
    void RefuseIncompleteSchema();

protected:
    // The columns of a table as the database holds them, read now.
    virtual std::vector<std::string> ReadTableColumns(const std::string& table) = 0;
    // Guards the cache of TableColumns.
    virtual std::recursive_mutex& ColumnsLock() = 0;

private:
    std::unordered_map<std::string, std::shared_ptr<const ColumnNames>> tableColumns_;
};

}  // namespace vekt
